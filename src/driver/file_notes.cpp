#include "driver/file_notes.h"

std::vector<std::string> fileNotes(const FileTraits& traits, std::string_view configName) {
  std::vector<std::string> notes;
  std::string name(configName);
  if (traits.beyondAscii) {
    notes.push_back(
        "UTF-8 mark dropped; the door will show bytes beyond ASCII as other characters.");
  } else if (traits.utf8Mark) {
    notes.push_back(name + " began with a UTF-8 mark: the new files are without it.");
  }
  if (traits.doubledLineEnds) {
    notes.push_back(name + " had doubled line ends (CR CR LF): each was read as one.");
  }
  return notes;
}
