#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSlots = 4;
constexpr std::size_t kLongestName = 255;

// Plain static storage, so that the handler can reach it safely. A slot's first byte is written
// last: the handler sees either no name or the whole of it.
char gRemove[kSlots][kLongestName + 1];
std::atomic<SignalRestore> gRestore{nullptr};

// Only async-signal-safe calls here.
void onEndingSignal(int signal) {
  for (const char* name : gRemove) {
    if (name[0] != '\0') ::unlink(name);
  }
  if (SignalRestore restore = gRestore.load()) restore();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered, with its default action, as soon as this handler returns
}

}  // namespace

SignalGuard::SignalGuard() {
  // A closed output pipe must not kill the program in the middle of replacing a file.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
  for (int s : kEndingSignals) ::sigaction(s, &action, nullptr);
}

SignalGuard::~SignalGuard() {
  for (int s : kEndingSignals) ::signal(s, SIG_DFL);
}

RemoveOnSignal::RemoveOnSignal(std::string_view name) : slot_(-1) {
  if (name.empty() || name.size() > kLongestName) return;
  for (int i = 0; i < kSlots; ++i) {
    if (gRemove[i][0] != '\0') continue;
    std::memcpy(gRemove[i] + 1, name.data() + 1, name.size() - 1);
    gRemove[i][name.size()] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gRemove[i][0] = name[0];
    slot_ = i;
    return;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  if (slot_ >= 0) gRemove[slot_][0] = '\0';
}

void restoreOnSignal(SignalRestore restore) { gRestore.store(restore); }

}  // namespace platform
