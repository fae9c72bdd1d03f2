// SPDX-License-Identifier: BSD-3-Clause
// worker.h - the resumable worker: a routine that parks whenever it needs
// the driver to move a block, and continues with all its locals intact.
//
// Contract:
//  1. The first resume_worker(s, body) after `s.request` was set to 0 starts
//     body(s).
//  2. resume_worker returns when the worker calls yield_to_driver, with the
//     code the worker passed.
//  3. A later resume_worker continues the worker right after its last
//     yield_to_driver; locals keep their values and their addresses.
//  4. The worker reads driver-maintained fields (cursors, ends, end flags)
//     from its state after each yield and keeps no copies across one.
//  5. The body's last act is yield_to_driver(s, REQ_FINISHED); it is never
//     resumed after that.
//  6. One thread at a time drives a state, but any thread may: the worker
//     reaches its state only through the reference it was started with, held
//     in its own frames, so nothing it keeps across a yield belongs to the
//     thread that started it.
// The worker runs on its own stack in `s.worker_stack`, switched to with a
// user-level context switch.
#pragma once

#include <cstdint>

struct CodecState;

using WorkerBody = void (*)(CodecState& s);

int32_t resume_worker(CodecState& s, WorkerBody body);
int32_t yield_to_driver(CodecState& s, int32_t code);

// Abandons a parked worker: the next resume_worker starts a fresh body.
// Harmless when the worker has finished or never started.
void discard_worker(CodecState& s);
