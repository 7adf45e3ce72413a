#include "config/item_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

TEST(CountFields, IsTheCommasAndOne) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 1},
      {"NOCOMMA", 1},
      {",", 2},
      {"GOLD,1500,30,0,Y,Y,Gold", 7},
      {"GOLD,1500,30,0,Y,Y,Gold, with extras", 8},
      {"\"A,B\",1,2", 4},  // quotes count for nothing
      {"A,,,,,,,,,,,,,,,,,,,B", 20},
      {"\xAC,\x2C\xAC,\x2D,\x2B,,\xFF\x2C", 8},  // a comma's byte, and its neighbours
  };
  for (auto [line, fields] : cases) EXPECT_EQ(countFields(line), fields) << line;
  std::string many(5000, ',');  // counted in runs of words, each run summed
  many[2100] = 'x';
  EXPECT_EQ(countFields(many), 5000u);
}

}  // namespace
