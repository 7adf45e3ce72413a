/*
 * Parses a log_replay command line, runs one of three commands on a write log, and turns whatever
 * goes wrong into exit status 2. logReplayMain picks the command by its first argument, and the
 * command calls parse, opens its files and gets the entries through readLog. verify and build then
 * hand replay a list of pieces to lay on a zeroed disk: verify compares the result with an image,
 * build writes it out. states lays nothing and only prints what RunStates lists. Errors travel as
 * exceptions up to logReplayMain, so the commands themselves return just 0 or 1.
 */
#include "power_loss/log_replay_cli.h"

#include <charconv>
#include <exception>
#include <limits>
#include <map>
#include <set>

#include "power_loss/crash_states.h"
#include "power_loss/disk_image.h"
#include "power_loss/write_log.h"

namespace power_loss {

namespace {

constexpr const char* kUsage =
    "usage: log_replay verify LOG IMAGE\n"
    "       log_replay states LOG [--bound N] [--samples N] [--seed S] [--tear BYTES]\n"
    "       log_replay build LOG ID IMAGE --size BYTES\n";

// Options are keyed by name with the dashes on, as in "--size", and their values stay text until
// number() reads them.
struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  // An option that was not given yields `otherwise` without a check against `largest`.
  std::uint64_t number(const std::string& name, std::uint64_t otherwise,
                       std::uint64_t largest = std::numeric_limits<std::uint64_t>::max()) const {
    auto found = options.find(name);
    if (found == options.end()) return otherwise;
    const std::string& text = found->second;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so the end must be checked
    // too: "64k" would otherwise pass as 64. A value too big for 64 bits comes back as an error,
    // not wrapped.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > largest) {
      throw ToolError(name + " " + text + ": not a number of the range it takes");
    }
    return value;
  }
};

CommandLine parse(const std::vector<std::string>& args, std::size_t positionals,
                  const std::set<std::string>& known) {
  CommandLine line;
  // Starts at 1 because args[0] is the command's name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      line.positional.push_back(args[i]);
      continue;
    }
    if (known.count(args[i]) == 0) throw ToolError("unknown option " + args[i] + "\n" + kUsage);
    if (i + 1 == args.size()) throw ToolError(args[i] + " needs a value");
    // emplace keeps the first value and reports false for a repeated name, so a second --size is
    // an error and does not silently win or lose.
    if (!line.options.emplace(args[i], args[i + 1]).second) throw ToolError(args[i] + " twice");
    // Steps over the value, which is taken whatever it looks like, even if it starts with "--".
    ++i;
  }
  if (line.positional.size() != positionals) throw ToolError(kUsage);
  return line;
}

// The warning goes to `err` and leaves the exit status alone, so the lines a script reads from
// `out` stay as they are.
WriteLog readLog(const File& log, std::ostream& err) {
  WriteLog parsed = readWriteLog(log);
  if (parsed.uncountedEntry) {
    err << "log_replay: warning: " << log.path() << " holds " << parsed.uncountedBytes
        << " bytes after the " << parsed.entries.size()
        << " entries its super block counts, left out (logged after its last update?)\n";
  }
  return parsed;
}

int verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine line = parse(args, 2, {});
  File log = File::openForReading(line.positional[0]);
  WriteLog parsed = readLog(log, err);
  File image = File::openForReading(line.positional[1]);
  checkFitsOn(parsed, image.size());
  std::vector<Applied> everything;
  for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
    // Flushes change nothing on the disk and are passed over, but `i` still counts them, so the
    // numbers reported are those of the log. The full length means that no write is torn.
    if (parsed.entries[i].changesDisk()) everything.push_back({i, parsed.entries[i].length});
  }
  std::optional<Difference> difference = firstDifference(log, replay(parsed, everything), image);
  if (!difference) {
    out << image.path() << " is the replay of the " << parsed.entries.size() << " entries\n";
    return 0;
  }
  out << image.path() << " differs from the replay at byte " << difference->offset
      << ": the replay has ";
  // A source other than kZeroes is traced back to its entry, so the message names the write whose
  // byte was expected.
  if (difference->source == kZeroes) {
    out << "a zero there\n";
  } else {
    out << "a byte of entry " << entryHolding(parsed, difference->source) << " there\n";
  }
  return 1;
}

int states(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine line = parse(args, 1, {"--bound", "--samples", "--seed", "--tear"});
  StateOptions options;
  // The limits of 1000 and 1000000 keep the casts to unsigned from cutting a value short. They are
  // not the last word: --bound 21 passes here and is still refused later.
  options.bound = static_cast<unsigned>(line.number("--bound", options.bound, 1000));
  options.samples = static_cast<unsigned>(line.number("--samples", options.samples, 1000000));
  options.seed = line.number("--seed", options.seed);
  options.tear = line.number("--tear", options.tear);
  File log = File::openForReading(line.positional[0]);
  WriteLog parsed = readLog(log, err);
  for (const ListedState& state : RunStates(parsed, log).list(options)) {
    // The description comes last because it holds spaces; a reader can split off the first two
    // fields and keep the rest.
    out << state.id << ' ' << (state.afterEnd ? 1 : 0) << ' ' << state.description << '\n';
  }
  return 0;
}

int build(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
  CommandLine line = parse(args, 3, {"--size"});
  // Checked apart because number() would turn a missing --size into 0.
  if (line.options.count("--size") == 0) throw ToolError("build needs --size BYTES");
  std::uint64_t size = line.number("--size", 0);
  File log = File::openForReading(line.positional[0]);
  WriteLog parsed = readLog(log, err);
  // The whole log must fit, not just the writes of the state asked for. This and the look-up of
  // the id come before writeImage, so a refused command leaves no image behind.
  checkFitsOn(parsed, size);
  std::vector<Applied> writes = RunStates(parsed, log).writesOf(line.positional[1]);
  writeImage(log, replay(parsed, writes), line.positional[2], size);
  return 0;
}

}  // namespace

int logReplayMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);
  static const std::map<std::string, Command> kCommands = {
      {"verify", verify}, {"states", states}, {"build", build}};
  try {
    // No arguments at all are treated like an unknown command: both end in the usage text and
    // status 2.
    auto command = args.empty() ? kCommands.end() : kCommands.find(args[0]);
    if (command == kCommands.end()) throw ToolError(kUsage);
    return command->second(args, out, err);
  } catch (const std::exception& error) {
    err << "log_replay: " << error.what() << '\n';
    return 2;
  }
}

}  // namespace power_loss
