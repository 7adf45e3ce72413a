// Version 1.2 configuration files as text, built from their parts, for the tests and the
// benchmarks.
//
// Header only, so that the benchmarks, built without the test suite, can use it too.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The thirteen values of a well-formed file's settings, in file order: what reading
// kSettingLines gives.
inline constexpr std::array<std::string_view, 13> kSettingValues = {
    "Harbor Light", "two", "three", "four", "Main", "1", "0", "25", "0", "ABC", "30", "Y", "6"};

// `lines`, each followed by CR LF.
template <typename Lines>
std::string dosText(const Lines& lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += "\r\n";
  return text;
}
inline std::string dosText(std::initializer_list<std::string_view> lines) {
  return dosText<std::initializer_list<std::string_view>>(lines);
}

// The setting lines with some changed: each change is a line number (1 to 13) and the text in
// its place, which may hold line ends of its own.
inline std::string settingLinesWith(
    std::initializer_list<std::pair<int, std::string_view>> changes) {
  std::array<std::string_view, 13> lines = kSettingValues;
  for (const auto& [number, text] : changes) lines.at(static_cast<std::size_t>(number - 1)) = text;
  return dosText(lines);
}

// The settings of a well-formed file: one value a line, each line ended by CR LF.
inline const std::string kSettingLines = dosText(kSettingValues);

// A whole file: `settings`, then `items` and the marker line, each ended by CR LF.
inline std::string configText(const std::vector<std::string>& items,
                              const std::string& settings = kSettingLines) {
  return settings + dosText(items) + ";\r\n";
}

// `count` well-formed item lines, each named by its number: a large file's.
inline std::vector<std::string> numberedItems(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    items.push_back("Level" + std::to_string(i) + ",1500,30,0,Y,Y,A month at this level");
  }
  return items;
}

// `text` as UTF-16 holds it: each byte with a NUL after it (little end first) or before it,
// perhaps after the byte-order mark.
inline std::string utf16Text(std::string_view text, bool littleEnd, bool byteOrderMark) {
  std::string wide = byteOrderMark ? (littleEnd ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char c : text) wide += littleEnd ? std::string{c, '\0'} : std::string{'\0', c};
  return wide;
}
