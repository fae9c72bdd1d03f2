// codec_run.h - setting up the run state of a mode, shared by every way of
// driving a run (callbacks, buffers) and by tests that drive single
// routines.
#pragma once

#include "api/context.h"

enum class Mode { Encode, Decode };

// Sets every field of the state `cs` points at to its initial value for the
// mode (the worker's stack aside), after abandoning a worker still parked
// there, and builds the code tables if no run of the process has yet. With
// `cs` unset, the state of this thread's own context is taken
// (ensure_thread_state): code that drives the worker itself needs no
// context of its own.
void reset_codec_state(Mode mode);

// Starts a fresh run of `mode` on the context the calling thread serves
// (ServeRun): abandons any run in progress, resets the state.
void start_run(l3_ctx* ctx, Mode mode, RunKind kind);
