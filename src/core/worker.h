// worker.h - the resumable worker: a routine that parks whenever it needs
// the driver to move a block, and continues with all its locals intact.
//
// Contract:
//  1. The first resume_worker after `request` was set to 0 starts body().
//  2. resume_worker returns when the worker calls yield_to_driver, with the
//     code the worker passed.
//  3. A later resume_worker continues the worker right after its last
//     yield_to_driver; locals keep their values and their addresses.
//  4. The worker reads driver-maintained fields (cursors, ends, end flags)
//     from `cs` after each yield and keeps no copies across one.
//  5. The body's last act is yield_to_driver(REQ_FINISHED); it is never
//     resumed after that.
//  6. A parked worker is resumed only on the thread that started it: the
//     compiled worker may keep the address of the thread-local `cs` across
//     a yield (the public interface refuses to resume on another thread).
// The worker runs on its own stack in `cs`, switched to with a user-level
// context switch.
#pragma once

#include <cstdint>

using WorkerBody = void (*)();

int32_t resume_worker(WorkerBody body);
int32_t yield_to_driver(int32_t code);

// Abandons a parked worker: the next resume_worker starts a fresh body.
// Harmless when the worker has finished or never started.
void discard_worker();
