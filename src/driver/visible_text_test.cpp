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

// Where the terminal takes UTF-8, a name in it shows as written; what is not UTF-8 shows byte by
// byte as \xNN, and a C1 control in UTF-8 form is still no control.
TEST(VisibleText, PassesValidUtf8WholeAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    std::size_t width;
    std::string shown;
  };
  const Case cases[] = {
      {"P\xc3\x94N", 10, "P\xc3\x94N"},             // PÔN
      {"\xe2\x82\xac 5", 10, "\xe2\x82\xac 5"},     // a euro sign
      {"\xf0\x9f\x8e\xb2", 4, "\xf0\x9f\x8e\xb2"},  // one character, one column
      {"caf\xe9", 20, "caf\\xe9"},                  // Latin-1, not UTF-8
      {"\xc3", 10, "\\xc3"},                        // cut off at the end
      {"\xc0\xaf", 20, "\\xc0\\xaf"},               // an overlong form
      {"\xed\xa0\x80", 20, "\\xed\\xa0\\x80"},      // a surrogate
      {"\xc2\x9b"
       "5n",
       20, "\\xc2\\x9b5n"},  // C1 CSI in UTF-8 form
      {"\x1b[2J", 10, "\\x1b[2J"},
      {"\xc3\x94\xc3\x94\xc3\x94\xc3\x94\xc3\x94", 4, "\xc3\x94..."},  // cut by columns
      {"\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2", 5, "\xe6\xbc\xa2..."},  // two columns each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(visibleText(c.bytes, c.width, TextBytes::kUtf8), c.shown);
  }
}

}  // namespace
