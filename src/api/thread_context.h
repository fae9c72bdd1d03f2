// thread_context.h - each thread's own context, for the in-memory runs and
// for tests and tools that drive single routines on `cs` directly.
#pragma once

#include "l3split.h"

// This thread's context: made on first use, freed when the thread ends.
// Null only when memory is short.
l3_ctx* thread_context();

// Points `cs` at the state of this thread's context unless it already
// points at a state.
void ensure_thread_state();
