// The golden fixtures: folders under tests/golden, each a version 1.2 TOLVANE.CFG and, under
// expected/, what the upgrade must leave there. Every upgraded TOLVANE.CFG ends with the same
// notes, kept once in golden/notes-block.txt; expected/TOLVANE.CFG.head holds the lines before
// them.
//
// Header only, beside the scratch folders the tests read and write.
#pragma once

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

// The version 2.0 TOLVANE.CFG that `fixture` expects: its head, then the notes.
inline std::string expectedConfig(const std::filesystem::path& fixture) {
  return readFile(fixture / "expected" / "TOLVANE.CFG.head") +
         readFile(fixture.parent_path() / "notes-block.txt");
}
