#include "driver/terminal_console.h"

#include <cassert>
#include <utility>

#include "driver/screen_form.h"

namespace {

constexpr std::string_view kEscape = "\x1b[";
constexpr int kBlinkingForegrounds = 16;
constexpr int kBrightColours = 8;

// The PC palette counts blue as 1 and red as 4; ANSI counts red as 1 and blue as 4.
constexpr int kAnsiForPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string sgrForColour(int foreground, int background) {
  bool blink = foreground >= kBlinkingForegrounds;
  int pc = foreground % kBlinkingForegrounds;
  int foregroundBase = pc >= kBrightColours ? 90 : 30;
  std::string sgr(kEscape);
  sgr += blink ? "0;5;" : "0;";
  sgr += std::to_string(foregroundBase + kAnsiForPc[pc % kBrightColours]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiForPc[background & 7]);
  sgr += 'm';
  return sgr;
}

std::string sgrWithoutColour(int foreground) {
  std::string sgr(kEscape);
  sgr += foreground >= kBlinkingForegrounds ? "0;5m" : "0m";
  return sgr;
}

TerminalConsole::TerminalConsole(Output output, LineSource input, Options options)
    : output_(std::move(output)), input_(std::move(input)), options_(std::move(options)) {}

TerminalConsole::~TerminalConsole() { flush(); }

void TerminalConsole::clearScreen() {
  screen_.clear();
  // A terminal blanks in the background colour in force: the PC's black, whatever the theme (or,
  // without colours, the terminal's own background).
  setColour(kTextColour);
  add(kEscape);
  add("2J");
  add(kEscape);
  add("H");
}

void TerminalConsole::setColour(int foreground, int background) {
  assert(foreground >= 0 && foreground < kForegrounds && background >= 0 &&
         background < kBackgrounds);
  add(options_.colour ? sgrForColour(foreground, background) : sgrWithoutColour(foreground));
}

void TerminalConsole::moveTo(int row, int column) {
  assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
  add(kEscape);
  add(std::to_string(row));
  add(";");
  add(std::to_string(column));
  add("H");
}

void TerminalConsole::writeText(std::string_view text) { add(text); }

void TerminalConsole::writeLine(std::string_view text) {
  add(text);
  add("\r\n");
}

void TerminalConsole::clearToEnd() {
  add(kEscape);
  add("J");
}

void TerminalConsole::discardTypeahead() { discardTypeahead_ = true; }

std::optional<std::string> TerminalConsole::readLine() {
  flush();
  for (;;) {
    std::size_t typedFrom = screen_.size();
    std::optional<std::string> line = input_(
        [this](std::string_view keys) {
          screen_ += keys;
          if (!showingShrunk_) output_(keys);
        },
        [this] { redraw(); });
    if (line && !options_.echoInput && shrunk()) {
      // Typed where the screen could not be seen: not taken, and still typed when it can be.
      screen_.resize(typedFrom);
      platform::retypeLine(*line);
      redraw();
      continue;
    }
    if (line && options_.echoInput) writeLine(*line);
    return line;
  }
}

std::optional<platform::WindowSize> TerminalConsole::shrunk() const {
  if (!options_.windowSize) return std::nullopt;
  std::optional<platform::WindowSize> size = options_.windowSize();
  if (!size || !windowTooSmall(size)) return std::nullopt;
  return size;
}

void TerminalConsole::redraw() {
  std::optional<platform::WindowSize> size = shrunk();
  showingShrunk_ = size.has_value();
  if (!size) {
    output_(screen_);
    return;
  }
  std::string says(kTerminalReset);
  says += "\x1b[2J\x1b[H";
  says += windowShrunk(*size);
  output_(says);
}

void TerminalConsole::beep() { pending_ += '\a'; }

void TerminalConsole::flush() {
  // The keys go before the question shows, for those typed the moment it does are its answer.
  if (std::exchange(discardTypeahead_, false)) platform::discardTypeahead();
  if (pending_.empty()) return;
  output_(pending_);
  pending_.clear();
}

void TerminalConsole::add(std::string_view bytes) {
  pending_ += bytes;
  screen_ += bytes;
}
