#include "driver/screen_form.h"

#include <string_view>

ScreenForm chooseScreenForm(bool outputIsTerminal, const char* term, const char* noColour) {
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

}  // namespace

std::optional<std::string> windowTooSmall(std::optional<platform::WindowSize> size) {
  if (!size || (size->columns >= kScreenNeeds.columns && size->rows >= kScreenNeeds.rows)) {
    return std::nullopt;
  }
  return "tollvane-upgrade: " + sizes(*size) +
         "\nMake the window larger and run it again. Nothing has been changed.\n";
}

std::string windowShrunk(platform::WindowSize size) {
  std::string text = sizes(size);
  text[0] = 'T';
  return text + "\r\nMake it larger again and the screen comes back. Nothing has been changed.";
}
