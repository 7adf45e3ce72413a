/*
 * Decides how the screen is shown and words the two messages for a window too small for it. Both
 * messages share the sentence on sizes and the wrapping, but not the line end: LF for the refusal,
 * CR LF for the text shown in place of the screen.
 */
#include "driver/screen_form.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "driver/word_wrap.h"

ScreenForm chooseScreenForm(bool outputIsTerminal, const char* term, const char* noColour) {
  // A null TERM is tested first, as a `string_view` may not be made from it; unset does not count
  // as dumb.
  if (!outputIsTerminal || (term != nullptr && std::string_view(term) == "dumb")) {
    return ScreenForm::kTranscript;
  }
  return noColour != nullptr && noColour[0] != '\0' ? ScreenForm::kNoColour : ScreenForm::kColour;
}

namespace {

std::string sizes(platform::WindowSize size) {
  return "this window is " + std::to_string(size.columns) + " columns by " +
         std::to_string(size.rows) + " rows; the upgrade needs at least " +
         std::to_string(kScreenNeeds.columns) + " by " + std::to_string(kScreenNeeds.rows) + ".";
}

// The paragraphs, each broken into lines at word boundaries for the window, its last column left
// free (a terminal that wraps there would put an empty row below), each line ending in `end`.
std::string wrapped(std::initializer_list<std::string> paragraphs, platform::WindowSize size,
                    std::string_view end) {
  std::string text;
  for (const std::string& paragraph : paragraphs) {
    // 80 columns give lines of 79. With 0 columns the -1 would become a huge `size_t`, so the
    // width is at least 1.
    for (const std::string& line :
         wrapWords(paragraph, static_cast<std::size_t>(std::max(size.columns - 1, 1)))) {
      // `end` goes between lines, never after the last; `windowTooSmall` adds its own.
      if (!text.empty()) text += end;
      text += line;
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> windowTooSmall(std::optional<platform::WindowSize> size) {
  if (!size || (size->columns >= kScreenNeeds.columns && size->rows >= kScreenNeeds.rows)) {
    return std::nullopt;
  }
  return wrapped({"tollvane-upgrade: " + sizes(*size),
                  "Make the window larger and run it again. Nothing has been changed."},
                 *size, "\n") +
         "\n";
}

std::string windowShrunk(platform::WindowSize size) {
  std::string text = sizes(size);
  // `sizes` starts in lower case to follow the program's name; here it opens the sentence.
  text[0] = 'T';
  return wrapped(
      {text, "Make it larger again and the screen comes back. Nothing has been changed."}, size,
      "\r\n");
}
