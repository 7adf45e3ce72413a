#include <windows.h>

#include "platform/console_screen.h"

// Drawing is a courtesy, as in writeOutput(): a call that fails is dropped, never an error.

namespace platform {
namespace {

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

CONSOLE_SCREEN_BUFFER_INFO bufferInfo() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(output(), &info)) {
    // Not known: taken as the PC's screen, all of it in view.
    info.dwSize = {80, 25};
    info.srWindow = {0, 0, 79, 24};
    info.wAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  }
  return info;
}

COORD cell(int column, int row) { return {static_cast<SHORT>(column), static_cast<SHORT>(row)}; }

// Blanks `length` cells from `from` on, row after row, in `colour`.
void blank(COORD from, int length, ConsoleColour colour) {
  if (length <= 0) return;
  DWORD done = 0;
  ::FillConsoleOutputCharacterA(output(), ' ', static_cast<DWORD>(length), from, &done);
  ::FillConsoleOutputAttribute(output(), colour, static_cast<DWORD>(length), from, &done);
}

}  // namespace

ConsoleScreen::ConsoleScreen() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  ownColour_ = colour_ = info.wAttributes;
  left_ = info.srWindow.Left;
  top_ = info.srWindow.Top;
  bottom_ = info.srWindow.Bottom;
}

void ConsoleScreen::setColour(ConsoleColour colour) {
  colour_ = colour;
  ::SetConsoleTextAttribute(output(), colour);
}

// Whole rows of the buffer, as a terminal blanks whole rows of its screen: the cells right of a
// window that was scrolled sideways are blank too.
void ConsoleScreen::clear() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  left_ = info.srWindow.Left;
  top_ = info.srWindow.Top;
  bottom_ = info.srWindow.Bottom;
  blank(cell(0, top_), info.dwSize.X * (bottom_ - top_ + 1), colour_);
  moveTo(1, 1);
}

void ConsoleScreen::moveTo(int row, int column) {
  ::SetConsoleCursorPosition(output(), cell(left_ + column - 1, top_ + row - 1));
}

ConsoleScreen::Place ConsoleScreen::cursor() const {
  COORD at = bufferInfo().dwCursorPosition;
  return {at.Y - top_ + 1, at.X - left_ + 1};
}

void ConsoleScreen::write(std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteConsoleA(output(), text.data(), static_cast<DWORD>(text.size()), &written,
                         nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

void ConsoleScreen::newLine() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  int row = info.dwCursorPosition.Y + 1;
  if (row == info.dwSize.Y) {
    SMALL_RECT below = {0, 1, static_cast<SHORT>(info.dwSize.X - 1),
                        static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO fill{};
    fill.Char.AsciiChar = ' ';
    fill.Attributes = colour_;
    ::ScrollConsoleScreenBufferA(output(), &below, nullptr, cell(0, 0), &fill);
    --row;
  }
  ::SetConsoleCursorPosition(output(), cell(left_, row));
}

// The rest of the cursor's row, then the whole rows below it (as two fills: Wine redraws only the
// columns of a fill's first row on the rows after it).
void ConsoleScreen::clearToEnd() {
  CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo();
  COORD cursor = info.dwCursorPosition;
  blank(cursor, info.dwSize.X - cursor.X, colour_);
  if (bottom_ > cursor.Y) {
    blank(cell(0, cursor.Y + 1), info.dwSize.X * (bottom_ - cursor.Y), colour_);
  }
}

// The system's beep, which every console passes on (Wine's to its terminal): the text "\a" rings
// only where the console processes its output, and not in every console even then.
void ConsoleScreen::beep() { ::Beep(800, 200); }

}  // namespace platform
