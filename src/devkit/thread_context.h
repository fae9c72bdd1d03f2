// SPDX-License-Identifier: BSD-3-Clause
// thread_context.h - each thread's own context, for the in-memory runs
// (development kit only).
#pragma once

#include "l3split.h"

// This thread's context: made on first use, freed when the thread ends.
// Null only when memory is short.
l3_ctx* thread_context();
