/*
 * Compares wrapWords with a table of whole line lists, so a stray empty line fails as a wrong
 * break does.
 */
#include "driver/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(WrapWords, BreaksBetweenWordsAndCutsOnlyAWordWiderThanALine) {
  struct Case {
    std::string_view text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // "Nothing has been" is 16 bytes: it just fits at 16, and at 15 "been" moves down.
  const Case cases[] = {
      {"Nothing has been changed.", 80, {"Nothing has been changed."}},
      {"Nothing has been changed.", 16, {"Nothing has been", "changed."}},
      {"Nothing has been changed.", 15, {"Nothing has", "been changed."}},
      {"one  two", 3, {"one", "two"}},
      {"a abcdefgh b", 3, {"a", "abc", "def", "gh", "b"}},
      {"", 10, {}},
      {"ab", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    // A row that fails does not stop the later ones.
    EXPECT_EQ(wrapWords(c.text, c.width), c.lines) << c.text << " in " << c.width;
  }
}

}  // namespace
