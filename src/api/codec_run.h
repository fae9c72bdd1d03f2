// SPDX-License-Identifier: BSD-3-Clause
// codec_run.h - setting up the run state of a mode, shared by every way of
// driving a run (callbacks, buffers) and by tests that drive single
// routines.
#pragma once

#include "api/context.h"

enum class Mode { Encode, Decode };

// Sets every field of `s` to its initial value for the mode (the worker's
// stack aside), after abandoning a worker still parked there. `s` must have
// been reset before, or hold request == REQ_FINISHED and no worker fiber (a
// state in zeroed memory does). `state_zero` says that every byte of `s`
// below the worker's stack is already zero (a context fresh from
// l3_create): the zeroing pass is then left out, which would write some
// 300 KiB and make every page of them resident, however short the run.
void reset_codec_state(CodecState& s, Mode mode, bool state_zero = false);

// Starts a fresh run of `mode` on ctx: abandons any run in progress, resets
// the state (without the zeroing pass on the first run of a context that
// l3_create allocated).
void start_run(l3_ctx* ctx, Mode mode, RunKind kind);
