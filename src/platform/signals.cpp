// What the POSIX and Windows forms of the signal handling share: the files to remove and the
// routine that puts the terminal back.
#include "platform/signals.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

// Plain static storage, so that a handler can reach it safely. A slot's first byte is written
// last: the handler sees either no name or the whole of it.
char gRemove[RemoveOnSignal::kRemoveSlots][RemoveOnSignal::kLongestRemovedName + 1];
// The same for the file a slot's name must hold: its flag is set once the identity is whole.
signal_core::FileIdentity gRemoveOnly[RemoveOnSignal::kRemoveSlots];
volatile std::sig_atomic_t gRemoveOnlyGiven[RemoveOnSignal::kRemoveSlots];
std::atomic<SignalRestore> gRestore{nullptr};
std::atomic<const char*> gNote{nullptr};

}  // namespace

RemoveOnSignal::RemoveOnSignal(std::string_view name) : slot_(-1) {
  if (name.empty() || name.size() > kLongestRemovedName) {
    throw std::length_error("a name to remove on a signal must have 1 to 255 bytes");
  }
  for (int i = 0; i < kRemoveSlots; ++i) {
    if (gRemove[i][0] != '\0') continue;
    std::memcpy(gRemove[i] + 1, name.data() + 1, name.size() - 1);
    gRemove[i][name.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gRemove[i][0] = name[0];
    slot_ = i;
    return;
  }
  throw std::length_error("too many files to remove on a signal");
}

RemoveOnSignal::~RemoveOnSignal() {
  assert(slot_ >= 0 && slot_ < kRemoveSlots && gRemove[slot_][0] != '\0');
  gRemove[slot_][0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRemoveOnlyGiven[slot_] = 0;
}

void RemoveOnSignal::onlyWhileItIs(std::uint64_t volume, std::uint64_t id) {
  gRemoveOnlyGiven[slot_] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRemoveOnly[slot_] = {volume, id};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gRemoveOnlyGiven[slot_] = 1;
}

void restoreOnSignal(SignalRestore restore) { gRestore.store(restore); }

void noteOnSignal(const char* note) { gNote.store(note); }

void signal_core::runCleanups() {
  for (int i = 0; i < RemoveOnSignal::kRemoveSlots; ++i) {
    if (gRemove[i][0] != '\0')
      removeNow(gRemove[i], gRemoveOnlyGiven[i] ? &gRemoveOnly[i] : nullptr);
  }
  if (SignalRestore restore = gRestore.load()) restore(gNote.load());
}

}  // namespace platform
