/*
 * Draws the banner, progress lines and error block as ordered Console calls, where text takes the
 * colour last set. Each function leaves kTextColour set, so a caller can write ordinary text
 * straight after.
 */
#include "driver/screen_parts.h"

namespace {

constexpr int kBannerLeft = 19;
constexpr int kBannerWidth = 40;

}  // namespace

void showBanner(Console& console, std::string_view notice, int noticeColumn) {
  console.clearScreen();
  console.setColour(kBannerColour);
  // Spaces paint columns 19 to 58 of both rows first; the title and notice then go over them.
  for (int row : {1, 2}) {
    console.moveTo(row, kBannerLeft);
    console.writeText(std::string(kBannerWidth, ' '));
  }
  console.moveTo(1, 23);
  console.writeLine("Tollvane Upgrade 1.2 -> 2.0");
  console.moveTo(2, noticeColumn);
  console.setColour(kNoticeColour);
  console.writeLine(notice);
  console.setColour(kTextColour);
}

void showProgress(Console& console, std::string_view line) {
  console.setColour(kHighlightColour);
  console.writeLine(line);
  console.setColour(kTextColour);
  console.flush();
}

void showError(Console& console, const std::vector<std::string>& lines) {
  constexpr std::string_view kIndent = "        ";
  console.beep();
  console.beep();
  console.setColour(kErrorWordColour);
  console.writeText("ERROR ");
  console.setColour(kErrorTextColour);
  bool first = true;
  for (std::string_view line : lines) {
    // A reason may go on in lines of its own, after a '\n'.
    for (std::size_t start = 0;;) {
      std::size_t end = line.find('\n', start);
      // At the last part end is npos, and substr stops at the line's end. A first line "- a\nb"
      // gives "- a" beside the word, then "b" after eight spaces.
      std::string part(line.substr(start, end - start));
      console.writeLine(first ? part : std::string(kIndent) + part);
      first = false;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  console.setColour(kTextColour);
  console.writeLine("");
}
