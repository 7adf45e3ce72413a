#include "driver/transcript_console.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <utility>

#include "platform/terminal.h"

TranscriptConsole::TranscriptConsole(Output transcript, Output keyboardScreen, LineSource input,
                                     bool writeAnswer)
    : transcript_(std::move(transcript)),
      keyboardScreen_(std::move(keyboardScreen)),
      input_(std::move(input)),
      writeAnswer_(writeAnswer) {}

TranscriptConsole::~TranscriptConsole() {
  sendRowsAbove(INT_MAX);
  endOpenRow();
  flush();
}

void TranscriptConsole::clearScreen() {
  // What the old screen held has been sent, or never will be: a new one starts at row 1.
  sendRowsAbove(INT_MAX);
  endOpenRow();
  nextRow_ = row_ = column_ = 1;
}

void TranscriptConsole::moveTo(int row, int column) {
  assert(row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns);
  row_ = row;
  column_ = column;
}

void TranscriptConsole::writeText(std::string_view text) {
  std::string& row = rows_[row_];
  std::size_t at = static_cast<std::size_t>(column_ - 1);
  if (row.size() < at + text.size()) row.resize(at + text.size(), ' ');
  row.replace(at, text.size(), text);
  column_ += static_cast<int>(text.size());
}

void TranscriptConsole::writeLine(std::string_view text) {
  writeText(text);
  ++row_;
  column_ = 1;
}

void TranscriptConsole::clearToEnd() {
  rows_.erase(rows_.upper_bound(row_), rows_.end());
  auto row = rows_.find(row_);
  if (row != rows_.end())
    row->second.resize(std::min(row->second.size(), std::size_t(column_ - 1)));
}

std::optional<std::string> TranscriptConsole::readLine() {
  sendRowsAbove(row_);
  endOpenRow();
  std::string prompt = std::move(rows_[row_]);
  rows_.erase(row_);
  prompt.resize(static_cast<std::size_t>(column_ - 1), ' ');
  if (row_ > nextRow_) pending_.append(static_cast<std::size_t>(row_ - nextRow_), '\n');
  pending_ += prompt;
  openRow_ = row_;
  openColumns_ = prompt.size();
  flush();
  // The keys typed, where the person at the keyboard looks.
  const Output& keyboard = keyboardScreen_ ? keyboardScreen_ : transcript_;
  std::string typing = prompt;
  std::optional<std::string> answer = input_(
      [&](std::string_view keys) {
        typing += keys;
        keyboard(keys);
      },
      [&] { keyboard("\r" + typing); });
  // The prompt's line stays open for what the program writes next on its row.
  if (!answer) return answer;
  // Into the transcript alone: the keyboard's echo showed the answer and its line end.
  if (writeAnswer_) transcript_(*answer + '\n');
  openRow_ = 0;
  nextRow_ = ++row_;
  column_ = 1;
  return answer;
}

void TranscriptConsole::flush() {
  // The keys go before the question is sent, for those typed the moment it shows are its answer.
  if (std::exchange(discardTypeahead_, false)) platform::discardTypeahead();
  sendRowsAbove(row_);
  if (pending_.empty()) return;
  transcript_(pending_);
  if (keyboardScreen_) keyboardScreen_(pending_);
  pending_.clear();
}

void TranscriptConsole::sendRowsAbove(int limit) {
  while (!rows_.empty() && rows_.begin()->first < limit) {
    auto row = rows_.extract(rows_.begin());
    sendRow(row.key(), std::move(row.mapped()));
  }
}

void TranscriptConsole::sendRow(int row, std::string text) {
  if (row == openRow_) {
    text.erase(0, openColumns_);  // what follows the part already sent
  } else {
    endOpenRow();
    if (row > nextRow_) pending_.append(static_cast<std::size_t>(row - nextRow_), '\n');
  }
  text.erase(text.find_last_not_of(' ') + 1);
  pending_ += text;
  pending_ += '\n';
  openRow_ = 0;
  nextRow_ = row + 1;
}

void TranscriptConsole::endOpenRow() {
  if (openRow_ == 0) return;
  pending_ += '\n';
  nextRow_ = openRow_ + 1;
  openRow_ = 0;
}
