// The screen and keyboard as the upgrade sees them: a text screen of 80 columns by 25 rows,
// counted from 1 at the top left, in the 16 colours of the PC text palette.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The places the calls below take: rows 1 to 25, columns 1 to 80.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The colours they take: foregrounds 0 to 15 are the palette, 16 to 31 the same colours
// blinking; backgrounds are 0 to 7.
inline constexpr int kForegrounds = 32;
inline constexpr int kBackgrounds = 8;

// A pair of PC palette colours.
struct Colour {
  int foreground;
  int background;
};

inline constexpr Colour kBannerColour{15, 4};     // bright white on red
inline constexpr Colour kNoticeColour{12, 4};     // bright red on red
inline constexpr Colour kTextColour{15, 0};       // bright white on black
inline constexpr Colour kHighlightColour{14, 0};  // yellow on black: file names, progress
inline constexpr Colour kPromptColour{10, 0};     // bright green on black
inline constexpr Colour kErrorWordColour{28, 0};  // blinking bright red on black
inline constexpr Colour kErrorTextColour{9, 0};   // bright blue on black

class Console {
 public:
  virtual ~Console() = default;

  // Blanks the screen to black and puts the cursor at row 1, column 1; text after it is bright
  // white on black.
  virtual void clearScreen() = 0;
  // Colours for all text written after it.
  virtual void setColour(int foreground, int background) = 0;
  void setColour(Colour colour) { setColour(colour.foreground, colour.background); }
  virtual void moveTo(int row, int column) = 0;
  // Writes at the cursor; the cursor ends just after the text.
  virtual void writeText(std::string_view text) = 0;
  // Writes at the cursor, then moves to column 1 of the next row, scrolling at the bottom.
  virtual void writeLine(std::string_view text) = 0;
  // Blanks from the cursor to the end of the screen, in the current colours; the cursor stays.
  virtual void clearToEnd() = 0;
  // Keys typed before the question next read shows are no answer to it: called before the
  // question is drawn, each time it is asked. A console that shows what is written only once it
  // reads (or flushes) discards them then, just before it does.
  virtual void discardTypeahead() = 0;
  // Reads one typed line, echoed at the cursor in the current colours, and returns it without
  // its line end; the cursor then stands at column 1 of the next row. nullopt when the input
  // has ended.
  virtual std::optional<std::string> readLine() = 0;
  virtual void beep() = 0;
  // Makes everything written so far appear now.
  virtual void flush() = 0;
};
