// The line a person types at a terminal that hands over each key as it is typed: the editing and
// the echo that the terminal's own line mode would do, done by the program, which then knows at
// every moment what has been typed. Used by the POSIX form of readKeyboardLine().
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform {

class LineEditor {
 public:
  enum class Edit {
    kType,       // the key goes into the line
    kErase,      // the last character goes
    kEraseWord,  // the last word goes, and the blanks after it
    kKill,       // the whole line goes
    kEnter,      // the line is done
    kEnd,        // on an empty line: the input has ended; otherwise nothing
  };

  // What one key did.
  struct KeyResult {
    std::string echo;  // what the terminal is to show for it
    bool entered = false;
    bool ended = false;
  };

  // Keeps at most `longest` bytes of the line; keys past that are neither kept nor shown. Enter,
  // erase (DEL and Ctrl-H), erase word (Ctrl-W), kill (Ctrl-U) and end (Ctrl-D) are bound.
  explicit LineEditor(std::size_t longest);

  // From now on `key` does `edit`: the terminal's own erase key, say.
  void bind(unsigned char key, Edit edit) { edits_[key] = edit; }
  KeyResult take(char key);
  const std::string& line() const { return line_; }

 private:
  std::string eraseLast();

  std::array<Edit, 256> edits_;
  std::size_t longest_;
  std::string line_;
};

}  // namespace platform
