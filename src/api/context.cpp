// SPDX-License-Identifier: BSD-3-Clause
// context.cpp - context lifetime (heap or caller memory) and the version.
#include "api/context.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "core/worker.h"

namespace {

static_assert(alignof(l3_ctx_s) <= L3_CTX_ALIGNMENT, "contexts are placed at this alignment");
// Placing a context writes no byte of its run state but the ones set below,
// so a context in zeroed memory keeps a run state of zero bytes.
static_assert(std::is_trivially_default_constructible_v<CodecState>);

// Bookkeeping of a context that has never run. The run state proper is set
// by start_run; only the worker fields that a reset inspects must hold
// their values before it. `zeroed`: every byte of `mem` is zero.
l3_ctx* place_context(void* mem, void* allocation, bool zeroed) {
  l3_ctx* ctx = ::new (mem) l3_ctx_s;  // default-initialized: no page is written but these
  ctx->state.request = REQ_FINISHED;
  ctx->state.worker_fiber = nullptr;
  ctx->kind = RunKind::None;
  ctx->pending = NOT_STARTED;
  ctx->result = RUNNING;
  ctx->allocation = allocation;
  ctx->state_zero = zeroed;
  return ctx;
}

}  // namespace

extern "C" {

unsigned l3_version_number(void) { return L3_VERSION_NUMBER; }
const char* l3_version_string(void) { return L3_VERSION_STRING; }

size_t l3_ctx_size(void) { return sizeof(l3_ctx_s); }

l3_ctx* l3_init_static(void* mem, size_t size) {
  if (!mem || size < sizeof(l3_ctx_s) || reinterpret_cast<uintptr_t>(mem) % L3_CTX_ALIGNMENT != 0)
    return nullptr;
  return place_context(mem, nullptr, false);
}

l3_ctx* l3_create(void) {
  // calloc maps a fresh zero region for a block this large: pages become
  // resident only as a run touches them.
  void* raw = std::calloc(1, sizeof(l3_ctx_s) + L3_CTX_ALIGNMENT);
  if (!raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + L3_CTX_ALIGNMENT - 1) &
                       ~static_cast<uintptr_t>(L3_CTX_ALIGNMENT - 1);
  return place_context(reinterpret_cast<void*>(at), raw, true);
}

void l3_free(l3_ctx* ctx) {
  if (!ctx) return;
  // Drops the sanitizer fiber of a worker still parked in the context.
  discard_worker(ctx->state);
  void* allocation = ctx->allocation;
  ctx->~l3_ctx_s();
  std::free(allocation);
}

}  // extern "C"
