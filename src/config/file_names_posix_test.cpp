// The case-insensitive lookup, where letter case matters to the file system.
#include "config/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

struct LookupCase {
  const char* name;
  std::vector<std::string> files;
  std::string wanted;
  std::string found;
};

// 'T' (0x54) sorts before 't' (0x74), so Tolvane.Cfg wins over tolvane.cfg. 0xC9 and 0xE9 differ
// by 0x20 as an ASCII letter pair does, yet must not match.
const LookupCase kLookups[] = {
    {"the exact name first", {"TOLVANE.CFG", "tolvane.cfg"}, "TOLVANE.CFG", "TOLVANE.CFG"},
    {"another case", {"tolvane.cfg", "TOLVANE.TAB"}, "TOLVANE.CFG", "tolvane.cfg"},
    {"the first in byte order of several",
     {"tolvane.cfg", "Tolvane.Cfg"},
     "TOLVANE.CFG",
     "Tolvane.Cfg"},
    {"the name itself when nothing matches",
     {"TOLVANE.CFG.BAK", "TOLVANE_CFG"},
     "TOLVANE.CFG",
     "TOLVANE.CFG"},
    {"only ASCII letters fold", {"acc\xc9ss.lst"}, "ACC\xe9SS.LST", "ACC\xe9SS.LST"},
    {"a list under the door's upper case", {"ACCESS.LST"}, "access.lst", "ACCESS.LST"},
};

TEST(CaseLookup, FindsTheNameAFileHas) {
  for (const LookupCase& c : kLookups) {
    // A folder for each case, so that files of one cannot match in the next.
    ScratchDir dir;
    // The lookup is given no folder, only a name. Declared after dir, this is destroyed before it.
    CurrentDirectory here(dir.path());
    for (const std::string& file : c.files) dir.write(file, "");
    EXPECT_EQ(findIgnoringCase(c.wanted), c.found) << c.name;
  }
}

}  // namespace
