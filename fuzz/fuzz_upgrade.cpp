// libFuzzer target: any bytes at all, read as a version 1.2 configuration and, unless refused,
// written out in both new forms; and shown as text, as the screen shows bytes from a file. It
// checks what must hold for every input, not just that nothing crashes.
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
  if (!outcome.refusal.empty()) return 0;
  const LegacyConfig& config = outcome.config;

  std::string upgraded = collectLines([&](LineWriter& out) { writeUpgradedLines(config, out); });
  require(dosLines(upgraded) == static_cast<long>(13 + config.items.size() + 43),
          "the new file has 13 + items + 43 lines, each ended by CR LF");
  require(isUpgradedConfig(upgraded), "the new file is known for version 2.0");
  std::string list = collectLines([&](LineWriter& out) { writeAccessLines(config.items, out); });
  require(dosLines(list) == static_cast<long>(config.items.size() + 2),
          "access.lst has items + 2 lines, each ended by CR LF");

  std::size_t from = 0;
  for (std::string_view item : config.items) {
    require(item.empty() || item[0] != ';', "no item is the marker line");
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
