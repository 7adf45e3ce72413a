// The Console where no screen can be drawn (the output is a file or a pipe, or a terminal that
// cannot place text): the screen's texts as plain lines, in the order of its rows.
//
// Rows collect until the program waits for input, a stage begins, or the end, and then leave
// top to bottom, each without the blanks at its end; rows never written show as empty lines. A
// row written again after it left (the prompt, asked again) leaves again. The prompt leaves when
// the answer is read, and the answer ends its line. No colours, no bells, no control sequences.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "driver/line_source.h"

class TranscriptConsole : public Console {
 public:
  using Output = std::function<void(std::string_view bytes)>;

  // `keyboardScreen`: where a person at the keyboard sees the transcript too (the warning, the
  // question, what they type, the outcome) when the transcript goes elsewhere; null when there
  // is no keyboard or the transcript is on its terminal. `writeAnswer`: each line read goes into
  // the transcript after the prompt; false when the keyboard's echo puts it there.
  TranscriptConsole(Output transcript, Output keyboardScreen, LineSource input, bool writeAnswer);
  ~TranscriptConsole() override;

  void clearScreen() override;
  void moveTo(int row, int column) override;
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void clearToEnd() override;
  void discardTypeahead() override { discardTypeahead_ = true; }
  std::optional<std::string> readLine() override;
  void flush() override;
  // A transcript has no colours and no bells.
  void setColour(int, int) override {}
  using Console::setColour;
  void beep() override {}

 private:
  void sendRowsAbove(int limit);
  void sendRow(int row, std::string text);
  void endOpenRow();

  Output transcript_;
  Output keyboardScreen_;
  LineSource input_;
  bool writeAnswer_;
  std::map<int, std::string> rows_;  // rows written and not yet sent, by number
  int row_ = 1;                      // the cursor
  int column_ = 1;
  int nextRow_ = 1;  // the row the transcript's next line shows
  // A row sent without its line end (the prompt, followed by its answer), and how many of its
  // columns were sent; 0 for none.
  int openRow_ = 0;
  std::size_t openColumns_ = 0;
  std::string pending_;
  bool discardTypeahead_ = false;  // before what is written next is sent
};
