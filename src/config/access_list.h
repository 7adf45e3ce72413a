// Stage 3 of the upgrade: access.lst, which lets every caller buy every item.
//
// One line per item, in order: the item's level name (its text before the first comma, or the
// whole line if it has none) in upper case, then ":ALL"; then the marker and the legend.
#pragma once

#include "config/item_lines.h"
#include "config/line_writer.h"

void writeAccessLines(const ItemLines& items, LineWriter& out);
