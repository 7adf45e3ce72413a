#include "driver/screen_form.h"

std::optional<std::string> windowTooSmall(std::optional<platform::WindowSize> size) {
  if (!size || (size->columns >= kScreenNeeds.columns && size->rows >= kScreenNeeds.rows)) {
    return std::nullopt;
  }
  return "tollvane-upgrade: this window is " + std::to_string(size->columns) + " columns by " +
         std::to_string(size->rows) + " rows; the upgrade needs at least " +
         std::to_string(kScreenNeeds.columns) + " by " + std::to_string(kScreenNeeds.rows) +
         ".\nMake the window larger and run it again. Nothing has been changed.\n";
}
