// SPDX-License-Identifier: BSD-3-Clause
// thread_context.cpp - the per-thread context behind the in-memory runs.
#include "devkit/thread_context.h"

#include <memory>

namespace {

struct FreeContext {
  void operator()(l3_ctx* ctx) const { l3_free(ctx); }
};

}  // namespace

l3_ctx* thread_context() {
  thread_local std::unique_ptr<l3_ctx, FreeContext> ctx(l3_create());
  return ctx.get();
}
