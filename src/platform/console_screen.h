// The Windows console on standard output, drawn through the console's own calls: blanks, text
// and the cursor, cell by cell, in the console's colours. These need no virtual-terminal
// processing, so they work alike on every Windows console since 7, with that mode or without
// it; the console's modes are left as they are. Windows only.
//
// The screen is the console window as it stands when it is cleared: row 1, column 1 at the
// window's top left in the console's buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A console colour pair: the foreground in the low four bits, the background in the next three.
// Its numbers are the PC palette's, which the console shares (blue 1, green 2, red 4, bright 8).
// The console has no blinking.
using ConsoleColour = std::uint16_t;

class ConsoleScreen {
 public:
  ConsoleScreen();

  // The colours the console had when the screen was opened: its own.
  ConsoleColour ownColour() const { return ownColour_; }
  // The colours of what is written and blanked from now on, and of the keyboard's echo.
  void setColour(ConsoleColour colour);
  // Blanks the whole window; the cursor goes to row 1, column 1.
  void clear();
  void moveTo(int row, int column);
  // Where the cursor stands, in the rows and columns moveTo() takes.
  struct Place {
    int row;
    int column;
  };
  Place cursor() const;
  // Writes `text`, in the console's output code page, at the cursor; the cursor ends just after
  // it.
  void write(std::string_view text);
  // Moves the cursor to column 1 of the next row, scrolling the buffer up from its last row.
  void newLine();
  // Blanks from the cursor to the end of the window; the cursor stays.
  void clearToEnd();
  void beep();

 private:
  ConsoleColour ownColour_ = 0;
  ConsoleColour colour_ = 0;
  // The window, in the buffer's cells, as it stood when the screen was last cleared.
  int left_ = 0;
  int top_ = 0;
  int bottom_ = 0;
};

}  // namespace platform
