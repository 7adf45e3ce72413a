#include "driver/terminal_console.h"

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

TerminalConsole::TerminalConsole(Output output, Input input, Options options)
    : output_(std::move(output)), input_(std::move(input)), options_(options) {}

TerminalConsole::~TerminalConsole() { flush(); }

void TerminalConsole::clearScreen() {
  // A terminal blanks in the background colour in force: the PC's black, whatever the theme (or,
  // without colours, the terminal's own background).
  setColour(kTextColour);
  pending_ += kEscape;
  pending_ += "2J";
  pending_ += kEscape;
  pending_ += 'H';
}

void TerminalConsole::setColour(int foreground, int background) {
  pending_ += options_.colour ? sgrForColour(foreground, background) : sgrWithoutColour(foreground);
}

void TerminalConsole::moveTo(int row, int column) {
  pending_ += kEscape;
  pending_ += std::to_string(row);
  pending_ += ';';
  pending_ += std::to_string(column);
  pending_ += 'H';
}

void TerminalConsole::writeText(std::string_view text) { pending_ += text; }

void TerminalConsole::writeLine(std::string_view text) {
  pending_ += text;
  pending_ += "\r\n";
}

void TerminalConsole::clearToEnd() {
  pending_ += kEscape;
  pending_ += 'J';
}

std::optional<std::string> TerminalConsole::readLine() {
  flush();
  std::optional<std::string> line = input_();
  if (line && options_.echoInput) writeLine(*line);
  return line;
}

void TerminalConsole::beep() { pending_ += '\a'; }

void TerminalConsole::flush() {
  if (pending_.empty()) return;
  output_(pending_);
  pending_.clear();
}
