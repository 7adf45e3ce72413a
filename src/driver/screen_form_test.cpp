#include "driver/screen_form.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseScreenForm, TranscriptWithoutATerminalOrOnADumbOneAndNoColourOnRequest) {
  struct Case {
    bool terminal;
    const char* term;
    const char* noColour;
    ScreenForm form;
  };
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
    EXPECT_NE(message->find(std::to_string(c.size->columns) + " columns by " +
                            std::to_string(c.size->rows) + " rows"),
              std::string::npos)
        << *message;
    EXPECT_NE(message->find("at least 80 by 24"), std::string::npos) << *message;
  }
}

}  // namespace
