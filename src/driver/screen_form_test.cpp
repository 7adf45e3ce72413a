/*
 * Checks the choice of form and the size limit with tables of cases, then wraps both messages in
 * ever narrower windows. Wrapping may break a phrase at any space, so the tests turn line ends
 * into spaces before they look for words.
 */
#include "driver/screen_form.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ChooseScreenForm, TranscriptWithoutATerminalOrOnADumbOneAndNoColourOnRequest) {
  struct Case {
    bool terminal;
    const char* term;
    const char* noColour;
    ScreenForm form;
  };
  // The cases also fix the order of the checks: a dumb terminal or none gives the transcript even
  // with NO_COLOR set. "dumber" shows that the whole of TERM is compared, not its beginning.
  const Case cases[] = {
      {true, "xterm", nullptr, ScreenForm::kColour},
      {true, nullptr, nullptr, ScreenForm::kColour},
      {true, "xterm", "", ScreenForm::kColour},  // set but empty: no request
      {true, "xterm", "1", ScreenForm::kNoColour},
      {true, "dumb", nullptr, ScreenForm::kTranscript},
      {true, "dumb", "1", ScreenForm::kTranscript},
      {false, "xterm", nullptr, ScreenForm::kTranscript},
      {false, "xterm", "1", ScreenForm::kTranscript},
      {true, "dumber", nullptr, ScreenForm::kColour},
  };
  for (const Case& c : cases) {
    // A null `char` pointer may not be streamed, so an unset variable is spelt out.
    EXPECT_EQ(chooseScreenForm(c.terminal, c.term, c.noColour), c.form)
        << c.terminal << " " << (c.term ? c.term : "(unset)") << " "
        << (c.noColour ? c.noColour : "(unset)");
  }
}

TEST(WindowTooSmall, RefusesANarrowOrShortWindowAndSaysBothSizes) {
  struct Case {
    std::optional<platform::WindowSize> size;
    bool refused;
  };
  // Rows come before columns. {24, 80} is the exact minimum; {23, 80} and {25, 79} each miss it by
  // one, so either side alone must refuse.
  const Case cases[] = {
      {platform::WindowSize{25, 80}, false},  {platform::WindowSize{24, 80}, false},
      {platform::WindowSize{50, 200}, false}, {std::nullopt, false},
      {platform::WindowSize{23, 80}, true},   {platform::WindowSize{25, 79}, true},
      {platform::WindowSize{20, 60}, true},
  };
  for (const Case& c : cases) {
    std::optional<std::string> message = windowTooSmall(c.size);
    SCOPED_TRACE(c.size ? std::to_string(c.size->columns) + "x" + std::to_string(c.size->rows)
                        : "unknown");
    ASSERT_EQ(message.has_value(), c.refused);
    if (!message) continue;
    std::string words = *message;
    std::replace(words.begin(), words.end(), '\n', ' ');
    EXPECT_NE(words.find(std::to_string(c.size->columns) + " columns by " +
                         std::to_string(c.size->rows) + " rows"),
              std::string::npos)
        << *message;
    EXPECT_NE(words.find("at least 80 by 24"), std::string::npos) << *message;
  }
}

// Both messages keep to the window, its last column free, breaking lines between words.
TEST(WindowTooSmall, MessagesBreakBetweenWordsInTheWindow) {
  // The 20 rows are too few at any width, so `windowTooSmall` always has a message here. At 12
  // columns a line holds 11 characters, fewer than the 17 of "tollvane-upgrade:", so even a single
  // word has to be split.
  for (int columns : {79, 60, 30, 12}) {
    platform::WindowSize size{20, columns};
    // `windowShrunk` leaves its last line without an end; one is added so that the loop below
    // measures that line too.
    for (std::string message : {windowTooSmall(size).value_or(""), windowShrunk(size) + "\r\n"}) {
      SCOPED_TRACE(message);
      std::erase(message, '\r');
      ASSERT_FALSE(message.empty());
      EXPECT_EQ(message.back(), '\n');
      std::size_t start = 0;
      for (std::size_t end; (end = message.find('\n', start)) != std::string::npos;
           start = end + 1) {
        // Less than, not equal: the last column must stay free.
        EXPECT_LT(end - start, static_cast<std::size_t>(columns)) << columns;
      }
      std::replace(message.begin(), message.end(), '\n', ' ');
      // The space at the end of the phrase comes from the final line end, replaced just above.
      EXPECT_NE(message.find(" Nothing has been changed. "), std::string::npos) << columns;
    }
  }
}

}  // namespace
