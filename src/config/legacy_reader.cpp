#include "config/legacy_reader.h"

#include <functional>

#include "config/ascii.h"
#include "platform/files.h"

namespace {

constexpr int kQuote = '"';
constexpr int kComma = ',';
constexpr int kSpace = ' ';

void skipBlanksAndLineEnds(ByteReader& in) {
  while (in.peek() == kSpace || isLineEnd(in.peek())) in.skip();
}

// Takes the comma or line end that ends a value, if one comes next.
void skipDelimiter(ByteReader& in) {
  if (in.peek() == kComma) {
    in.skip();
  } else {
    in.skipLineEnd();
  }
}

std::string readQuoted(ByteReader& in) {
  std::string value;
  in.skip();  // the opening quote
  in.takeUntil([](int c) { return c == kQuote || isLineEnd(c); }, &value);
  if (in.peek() == kQuote) in.skip();
  in.takeUntil([](int c) { return c == kComma || isLineEnd(c); }, nullptr);
  skipDelimiter(in);
  return value;
}

std::string readText(ByteReader& in) {
  skipBlanksAndLineEnds(in);
  if (in.peek() == kQuote) return readQuoted(in);
  std::string value;
  in.takeUntil([](int c) { return c == kComma || isLineEnd(c); }, &value);
  skipDelimiter(in);
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

std::string readNumber(ByteReader& in) {
  skipBlanksAndLineEnds(in);
  std::string value;
  in.takeUntil([](int c) { return c == kSpace || c == kComma || isLineEnd(c); }, &value);
  while (in.peek() == kSpace) in.skip();
  skipDelimiter(in);
  return value;
}

void readItems(ByteReader& in, ItemLines& items) {
  while (!in.atEnd()) {
    std::string& bytes = items.beginItem();
    std::size_t start = bytes.size();
    in.readLine(bytes);
    if (bytes.size() > start && bytes[start] == ';') {
      items.cancelItem();
      return;
    }
    items.endItem();
  }
}

std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool isOneOf(std::string_view line, std::initializer_list<std::string_view> keywords) {
  for (std::string_view keyword : keywords) {
    if (equalsIgnoringAsciiCase(trimBlanks(line), keyword)) return true;
  }
  return false;
}

// Hands the open file to `read` from its start, through a buffer.
void readFrom(platform::InputFile& file, const std::function<void(ByteReader&)>& read) {
  file.rewind();
  ByteReader in(
      [&file](char* buffer, std::size_t capacity) { return file.read(buffer, capacity); });
  read(in);
}

}  // namespace

bool isUpgradedConfig(ByteReader& in) {
  constexpr int kSavingsLine = 8;
  constexpr std::size_t kLongestKeywordLine = 256;  // longer lines are no keywords
  std::string lines[kSavingsLine + 1];
  for (std::string& line : lines) {
    if (in.atEnd()) return false;
    in.readLine(line, kLongestKeywordLine);
  }
  return isOneOf(lines[kSavingsLine - 1], {"NOSAVINGS", "YESSAVINGS"}) &&
         isOneOf(lines[kSavingsLine], {"YESACCOUNTING", "NOACCOUNTING"});
}

bool parseLegacyConfig(ByteReader& in, LegacyConfig& config) {
  enum Kind { kText, kNumber };
  const struct {
    Kind kind;
    std::string* field;
  } kValues[] = {
      {kText, &config.bbsName},
      {kText, &config.carried2},
      {kText, &config.carried3},
      {kText, &config.carried4},
      {kText, &config.conference},
      {kNumber, &config.retiredNumbers[0]},
      {kNumber, &config.retiredNumbers[1]},
      {kNumber, &config.retiredNumbers[2]},
      {kNumber, &config.retiredNumbers[3]},
      {kText, &config.creditCards},
      {kText, &config.timeToAdd},
      {kText, &config.advancedChecking},
      {kText, &config.salesTax},
  };
  const auto& thirteenth = kValues[std::size(kValues) - 1];
  bool complete = true;
  for (const auto& value : kValues) {
    if (&value == &thirteenth) {
      skipBlanksAndLineEnds(in);
      complete = !in.atEnd();
    }
    *value.field = value.kind == kText ? readText(in) : readNumber(in);
  }
  readItems(in, config.items);
  return complete;
}

LegacyConfig parseLegacyConfig(std::string_view text) {
  ByteReader in(text);
  LegacyConfig config;
  parseLegacyConfig(in, config);
  return config;
}

void readLegacyConfigFile(platform::InputFile& file, LegacyConfig& config) {
  bool upgraded = false;
  readFrom(file, [&upgraded](ByteReader& in) { upgraded = isUpgradedConfig(in); });
  if (upgraded)
    throw UpgradeError(ErrorKind::kRefused, file.name(), "is already a version 2.0 configuration");
  bool complete = false;
  readFrom(file, [&](ByteReader& in) { complete = parseLegacyConfig(in, config); });
  // Upgrading it would only put made-up settings in its place.
  if (!complete)
    throw UpgradeError(ErrorKind::kRefused, file.name(), "ends before its thirteenth setting");
}
