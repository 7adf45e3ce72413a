/*
 * Runs fileNotes over a table of flag combinations and compares the rows whole and in order, so a
 * changed word or swapped row fails.
 */
#include "driver/file_notes.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNotes, SayWhatTheReadingSawOfTheFileInOrder) {
  const struct {
    // Flags a case leaves out keep their defaults, so {} stands for a file with nothing to tell;
    // designators must follow the members' declaration order.
    FileTraits traits;
    std::vector<std::string> notes;
  } kCases[] = {
      {{}, {}},
      {{.utf8Mark = true}, {"TOLVANE.CFG began with a UTF-8 mark: the new files are without it."}},
      {{.utf8Mark = true, .beyondAscii = true},
       {"UTF-8 mark dropped; the door will show bytes beyond ASCII as other characters."}},
      {{.doubledLineEnds = true},
       {"TOLVANE.CFG had doubled line ends (CR CR LF): each was read as one."}},
      {{.utf8Mark = true, .doubledLineEnds = true},
       {"UTF-8 mark dropped, and doubled line ends (CR CR LF) each read as one."}},
      {{.utf8Mark = true, .beyondAscii = true, .doubledLineEnds = true},
       {"UTF-8 mark dropped; the door will show bytes beyond ASCII as other characters.",
        "TOLVANE.CFG had doubled line ends (CR CR LF): each was read as one."}},
      {{.lfCrLineEnds = true}, {"TOLVANE.CFG had LF CR line ends: each pair was read as one."}},
      {{.utf8Mark = true, .lfCrLineEnds = true},
       {"TOLVANE.CFG began with a UTF-8 mark: the new files are without it.",
        "TOLVANE.CFG had LF CR line ends: each pair was read as one."}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> notes = fileNotes(c.traits, "TOLVANE.CFG");
    EXPECT_EQ(notes, c.notes);
    // size() counts bytes, which equal columns here because the notes are plain ASCII; the widest,
    // on bytes beyond ASCII, takes 78.
    for (const std::string& note : notes) EXPECT_LE(note.size(), 79u) << note;
  }
}

}  // namespace
