// SPDX-License-Identifier: BSD-3-Clause
// interrupt_cleanup.h - on SIGINT, SIGTERM or SIGHUP, removes the temporary
// output file of every job in flight, then ends the process by the same
// signal (its default action), as xz does. The handler only reads a
// fixed table and calls unlink(), both safe in a signal handler.
#pragma once

#include <signal.h>

namespace l3pack {

// Most temporary files in flight at once: the command line runs at most
// this many files at a time.
constexpr int MAX_TEMP_FILES = 256;

// Installs the handlers; a signal ignored when the program started (nohup)
// stays ignored.
void install_interrupt_cleanup();

// Blocks the three signals in the calling thread for its lifetime. Threads
// created meanwhile inherit the block, so only the main thread ever runs the
// handler; around the creation of a temporary file it keeps the handler
// from running between creation and registration.
class InterruptBlock {
 public:
  InterruptBlock();
  ~InterruptBlock();
  InterruptBlock(const InterruptBlock&) = delete;
  InterruptBlock& operator=(const InterruptBlock&) = delete;

 private:
  sigset_t old_;
};

// Registers a temporary file for removal by the handler: its slot, or -1
// when the table is full or the path too long (the file is then not
// removed on a signal). After registering, a caller must check
// interrupted(): a signal may already be on its way out.
int register_temp_file(const char* path);
// The file was renamed or removed: the handler leaves it alone.
void unregister_temp_file(int slot);
// A handled signal is ending the process.
bool interrupted();

}  // namespace l3pack
