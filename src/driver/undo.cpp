/*
 * Carries one --undo from its first screen to its last, and words the answer when an upgrade is
 * refused as done already. runUndo fills one Undo record through findTheFiles, shows the plan,
 * asks, then hands the record to commitUndo, and each later step reads what the earlier ones left
 * in it. Work that can throw goes through shownIfFails, which turns the exception into an error
 * screen ending with a sentence on what the folder holds now. That sentence and the note for an
 * ending signal must both follow the folder's state, so the order of steps in the commit matters.
 */
#include "driver/undo.h"

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/legacy_reader.h"
#include "config/undo_files.h"
#include "driver/screen_parts.h"
#include "driver/shifted_items.h"
#include "platform/signals.h"

namespace {

// runUndo counts rows from here alongside the lines it writes, because the question is placed by
// row number.
constexpr int kFirstTextRow = 5;

// The first note stands from the start of runUndo until TOLVANE.CFG has become the original;
// commitUndo then replaces it with the second.
constexpr char kNothingChangedNote[] = "Interrupted: nothing has been changed.";
constexpr char kPutBackNote[] = "Interrupted: TOLVANE.CFG is the original again.";

constexpr std::string_view kNothingChanged = "Nothing has been changed.";

// What one undo works on.
struct Undo {
  // Borrowed from RunOptions, and set before findTheFiles opens the folder on it.
  platform::Disk* disk = nullptr;
  std::unique_ptr<platform::Folder> folder;
  // The usual names stand in until findUpgradeNames has read the folder, so a failure before that
  // still has names to show.
  UpgradeNames names{std::string(kConfigName), std::string(kAccessListName),
                     std::string(kOldConfigName), 0};
  // Not only a finding: the commit updates it, and commitUndo reads config and lateSave again to
  // learn how far a failed step got.
  UndoFiles files;
};

// The command that moves a file, as the system's shell spells it.
std::string moveCommand(const Undo& undo, const std::string& from, const std::string& to) {
  // A disk that ignores case is taken for one whose shell has ren; otherwise the line reads, for
  // example, "mv UNDOLST.$$$ access.lst".
  return (undo.disk->namesIgnoreCase() ? "ren " : "mv ") + from + " " + to;
}

// The cause and the mend of a refusal: the lines after "ERROR ".
std::vector<std::string> refusalLines(const UndoRefused& refused, const Undo& undo) {
  const UpgradeNames& names = undo.names;
  // Each case gives the cause first, with its leading dash, then the mend. What the folder holds
  // is left out here, since shownIfFails adds it as the last line.
  switch (refused.cause) {
    case UndoCause::kNoOriginal:
      return {"- There is no " + names.oldConfig + " here: no original to put back.",
              "The upgrade keeps the original as " + names.oldConfig + " in the folder it ran in."};
    case UndoCause::kOriginalLink:
      return {"- " + names.oldConfig + " is a symbolic link: put a copy of the file here."};
    case UndoCause::kOriginalNotFile:
      return {"- " + names.oldConfig + " is not a regular file: put the original file there."};
    case UndoCause::kOriginalNotLegacy:
      return {"- " + names.oldConfig + " " + refused.what() + ".",
              "It is not a version 1.2 configuration that --undo can put back."};
    case UndoCause::kConfigLink:
    case UndoCause::kConfigNotFile: {
      // Needs undo.folder, which findTheFiles sets before it examines any file.
      std::string aside = asideName(*undo.folder);
      return {"- " + names.config + " " + refused.what() + ": move it aside and run --undo again:",
              moveCommand(undo, names.config, aside)};
    }
    case UndoCause::kEdited: {
      std::string aside = asideName(*undo.folder);
      return {"- " + names.config + " is not as the upgrade made it: line " +
                  std::to_string(refused.line) + " differs.",
              "Edited since? To put the original back all the same, move it aside",
              "(" + moveCommand(undo, names.config, aside) +
                  ") and run tollvane-upgrade --undo again."};
    }
    case UndoCause::kChanged:
      return {"- " + refused.file + " changed while it was read: another program is writing it."};
    case UndoCause::kMayHoldASave:
      // A list's save goes back under its name, where that is free.
      if ((refused.file == kUndoAccessListName || refused.file == kTemporaryAccessListName) &&
          undo.folder->look(names.accessList).kind == platform::EntryKind::kNone) {
        return {"- " + refused.file + " is none of the files a run leaves: a run cut short may",
                "have left a save there. Look at it; if it is your list, move it back",
                "(" + moveCommand(undo, refused.file, names.accessList) + "), or else away,",
                "and run tollvane-upgrade --undo again."};
      }
      // Reached for a file that is not the list's, such as NEWCFG.$$$, and for a list's save when
      // access.lst exists: moving it back would then collide with that file, so it gets an aside
      // name instead.
      return {"- " + refused.file + " is none of the files a run leaves: a run cut short may",
              "have left a save there. Look at it, move it aside (" +
                  moveCommand(undo, refused.file, asideName(*undo.folder)) + "),",
              "and run tollvane-upgrade --undo again."};
    // The two saves end in different places: the list's is under its own name again, while the
    // configuration's stays under refused.file because TOLVANE.CFG now holds the original.
    case UndoCause::kSavedMeanwhile:
      if (refused.file == names.accessList) {
        return {"- " + names.accessList + " was saved just as it was removed: the save is back."};
      }
      return {"- " + names.config + " was saved just as the original took its name.",
              "That save is kept as " + refused.file + "."};
  }
  // Without a default case a compiler can warn when a new cause is not handled here. An empty
  // result still leaves shownIfFails its line on the folder's state.
  return {};
}

// The lines of a failure of the system (or of memory) while --undo looked, or in its commit;
// `state` says what the folder holds.
std::vector<std::string> failureLines(const UpgradeError& error, std::string_view state) {
  std::vector<std::string> lines;
  switch (error.kind) {
    case ErrorKind::kBusy:
      lines = {"- Another copy of tollvane-upgrade is running in this folder.",
               "Let it finish, then run --undo again."};
      break;
    case ErrorKind::kNameClash:
      lines = {"- This folder holds " + std::string(error.what()) + ": keep only one."};
      break;
    case ErrorKind::kSharedData:
      lines = {"- A power cut has left two names on the data of one file.",
               error.file + ": " + error.what() + ".", "Check the disk (fsck) and run again."};
      break;
    default:
      // Memory and other general failures carry no file name, so the text stands alone: "- out of
      // memory."
      lines = {error.file.empty() ? "- " + std::string(error.what()) + "."
                                  : "- " + error.file + ": " + error.what() + "."};
      break;
  }
  lines.emplace_back(state);
  return lines;
}

// `work`, its failures shown with what `state` says the folder holds then: false then.
template <typename Work>
bool shownIfFails(Console& console, const Undo& undo, const std::function<std::string()>& state,
                  Work&& work) {
  // `state` is a function and not a text because it must be asked after `work` has failed, when
  // undo.files shows what was done before the failure. The bad_alloc handler has to come before
  // the one for std::exception, its base, or it would not be reached.
  try {
    work();
    return true;
  } catch (const UndoRefused& refused) {
    std::vector<std::string> lines = refusalLines(refused, undo);
    lines.push_back(state());
    showError(console, lines);
  } catch (const UpgradeError& error) {
    showError(console, failureLines(error, state()));
  } catch (const std::bad_alloc&) {
    showError(console,
              failureLines(UpgradeError(ErrorKind::kSystem, "", "out of memory"), state()));
  } catch (const std::exception& error) {
    showError(console, failureLines(UpgradeError(ErrorKind::kSystem, "", error.what()), state()));
  }
  return false;
}

// The state for steps that fail before TOLVANE.CFG is touched.
std::string nothingChanged() { return std::string(kNothingChanged); }

// What stays as it is, beside what --undo puts back.
std::vector<std::string> keptLines(const Undo& undo) {
  // Used both in the plan and after the commit, so its sentences are worded to be true at either
  // time.
  std::vector<std::string> lines;
  if (undo.files.list == ListFound::kOther) {
    lines.push_back(undo.names.accessList + " is not the one the upgrade wrote: it is kept.");
  }
  const std::vector<std::string>& earlier = undo.files.earlierBackups;
  // The range takes the first and last entries as they are ordered in the list: TOLVANE.O01 and
  // TOLVANE.O02 give "TOLVANE.O01 to TOLVANE.O02 (2 files)". With no earlier backup nothing is
  // said.
  if (earlier.size() == 1) {
    lines.push_back("The earlier backup " + earlier.front() + " stays as it is.");
  } else if (earlier.size() > 1) {
    lines.push_back("The earlier backups " + earlier.front() + " to " + earlier.back() + " (" +
                    std::to_string(earlier.size()) + " files) stay as they are.");
  }
  return lines;
}

// What --undo would do, said before it asks.
std::vector<std::string> planLines(const Undo& undo) {
  const UpgradeNames& names = undo.names;
  std::vector<std::string> lines;
  // runUndo places the question by the number of lines returned, so each entry must fill exactly
  // one row.
  switch (undo.files.config) {
    case ConfigFound::kUpgraded:
      lines = {names.config + " is what the upgrade made of " + names.oldConfig + ", as it was.",
               "It would be replaced by a copy of " + names.oldConfig + ", which stays as it is."};
      break;
    case ConfigFound::kAbsent:
      lines = {"There is no " + names.config + ": a copy of " + names.oldConfig +
               " would take its name."};
      break;
    case ConfigFound::kOriginal:
      // This comes up when an earlier undo stopped between its two steps: the configuration is
      // back, but the upgrade's list is still there to remove.
      lines = {names.config + " holds the bytes of " + names.oldConfig + " already."};
      break;
  }
  if (undo.files.list == ListFound::kUpgrades) {
    lines.push_back(names.accessList + ", which the upgrade wrote, would be removed.");
    lines.emplace_back("An access list the upgrade replaced was never kept: it cannot come back.");
  }
  for (const std::string& name : undo.files.leftovers) {
    lines.push_back(name + ", left by a run cut short, would be removed.");
  }
  for (std::string& line : keptLines(undo)) lines.push_back(std::move(line));
  return lines;
}

// Asks until Y or N answers, in either case; nullopt if the input ends first. Enter alone is no
// answer: nothing is undone unless asked for.
std::optional<bool> askToUndo(Console& console, int row) {
  // Only the single letters end the loop; "", "yes" and "yY" each bring the question back on the
  // same row.
  for (;;) {
    // Repeated every round, so that keys typed before the question shows do not answer it.
    // TranscriptConsole only notes the request and acts on it in flush(), just before the prompt
    // is sent.
    console.discardTypeahead();
    console.setColour(kPromptColour);
    console.moveTo(row, 1);
    console.writeText("Put the original TOLVANE.CFG back from TOLVANE.OLD? (Y/N): ");
    // Wipes what follows the prompt, such as a refused answer from the round before.
    console.clearToEnd();
    std::optional<std::string> answer = console.readLine();
    // Set back before the answer is examined, so every way out leaves the text colour on.
    console.setColour(kTextColour);
    if (!answer) return std::nullopt;
    if (*answer == "y" || *answer == "Y") return true;
    if (*answer == "n" || *answer == "N") return false;
  }
}

// The commit, each step with its progress line and what a failure in it leaves. False where it
// failed.
bool commitUndo(Console& console, Undo& undo) {
  // The list goes last, once TOLVANE.CFG is the original. A run stopped in between leaves the
  // original beside the upgrade's list, which the next --undo recognises and finishes.
  const UpgradeNames& names = undo.names;
  // Leftovers go first because the later steps use such temporary names themselves: the original
  // is renamed from UNDOCFG.$$$, and the list moves aside to UNDOLST.$$$.
  if (!shownIfFails(console, undo, nothingChanged,
                    [&undo] { removeLeftovers(*undo.folder, undo.files); })) {
    return false;
  }
  if (undo.files.config != ConfigFound::kOriginal) {
    showProgress(console, " - Putting " + names.config + " back from " + names.oldConfig);
    // Captures undo by reference to see what putOriginalBack recorded before it threw. While
    // config is not kOriginal, nothing has changed; kOriginal with a lateSave means the original
    // is in place and a save was kept; kOriginal alone means the name was taken but a later part
    // of the step failed.
    auto state = [&undo, &names] {
      if (undo.files.config != ConfigFound::kOriginal) return nothingChanged();
      if (!undo.files.lateSave.empty()) {
        return names.config + " is the original again: run --undo again to finish.";
      }
      return names.config + " is put back, unconfirmed: run --undo again to finish.";
    };
    // An ending signal waits until the note it leaves says what the folder holds.
    std::optional<platform::HoldSignals> held(std::in_place);
    bool done = shownIfFails(console, undo, state, [&undo] {
      putOriginalBack(*undo.folder, undo.names, undo.files, undo.disk->openFilesStayPut());
    });
    // Decided by the recorded state and not by `done`, since the step can fail after the original
    // has taken the name. It must come before held.reset(), or a waiting signal would leave the
    // old note.
    if (undo.files.config == ConfigFound::kOriginal) platform::noteOnSignal(kPutBackNote);
    // Released here so that signals are not held during the list's removal or the error return.
    held.reset();
    if (!done) return false;
  }
  if (undo.files.list == ListFound::kUpgrades) {
    showProgress(console, " - Removing the upgrade's " + names.accessList);
    // Fixed wording is enough: whether it was put back just now or found so, TOLVANE.CFG is the
    // original by this point.
    auto state = [&names] {
      return names.config + " is the original again: run --undo again to finish.";
    };
    if (!shownIfFails(console, undo, state, [&undo] {
          removeUpgradesList(*undo.folder, undo.names, undo.files, undo.disk->openFilesStayPut());
        })) {
      return false;
    }
  }
  return true;
}

void showUndone(Console& console, const Undo& undo, bool removedList) {
  const UpgradeNames& names = undo.names;
  console.writeLine("");
  console.writeLine("Undo complete! " + names.config + " is the original again, and " +
                    names.oldConfig + " is kept.");
  if (removedList) {
    console.writeLine("The " + names.accessList + " that the upgrade wrote is removed.");
  }
  for (const std::string& line : keptLines(undo)) console.writeLine(line);
}

// Locks the folder, finds its names and reads what --undo works on. False, the failure shown,
// where it will not act.
bool findTheFiles(Console& console, Undo& undo) {
  return shownIfFails(console, undo, nothingChanged, [&undo] {
    // The order is needed: the names are read from the opened folder, and the files are looked up
    // by those names. The same Folder then stays in `undo` for the commit.
    undo.folder = std::make_unique<platform::Folder>(*undo.disk);
    undo.names = findUpgradeNames(undo.folder->list());
    undo.files = findUndoFiles(*undo.folder, undo.names);
  });
}

}  // namespace

Outcome runUndo(Console& console, const RunOptions& options) {
  // Set before anything else, so a signal during the search or the question finds a true note.
  platform::noteOnSignal(kNothingChangedNote);
  showBanner(console, "Undo: the original put back", 26);
  console.moveTo(kFirstTextRow, 1);
  console.writeLine("This puts back the version 1.2 TOLVANE.CFG that the upgrade kept as");
  console.writeLine("TOLVANE.OLD, and removes the access.lst it wrote.");
  // The next free row, kept in step with the lines written: two lines from row 5 give 7, and the
  // blank line below makes it 8, or 9 in a dry run.
  int row = kFirstTextRow + 2;
  if (options.dryRun) {
    console.writeLine("Dry run: what --undo would do, changing nothing.");
    ++row;
  }
  console.writeLine("");
  ++row;

  Undo undo;
  undo.disk = options.disk;
  if (!findTheFiles(console, undo)) return Outcome::kFailed;
  // Nothing to do counts as completed, so repeating a finished undo succeeds.
  if (!undo.files.somethingToUndo()) {
    console.writeLine(undo.names.config + " holds the bytes of " + undo.names.oldConfig +
                      " already: there is nothing to undo.");
    for (const std::string& line : keptLines(undo)) console.writeLine(line);
    console.writeLine(kNothingChanged);
    return Outcome::kCompleted;
  }
  std::vector<std::string> plan = planLines(undo);
  for (const std::string& line : plan) console.writeLine(line);
  // Skips the plan and one blank line. A plan of four lines starting at row 8 fills rows 8 to 11,
  // row 12 stays empty and the question stands on row 13.
  row += static_cast<int>(plan.size()) + 1;
  if (options.dryRun) {
    console.writeLine(kNothingChanged);
    return Outcome::kCompleted;
  }
  console.writeLine("");
  std::optional<bool> answer = askToUndo(console, row);
  if (!answer) {
    console.writeLine("");  // the input ended with the cursor still on the prompt
    console.writeLine("No answer came: nothing has been changed.");
    return Outcome::kDeclined;
  }
  if (!*answer) return Outcome::kDeclined;
  // Noted before the commit, which works on undo.files; showUndone needs what was found at the
  // start.
  bool removesList = undo.files.list == ListFound::kUpgrades;
  if (!commitUndo(console, undo)) return Outcome::kFailed;
  showUndone(console, undo, removesList);
  return Outcome::kCompleted;
}

bool showUpgradeDone(Console& console, const platform::Folder* folder, const UpgradeNames& names,
                     const UpgradeError& failure, const RunOptions& options) {
  // All three must hold: an opened folder, a refusal, and the reader's wording at the start of its
  // text. Otherwise the caller still has the failure to show.
  if (!folder || failure.kind != ErrorKind::kRefused ||
      !std::string_view(failure.what()).starts_with(kAlreadyUpgraded)) {
    return false;
  }
  std::optional<UndoFiles> files;
  // Runs before anything is written, so returning false leaves the screen untouched.
  try {
    files = findOriginal(*folder, names);
  } catch (const std::exception&) {
    return false;  // no original to put back: the refusal says what it is
  }
  const LegacyConfig& original = files->original;
  console.writeLine("");
  console.setColour(kTextColour);
  // The reader's words, and on a line of their own the signs it found.
  std::string_view why = failure.what();
  // The text may have two parts split by a line break. Without one, `signs` is npos, and substr(0,
  // npos) below takes the whole text.
  std::size_t signs = why.find('\n');
  console.writeLine("The upgrade is done: " + names.config + " " +
                    std::string(why.substr(0, signs)));
  if (signs != std::string_view::npos) console.writeLine(std::string(why.substr(signs + 1)) + ".");
  console.writeLine(names.oldConfig + " holds the original: tollvane-upgrade --undo puts it back.");
  if (options.dryRun) {
    console.setColour(kHighlightColour);
    for (const std::string& line : itemNotes(original.items, original.itemsWithoutSevenFields, {},
                                             options.names, options.noteRows)) {
      console.writeLine(line);
    }
    console.setColour(kTextColour);
  }
  console.writeLine(kNothingChanged);
  return true;
}
