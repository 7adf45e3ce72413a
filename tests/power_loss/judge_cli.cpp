/*
 * Runs the folder judge from a command line: parse reads the expected files into an Expectation,
 * judgeFolder compares, and the verdict goes to `out` as one line. The exit status is 0 for "old"
 * or "new" alike, 1 for a broken folder and 2 when no judgement could be made, with the message on
 * `err`. A caller that needs one particular state has to read the line.
 */
#include "power_loss/judge_cli.h"

#include <exception>
#include <map>

#include "power_loss/file_access.h"
#include "power_loss/folder_judge.h"

namespace power_loss {

namespace {

constexpr const char* kUsage =
    "usage: power_loss_judge FOLDER --old FILE --new-config FILE --new-list FILE "
    "[--earlier FILE]... [--clean] [--undo]";

// Puts the option before the error, so the message tells which of the files it was. An empty file
// gives an empty string.
std::string readExpected(const std::string& option, const std::string& path) {
  try {
    File file = File::openForReading(path);
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    file.readAt(bytes.data(), bytes.size(), 0);
    return bytes;
  } catch (const ToolError& error) {
    throw ToolError(option + ": " + error.what());
  }
}

Expectation parse(const std::vector<std::string>& args, std::string& folder) {
  Expectation expected;
  // Points into `expected`, so each option's bytes land in their field directly. The map also
  // tells which options may be given only once.
  std::map<std::string, std::string*> once = {{"--old", &expected.oldConfig},
                                              {"--new-config", &expected.newConfig},
                                              {"--new-list", &expected.newList}};
  std::map<std::string, bool> given;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--clean") {
      expected.clean = true;
    } else if (arg == "--undo") {
      expected.undo = true;
    } else if (once.count(arg) != 0 || arg == "--earlier") {
      if (i + 1 == args.size()) throw ToolError(arg + " needs a file\n" + kUsage);
      // The next argument is taken as the file whatever it looks like, even if it begins with two
      // dashes.
      const std::string& path = args[++i];
      if (arg == "--earlier") {
        expected.earlier.emplace_back(path, readExpected(arg, path));
      } else {
        if (given[arg]) throw ToolError(arg + " twice");
        given[arg] = true;
        *once[arg] = readExpected(arg, path);
      }
    } else if (arg.starts_with("--")) {
      throw ToolError("unknown option " + arg + "\n" + kUsage);
    } else {
      positional.push_back(arg);
    }
  }
  // `given` has one key for each different option of `once` that was seen, so equal sizes mean
  // that all three are there. --earlier is not counted, being optional and repeatable.
  if (positional.size() != 1 || given.size() != once.size()) throw ToolError(kUsage);
  folder = positional[0];
  return expected;
}

}  // namespace

int judgeMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    std::string folder;
    Expectation expected = parse(args, folder);
    Verdict verdict = judgeFolder(folder, expected);
    out << verdict.line() << '\n';
    return verdict.broken() ? 1 : 0;
  } catch (const std::exception& error) {
    err << "power_loss_judge: " << error.what() << '\n';
    return 2;
  }
}

}  // namespace power_loss
