#include "driver/screen_form.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTooSmall, RefusesANarrowOrShortWindowAndSaysBothSizes) {
  struct Case {
    std::optional<platform::WindowSize> size;
    bool refused;
  };
  const Case cases[] = {
      {platform::WindowSize{25, 80}, false},  {platform::WindowSize{22, 80}, false},
      {platform::WindowSize{50, 200}, false}, {std::nullopt, false},
      {platform::WindowSize{21, 80}, true},   {platform::WindowSize{25, 79}, true},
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
    EXPECT_NE(message->find("at least 80 by 22"), std::string::npos) << *message;
  }
}

}  // namespace
