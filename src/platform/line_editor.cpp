#include "platform/line_editor.h"

#include <string_view>

namespace platform {
namespace {

constexpr char kDelete = 0x7f;

bool isControl(unsigned char c) { return c < 0x20 || c == kDelete; }

// A UTF-8 character's later bytes: erasing one character takes them with their first byte.
bool isContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// How a terminal shows `bytes` it echoes: control characters as ^X, the rest as they are.
std::string echoOf(std::string_view bytes) {
  std::string shown;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (isControl(byte)) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);  // ^@ to ^_, and ^? for DEL
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

LineEditor::LineEditor(std::size_t longest) : longest_(longest) {
  edits_.fill(Edit::kType);
  const std::pair<char, Edit> bound[] = {
      {'\r', Edit::kEnter},     {'\n', Edit::kEnter}, {kDelete, Edit::kErase}, {'\b', Edit::kErase},
      {0x17, Edit::kEraseWord}, {0x15, Edit::kKill},  {0x04, Edit::kEnd},
  };
  for (auto [key, edit] : bound) bind(static_cast<unsigned char>(key), edit);
}

LineEditor::KeyResult LineEditor::take(char key) {
  KeyResult step;
  switch (edits_[static_cast<unsigned char>(key)]) {
    case Edit::kType:
      if (line_.size() < longest_) {
        line_ += key;
        step.echo = echoOf(std::string_view(&key, 1));
      }
      break;
    case Edit::kErase:
      step.echo = eraseLast();
      break;
    case Edit::kEraseWord:
      while (!line_.empty() && line_.back() == ' ') step.echo += eraseLast();
      while (!line_.empty() && line_.back() != ' ') step.echo += eraseLast();
      break;
    case Edit::kKill:
      while (!line_.empty()) step.echo += eraseLast();
      break;
    case Edit::kEnter:
      step.echo = "\r\n";
      step.entered = true;
      break;
    case Edit::kEnd:
      step.ended = line_.empty();
      break;
  }
  return step;
}

// Takes the last character off the line; returns what erases it from the terminal.
std::string LineEditor::eraseLast() {
  if (line_.empty()) return {};
  std::size_t start = line_.size() - 1;
  while (start > 0 && isContinuation(static_cast<unsigned char>(line_[start]))) --start;
  if (static_cast<unsigned char>(line_[start]) < 0xc0) start = line_.size() - 1;  // not UTF-8
  std::size_t width = echoOf(std::string_view(line_).substr(start)).size();
  if (line_.size() - start > 1) width = 1;  // one UTF-8 character takes one column
  line_.resize(start);
  std::string erase;
  for (std::size_t i = 0; i < width; ++i) erase += "\b \b";
  return erase;
}

}  // namespace platform
