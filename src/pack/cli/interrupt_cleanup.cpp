// SPDX-License-Identifier: BSD-3-Clause
// interrupt_cleanup.cpp - the table of temporary files in flight and the
// signal handler that removes them.
#include "pack/cli/interrupt_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace l3pack {

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// A slot's path is written only while the slot is free; `used` is set once
// the path is complete and cleared before the slot is reused, so the
// handler reads only whole paths. Lock-free atomics are safe in a handler.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
// Constant-initialised: the table (1 MiB) stays untouched zero pages until a
// slot is used, instead of being written by a start-up constructor.
constinit Slot slots[MAX_TEMP_FILES];
std::mutex slots_mutex;  // between registering threads; never taken by the handler
std::atomic<bool> closing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t handled_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : SIGNALS) sigaddset(&s, sig);
  return s;
}

extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  closing.store(true);
  for (Slot& s : slots)
    if (s.used.load()) unlink(s.path);
  // Ends the process with the signal's own status once the handler returns
  // (the signal is blocked while it runs).
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

}  // namespace

void install_interrupt_cleanup() {
  for (int sig : SIGNALS) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_mask = handled_set();  // one handler at a time
    sigaction(sig, &sa, nullptr);
  }
}

InterruptBlock::InterruptBlock() {
  const sigset_t s = handled_set();
  pthread_sigmask(SIG_BLOCK, &s, &old_);
}

InterruptBlock::~InterruptBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int register_temp_file(const char* path) {
  const size_t n = std::strlen(path);
  if (n >= PATH_MAX) return -1;
  std::lock_guard<std::mutex> lock(slots_mutex);
  for (int i = 0; i < MAX_TEMP_FILES; ++i) {
    if (slots[i].used.load()) continue;
    std::memcpy(slots[i].path, path, n + 1);
    slots[i].used.store(true);
    return i;
  }
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(slots_mutex);
  slots[slot].used.store(false);
}

bool interrupted() { return closing.load(); }

}  // namespace l3pack
