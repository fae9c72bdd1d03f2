// codec_run.h - setting up the run state of a mode, shared by every way of
// driving a run (callbacks, buffers) and by tests that drive single
// routines.
#pragma once

enum class Mode { Encode, Decode };

// Sets every field of the state `cs` points at to its initial value for the
// mode (the worker's stack aside), after abandoning a worker still parked
// there, and builds the code tables if no run of the process has yet.
void reset_codec_state(Mode mode);

// Points `cs` at this thread's own default state (the state of the
// thread's in-memory context, see memory_streams.h) unless it already
// points at one. reset_codec_state does this itself.
void ensure_thread_state();
