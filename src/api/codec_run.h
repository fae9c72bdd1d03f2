// codec_run.h - setting up the run state of a mode, shared by every way of
// driving a run (callbacks, buffers) and by tests that drive single
// routines.
#pragma once

enum class Mode { Encode, Decode };

// Sets every field of the state `cs` points at (which must be set, see
// thread_context.h for tests) to its initial value for the mode (the
// worker's stack aside), after abandoning a worker still parked there, and
// builds the code tables if no run of the process has yet.
void reset_codec_state(Mode mode);
