#include "platform/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::LineEditor;

struct Typed {
  std::string line;
  std::string echo;
  bool entered = false;
  bool ended = false;
};

// Feeds `keys` to `editor` until the line is entered or the input ends.
Typed type(LineEditor& editor, std::string_view keys) {
  Typed typed;
  for (char key : keys) {
    LineEditor::KeyResult step = editor.take(key);
    typed.echo += step.echo;
    typed.entered = step.entered;
    typed.ended = step.ended;
    if (step.entered || step.ended) break;
  }
  typed.line = editor.line();
  return typed;
}

struct EditCase {
  std::string keys;
  std::string line;
  std::string echo;
  bool entered;
};

const std::string kRubOut = "\b \b";

const EditCase kEditCases[] = {
    {"yes\r", "yes", "yes\r\n", true},
    {"y\n", "y", "y\r\n", true},
    {"ab\x7f\r", "a", "ab" + kRubOut + "\r\n", true},
    {"ab\b\r", "a", "ab" + kRubOut + "\r\n", true},
    {"\x7f\x7fy\r", "y", "y\r\n", true},  // nothing to erase
    // Control keys are kept, and shown as a terminal shows them: two columns, erased as two.
    {"\x1b[A\r", "\x1b[A", "^[[A\r\n", true},
    {"\x01\x7f\r", "", "^A" + kRubOut + kRubOut + "\r\n", true},
    // A UTF-8 character is erased whole, from its one column.
    {"\xc3\xa9\x7f\r", "", "\xc3\xa9" + kRubOut + "\r\n", true},
    {"no way\x17\r", "no ", "no way" + kRubOut + kRubOut + kRubOut + "\r\n", true},
    {"no  \x17\r", "", "no  " + kRubOut + kRubOut + kRubOut + kRubOut + "\r\n", true},
    {"abc\x15y\r", "y", "abc" + kRubOut + kRubOut + kRubOut + "y\r\n", true},
    // Ctrl-D ends the input on an empty line only.
    {"\x04", "", "", false},
    {"a\x04\r", "a", "a\r\n", true},
};

TEST(LineEditor, EditsAndEchoesAsATerminalsLineModeWould) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    LineEditor editor(256);
    Typed typed = type(editor, c.keys);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.echo, c.echo);
    EXPECT_EQ(typed.entered, c.entered);
    EXPECT_EQ(typed.ended, !c.entered);
  }
}

TEST(LineEditor, KeysPastWhatIsKeptAreNeitherKeptNorShown) {
  LineEditor editor(3);
  Typed typed = type(editor, "abcdef\x7fg\r");
  EXPECT_EQ(typed.line, "abg");
  EXPECT_EQ(typed.echo, "abc" + kRubOut + "g\r\n");
}

// A terminal's own keys for the edits (an old one's # and @, say) work beside the usual ones.
TEST(LineEditor, TheTerminalsOwnKeysCanBeBound) {
  LineEditor editor(256);
  editor.bind('#', LineEditor::Edit::kErase);
  editor.bind('@', LineEditor::Edit::kKill);
  Typed typed = type(editor, "xy#z@n\x7fN\r");
  EXPECT_EQ(typed.line, "N");
  EXPECT_TRUE(typed.entered);
}

}  // namespace
