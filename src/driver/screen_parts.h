// The parts of the screen that the upgrade and the undo draw alike: the banner at the top, a
// stage's progress line and the error block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/console.h"

// Clears the screen and draws the two-row banner: the title on its first row, and `notice`
// from column `noticeColumn` of its second. Leaves the colours for ordinary text.
void showBanner(Console& console, std::string_view notice, int noticeColumn);

// Shows a progress line, yellow, at once (however long the work after it takes), and leaves the
// colours for ordinary text.
void showProgress(Console& console, std::string_view line);

// Beeps twice and shows "ERROR " and `lines`, the first after the word and the others indented
// under it, then an empty row. A line may hold '\n's where its words go on in rows of their own.
void showError(Console& console, const std::vector<std::string>& lines);
