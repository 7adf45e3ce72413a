/*
 * Turns the flags set while the old configuration was read into rows for the operator: the mark
 * and doubled line ends are settled together, then the LF CR row is added on its own, so three
 * rows are the most.
 */
#include "driver/file_notes.h"

namespace {

std::vector<std::string> markAndDoubledLineEnds(const FileTraits& traits, const std::string& name) {
  std::string doubled = name + " had doubled line ends (CR CR LF): each was read as one.";
  // Comes before the tests of utf8Mark, since beyondAscii alone brings the row on the mark. That
  // row fills 78 columns, so doubled line ends need a second.
  if (traits.beyondAscii) {
    std::vector<std::string> notes = {
        "UTF-8 mark dropped; the door will show bytes beyond ASCII as other characters."};
    if (traits.doubledLineEnds) notes.push_back(doubled);
    return notes;
  }
  // One row for both where it fits: the rows below the completion are few.
  if (traits.utf8Mark && traits.doubledLineEnds) {
    return {"UTF-8 mark dropped, and doubled line ends (CR CR LF) each read as one."};
  }
  if (traits.utf8Mark) return {name + " began with a UTF-8 mark: the new files are without it."};
  if (traits.doubledLineEnds) return {doubled};
  return {};
}

}  // namespace

std::vector<std::string> fileNotes(const FileTraits& traits, std::string_view configName) {
  std::string name(configName);
  std::vector<std::string> notes = markAndDoubledLineEnds(traits, name);
  if (traits.lfCrLineEnds)
    notes.push_back(name + " had LF CR line ends: each pair was read as one.");
  return notes;
}
