// The Console over a real terminal: ECMA-48 (xterm) control sequences on standard output.
//
// Output collects in a buffer and leaves in one piece when the program waits for input, when
// a stage begins, and at the end, so that a whole screen takes a few writes. After a stop and
// continue while the program waits, or a change of the window's size, the whole screen is drawn
// again, with what was typed; a window made too small for it is told so, and the screen comes
// back when the window is large enough again. An answer given in a window too small for the
// screen is not taken.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "driver/line_source.h"
#include "platform/terminal.h"

class TerminalConsole : public Console {
 public:
  using Output = std::function<void(std::string_view bytes)>;

  struct Options {
    // Write each line read back to the screen, for input that nothing echoes (a pipe or a file),
    // so that the screen reads as if it had been typed.
    bool echoInput = false;
    // False: the terminal's own colours throughout, positions and blinking kept.
    bool colour = true;
    // The window's size now, asked while the program waits for an answer; null for a window
    // that is never measured.
    std::function<std::optional<platform::WindowSize>()> windowSize = nullptr;
  };

  TerminalConsole(Output output, LineSource input, Options options);
  ~TerminalConsole() override;

  void clearScreen() override;
  void setColour(int foreground, int background) override;
  using Console::setColour;
  void moveTo(int row, int column) override;
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void clearToEnd() override;
  void discardTypeahead() override;
  std::optional<std::string> readLine() override;
  void beep() override;
  void flush() override;

 private:
  void add(std::string_view bytes);
  // The window's size when it is too small for the screen; nullopt when it is large enough or
  // of a size not known.
  std::optional<platform::WindowSize> shrunk() const;
  // Draws the screen again, with what was typed; in a window too small for it, says so instead.
  void redraw();

  Output output_;
  LineSource input_;
  Options options_;
  std::string pending_;
  // Everything sent since the screen was last cleared, but the bells: it draws the screen again.
  std::string screen_;
  bool showingShrunk_ = false;     // the window was too small at the last redraw
  bool discardTypeahead_ = false;  // before what is written next shows
};

// Puts a terminal back to ordinary colours with its cursor showing.
inline constexpr std::string_view kTerminalReset = "\x1b[0m\x1b[?25h";

// The SGR sequence for a pair of PC palette colours.
std::string sgrForColour(int foreground, int background);
// The SGR sequence for the same pair without colours: only the blinking is kept.
std::string sgrWithoutColour(int foreground);
