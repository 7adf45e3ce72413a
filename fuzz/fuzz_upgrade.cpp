// libFuzzer target: any bytes at all, read as a version 1.2 configuration and, unless refused,
// written out in both new forms; and shown as text, as the screen shows bytes from a file. It
// checks what must hold for every input, not just that nothing crashes. Items are unchanged lines
// of the input (after a UTF-8 mark is dropped and CR CR LF folded to one line end).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/access_list.h"
#include "config/legacy_reader.h"
#include "config/upgraded_writer.h"
#include "driver/visible_text.h"
#include "support/lines.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// The number of lines if every CR and LF of `text` is part of a CR LF line end; -1 otherwise.
long dosLines(std::string_view text) {
  long lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++lines;
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      return -1;
    }
  }
  return text.empty() || text.ends_with("\r\n") ? lines : -1;
}

// What reading gives: the record, or the reason it was refused.
struct Outcome {
  LegacyConfig config;
  std::string refusal;
  bool operator==(const Outcome&) const = default;
};

Outcome parse(ByteReader& in) {
  Outcome outcome;
  try {
    parseLegacyConfig(in, outcome.config);
  } catch (const UpgradeError& refusal) {
    return {{}, refusal.what()};
  }
  return outcome;
}

// The same input read in pieces of `size` bytes, its size told or not.
Outcome parseInPieces(std::string_view input, std::size_t size, bool sizeTold) {
  ByteReader in(fillFrom(input), size, sizeTold ? input.size() : 0);
  return parse(in);
}

// Small enough that the changes below keep its settings within the first 8 KiB.
constexpr std::size_t kSmallInput = 4096;

// What is read of a file does not change with a UTF-8 mark put before it, nor with each of
// its CR LF line ends doubled to CR CR LF: the same values and items, or the same refusal.
bool sameReading(Outcome changed, const Outcome& outcome) {
  changed.config.traits = outcome.config.traits;
  return changed == outcome;
}

std::string withCrLfDoubled(std::string_view input) {
  std::string doubled;
  for (char c : input) {
    if (c == '\n') doubled += '\r';
    doubled += c;
  }
  return doubled;
}

// True when every CR of `input` begins a CR LF.
bool crOnlyInCrLf(std::string_view input) {
  for (std::size_t at = input.find('\r'); at != std::string_view::npos;
       at = input.find('\r', at + 1)) {
    if (at + 1 == input.size() || input[at + 1] != '\n') return false;
  }
  return true;
}

void checkMarkAndDoubledLineEnds(std::string_view input, const Outcome& outcome) {
  if (input.size() > kSmallInput) return;
  if (!input.starts_with("\xEF\xBB\xBF")) {
    std::string marked = "\xEF\xBB\xBF" + std::string(input);
    ByteReader in(marked);
    Outcome read = parse(in);
    require(sameReading(read, outcome), "a UTF-8 mark before it changes nothing read");
    require(!read.refusal.empty() || read.config.traits.utf8Mark, "a UTF-8 mark is noted");
  }
  if (crOnlyInCrLf(input) && input.find('\n') != std::string_view::npos) {
    std::string doubled = withCrLfDoubled(input);
    ByteReader in(doubled);
    require(sameReading(parse(in), outcome), "CR CR LF reads as CR LF does");
  }
}

bool endsALine(std::string_view input, std::size_t at) {
  return at == input.size() || input[at] == '\r' || input[at] == '\n' || input[at] == '\x1a';
}

bool isControlByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || (byte >= 0x7f && byte <= 0x9f);
}

void checkVisibleText(std::string_view bytes) {
  std::size_t width = 4 + bytes.size() % 80;
  std::string shown = visibleText(bytes, width);
  require(shown.size() <= width, "shown text keeps to its width");
  for (char c : shown) require(!isControlByte(c), "shown text holds no control byte");
  // In UTF-8 the bytes from 0x80 on are parts of characters: none may be a C0, DEL or C1 one.
  std::string utf8 = visibleText(bytes, width, TextBytes::kUtf8);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    require(byte >= 0x20 && byte != 0x7f, "shown UTF-8 holds no C0 control or DEL");
    bool c1 = byte == 0xc2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xa0;
    require(!c1, "shown UTF-8 holds no C1 control");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  checkVisibleText(input);

  ByteReader whole(input);
  Outcome outcome = parse(whole);
  require(parseInPieces(input, 1, false) == outcome, "reading byte by byte gives the same");
  require(parseInPieces(input, 7, true) == outcome, "reading in odd pieces gives the same");
  checkMarkAndDoubledLineEnds(input, outcome);
  if (!outcome.refusal.empty()) return 0;
  const LegacyConfig& config = outcome.config;

  std::string upgraded = collectLines([&](LineWriter& out) { writeUpgradedLines(config, out); });
  require(dosLines(upgraded) == static_cast<long>(13 + config.items.size() + 43),
          "the new file has 13 + items + 43 lines, each ended by CR LF");
  require(isUpgradedConfig(upgraded), "the new file is known for version 2.0");
  std::string list = collectLines([&](LineWriter& out) { writeAccessLines(config.items, out); });
  require(dosLines(list) == static_cast<long>(config.items.size() + 2),
          "access.lst has items + 2 lines, each ended by CR LF");

  require(config.itemsWithoutSevenFields ==
              static_cast<std::size_t>(std::count_if(
                  config.items.begin(), config.items.end(),
                  [](std::string_view item) { return countFields(item) != kItemFields; })),
          "the item lines without seven fields are counted as read");

  std::size_t from = 0;
  for (std::string_view item : config.items) {
    require(item.empty() || item[0] != ';', "no item is the marker line");
    require(item.find_first_of(std::string_view("\0\x1a\r\n", 4)) == std::string_view::npos,
            "no item holds a NUL, a Ctrl-Z or a line end");
    std::size_t at = input.find(item, from);
    while (at != std::string_view::npos && !endsALine(input, at + item.size())) {
      at = input.find(item, at + 1);
    }
    require(at != std::string_view::npos, "every item is a line of the input, in order");
    require(upgraded.find(std::string(item) + ",,,1\r\n") != std::string::npos,
            "every item stands in the new file, extended");
    from = at + item.size();
  }
  return 0;
}
