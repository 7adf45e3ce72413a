#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "driver/screen_console.h"
#include "driver/screen_form.h"
#include "platform/console_screen.h"
#include "platform/terminal.h"

namespace {

// The Console's calls as the console's own. Each takes effect at once: there is nothing to
// flush, and nothing to draw again, as a console keeps its screen while the program waits.
class WindowsConsole : public Console {
 public:
  WindowsConsole(LineSource input, TerminalConsole::Options options)
      : input_(std::move(input)), options_(std::move(options)) {}

  void clearScreen() override {
    // Blanks in black, whatever the console's own background, as on a terminal.
    setColour(kTextColour);
    screen_.clear();
  }
  // The PC's pairs are the console's own attributes; blinking foregrounds lose their blink.
  void setColour(int foreground, int background) override {
    assert(foreground >= 0 && foreground < kForegrounds && background >= 0 &&
           background < kBackgrounds);
    screen_.setColour(options_.colour ? static_cast<platform::ConsoleColour>(
                                            (foreground & 0xf) | (background & 0x7) << 4)
                                      : screen_.ownColour());
  }
  using Console::setColour;
  void moveTo(int row, int column) override {
    assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
    screen_.moveTo(row, column);
  }
  void writeText(std::string_view text) override { screen_.write(text); }
  void writeLine(std::string_view text) override {
    screen_.write(text);
    screen_.newLine();
  }
  void clearToEnd() override { screen_.clearToEnd(); }
  // What is written shows at once: the keys typed so far go now, before the question is drawn.
  void discardTypeahead() override { platform::discardTypeahead(); }
  // The console echoes a typed line itself, at the cursor in the current colours, and ends it.
  // When the input ends instead, the cursor stays where it was, as on a terminal: the console's
  // echo of Ctrl-Z and Enter goes.
  //
  // The console keeps its screen whatever the window's size, but a window made too small shows
  // only part of it: an answer given then is not taken. The screen says so below the prompt, and
  // the answer stays typed on the prompt, to be taken with what is typed after it.
  std::optional<std::string> readLine() override {
    platform::ConsoleScreen::Place before = screen_.cursor();
    std::string held;
    for (bool noted = false;;) {
      std::optional<std::string> line =
          input_([this](std::string_view keys) { screen_.write(keys); }, [] {});
      if (!line) {
        screen_.moveTo(before.row, before.column);
        screen_.clearToEnd();
        return line;
      }
      *line = held + *line;
      std::optional<platform::WindowSize> size =
          options_.windowSize && !options_.echoInput ? options_.windowSize() : std::nullopt;
      if (size && windowTooSmall(size)) {
        screen_.moveTo(before.row + 1, 1);
        screen_.clearToEnd();
        std::string note = windowShrunk(*size);
        int row = before.row + 1;
        for (std::size_t at = 0; at != std::string::npos; ++row) {
          std::size_t end = note.find("\r\n", at);
          screen_.moveTo(row, 1);
          screen_.write(std::string_view(note).substr(at, end - at));
          at = end == std::string::npos ? end : end + 2;
        }
        screen_.moveTo(before.row, before.column);
        screen_.write(*line);
        held = *line;
        noted = true;
        continue;
      }
      if (noted) screen_.clearToEnd();
      if (options_.echoInput) writeLine(*line);
      return line;
    }
  }
  void beep() override { screen_.beep(); }
  void flush() override {}

 private:
  platform::ConsoleScreen screen_;
  LineSource input_;
  TerminalConsole::Options options_;
};

}  // namespace

std::unique_ptr<Console> openScreenConsole(LineSource input, TerminalConsole::Options options) {
  return std::make_unique<WindowsConsole>(std::move(input), std::move(options));
}
