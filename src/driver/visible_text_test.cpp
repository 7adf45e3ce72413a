#include "driver/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A crafted level name cannot send the operator's terminal a control sequence: C0, DEL and C1
// bytes show as \xNN. Other 8-bit bytes are text of the file and stay.
TEST(VisibleText, ShowsControlBytesAsTextAndCutsToTheWidth) {
  struct Case {
    std::string bytes;
    std::size_t width;
    std::string shown;
  };
  const Case cases[] = {
      {"GOLD", 10, "GOLD"},
      {"\x1b[2J", 10, "\\x1b[2J"},
      {"a\x7f\x9b\x80z", 20, "a\\x7f\\x9b\\x80z"},
      {"caf\xe9 \xa0\xff", 10, "caf\xe9 \xa0\xff"},
      {"\t\r\n", 20, "\\x09\\x0d\\x0a"},
      {"ABCDEFGH", 8, "ABCDEFGH"},   // fits exactly
      {"ABCDEFGHI", 8, "ABCDE..."},  // cut, the dots within the width
      {"AB\x1b[31m", 8, "AB..."},    // an escape is never cut in two
      {"\x1b\x1b", 4, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string shown = visibleText(c.bytes, c.width);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), c.width);
  }
}

}  // namespace
