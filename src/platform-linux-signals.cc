// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The pending list the signal handler reads, and the handler itself: every
// signal that would end the process removes every temporary file still
// pending.
#include <signal.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform_new_file.h"
#include "platform_linux.h"

namespace fs = std::filesystem;

namespace {

// The temporary files that may exist, for the signal handler: each slot
// holds nullptr or a name of our own allocation, relative to the open folder
// in the slot beside it, that stays unchanged until the slot is cleared; the
// name is freed only after that. The folder is set before the name and the
// name cleared first, so the handler never pairs a name with another
// folder. At worst the handler removes a name that no longer exists, or a
// file that a run killed outright left under this process's name.
std::atomic<int> gPendingFolder[kMaxPendingReplacements];
std::atomic<const char*> gPending[kMaxPendingReplacements];
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler must read the names without a lock");

// The free slots, so that taking one costs no search: a stack, filled on
// first use, that only the thread setting and clearing names touches; the
// handler never reads it.
int gFreeSlots[kMaxPendingReplacements];
int gFreeCount = -1;

void removeEveryPending() {
  for (std::size_t i = 0; i < kMaxPendingReplacements; ++i)
    if (const char* temporary = gPending[i].load()) unlinkat(gPendingFolder[i].load(), temporary, 0);
}

void handleEndingSignals();

extern "C" void removePendingAndRaise(int signal) {
  removeEveryPending();
  // The signal stays blocked until the handler returns; then it ends the
  // process with the default action, as if no handler had been there.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int takePendingSlot(std::intptr_t folder, const fs::path& name, int& slot) {
  if (gFreeCount < 0) {
    handleEndingSignals();
    // Lowest first.
    for (int i = 0; i < static_cast<int>(kMaxPendingReplacements); ++i)
      gFreeSlots[i] = static_cast<int>(kMaxPendingReplacements) - 1 - i;
    gFreeCount = static_cast<int>(kMaxPendingReplacements);
  }
  if (gFreeCount == 0) return EMFILE;
  const std::string& text = name.native();
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  const int i = gFreeSlots[--gFreeCount];
  gPendingFolder[i].store(static_cast<int>(folder));
  gPending[i].store(copy);
  slot = i;
  return 0;
}

void releasePendingSlot(int& slot) {
  if (slot < 0) return;
  const char* name = gPending[slot].load();
  // Not released twice (removePendingFiles releases every slot).
  if (name != nullptr) {
    gPending[slot].store(nullptr);
    delete[] name;
    gFreeSlots[gFreeCount++] = slot;
  }
  slot = -1;
}

void withSignalsBlocked(const std::function<void()>& start) {
  sigset_t every, before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  start();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void removePendingFiles() {
  removeEveryPending();
  for (int slot = 0; slot < static_cast<int>(kMaxPendingReplacements); ++slot) {
    int taken = slot;
    releasePendingSlot(taken);
  }
}

namespace {

// Sets the handler for every signal whose default action ends the process
// (SIGKILL cannot be caught; those that stop it or are ignored by default
// need nothing), once, before the first file is put on the list: a run
// that makes none needs no handler. One call a signal: one that was
// ignored when the program started is given its old action back, every
// signal held off meanwhile, so that one that comes then is ignored as
// before. Nothing here allocates: it runs before memory that runs out is
// handled.
void handleEndingSignals() {
  static bool handled = false;
  if (handled) return;
  handled = true;
  static constexpr int kEnding[] = {
      SIGHUP,
      SIGINT,
      SIGQUIT,
      SIGILL,
      SIGTRAP,
      SIGABRT,
      SIGBUS,
      SIGFPE,
      SIGUSR1,
      SIGSEGV,
      SIGUSR2,
      SIGALRM,
      SIGTERM,
      SIGXCPU,
      SIGVTALRM,
      SIGPROF,
      SIGPOLL,
      SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  struct sigaction action {};
  action.sa_handler = removePendingAndRaise;
  // Every other signal waits while the handler removes the files.
  sigfillset(&action.sa_mask);
  sigset_t every, held;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &held);
  const int named = static_cast<int>(sizeof kEnding / sizeof kEnding[0]);
  for (int i = 0, real = SIGRTMIN; i < named || real <= SIGRTMAX; ++i) {
    const int signal = i < named ? kEnding[i] : real++;
    struct sigaction before {};
    if (sigaction(signal, &action, &before) == 0 && before.sa_handler == SIG_IGN) sigaction(signal, &before, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &held, nullptr);
}

}  // namespace

void installInterruptCleanup() {
  // A standard stream closed at the start would be the first descriptor a
  // file of ours gets, and the report would be written into a node file.
  // /dev/null opened for reading keeps its place, and writes to it fail.
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free descriptor is taken, and those below are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
  // The signals that end the process are handled from the first pending
  // file on (handleEndingSignals). A size limit and a reader that went
  // away make writes fail; cfgfan reports them and goes on.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}
