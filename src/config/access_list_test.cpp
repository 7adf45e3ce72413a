/*
 * Checks the access list's exact bytes, first by running small item lists through the writer and
 * comparing the collected text with the expected entries plus a fixed trailer, then by catching
 * the writer's chunks one by one to see where they split.
 */
#include "config/access_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lines.h"

namespace {

const std::string kTrailer =
    ";------  DO NOT REMOVE -----------\r\n"
    "Item/Level Name Purchasing:Current Security Level\r\n";

struct Case {
  const char* name;
  std::vector<std::string> items;
  std::string entries;  // the lines before the marker
};

// The last three cases sit around the sixteen-byte step of the SSE2 name copy: in the 30-byte name
// the comma is found at place 14 of the second step, after "0123456789abcdef" the byte loop meets
// it at once, and "exactly_sixteen!" leaves that loop nothing.
const Case kCases[] = {
    {"no items", {}, ""},
    {"level names upper-cased", {"gold,1500,30", "Silver,900"}, "GOLD:ALL\r\nSILVER:ALL\r\n"},
    {"a leading comma gives an empty name", {",100,1"}, ":ALL\r\n"},
    {"blanks before the comma stay", {"  gold level ,1"}, "  GOLD LEVEL :ALL\r\n"},
    {"equal names are neither merged nor sorted",
     {"b,1", "a,1", "b,2"},
     "B:ALL\r\nA:ALL\r\nB:ALL\r\n"},
    {"a line without a comma is its own name", {"nocomma"}, "NOCOMMA:ALL\r\n"},
    {"only ASCII letters change", {"caf\xe9-\xb0z9,1"}, "CAF\xe9-\xb0Z9:ALL\r\n"},
    {"an empty item", {""}, ":ALL\r\n"},
    {"a long name, the bytes beside the letters kept",
     {"abcdefghijklmnopqrstuvwxyz`{@[,1,2"},
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ`{@[:ALL\r\n"},
    {"a comma right after sixteen bytes", {"0123456789abcdef,x"}, "0123456789ABCDEF:ALL\r\n"},
    {"sixteen bytes, no comma", {"exactly_sixteen!"}, "EXACTLY_SIXTEEN!:ALL\r\n"},
};

TEST(AccessList, OneEntryPerItemThenMarkerAndLegend) {
  for (const Case& c : kCases) {
    ItemLines items = itemLinesOf(c.items);
    EXPECT_EQ(collectLines([&](LineWriter& out) { writeAccessLines(items, out); }),
              c.entries + kTrailer)
        << c.name;
  }
}

// Names that fill the writer's chunk to its last byte, then one more: it goes to the next chunk.
TEST(AccessList, ANameAfterEntriesThatFillAChunk) {
  constexpr std::size_t kLineBytes = 1024;  // 1018 bytes of name, ":ALL" and CR LF
  // Only if whole lines divide the chunk evenly does the last long entry end on its final byte.
  static_assert(LineWriter::kChunkSize % kLineBytes == 0);
  std::vector<std::string> lines(LineWriter::kChunkSize / kLineBytes, std::string(1018, 'n'));
  lines.push_back("last,1");
  ItemLines items = itemLinesOf(lines);
  std::vector<std::string> chunks;
  LineWriter writer([&chunks](std::string_view bytes) { chunks.emplace_back(bytes); });
  writeAccessLines(items, writer);
  // Hands over the partly filled second chunk, which holds the last entry and the trailer.
  writer.flush();
  // Stops the test here on a wrong count, before chunks[1] is indexed.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), LineWriter::kChunkSize);
  EXPECT_EQ(chunks[1], "LAST:ALL\r\n" + kTrailer);
}

}  // namespace
