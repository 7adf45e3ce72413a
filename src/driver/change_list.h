// What the upgrade does to a configuration, row by row, for the dry run and the transcript: read
// from the writer's own table of the settings (config/upgraded_writer.h), so that the list says
// what is written and nothing else.
#pragma once

#include <string>
#include <vector>

#include "config/legacy_config.h"
#include "driver/visible_text.h"

// In the order of both files, a row for each setting: carried over, with the lines it stands on
// in the old file and the new one and what reading took from it; dropped, with its value; or
// added, with what it is for. Then a row for the item lines and one for the notes. For the
// sample configuration:
//
//   Line 1 -> line 1, its quotes taken away: Harbor Light BBS, Est. 1994
//   Added as line 5 (title): = ITEMS AVAILABLE FOR PURCHASE =
//   Line 5 -> line 6: Main Board
//   Line 6 dropped: 1
//   Lines 14 to 17: the 4 item lines, each with ,,,1 added (Acc# 1)
//
// Each row is indented by two columns and keeps to 79: a value is cut short to its room and
// shown as the terminal takes `names` (visibleText()); a longer row goes on over more.
std::vector<std::string> changeList(const LegacyConfig& config, TextBytes names);
