// SPDX-License-Identifier: BSD-3-Clause
// worker.cpp - user-level context switch between the driver and the worker.
//
// The worker's stack is `s.worker_stack` of the state it serves, and the
// state's address travels into the worker's first frame as its argument. Under
// AddressSanitizer each switch is announced with the fiber-switch hooks so
// that the sanitizer knows which stack is live; under ThreadSanitizer the
// worker is a fiber of its own, switched to and from explicitly, so that
// the sanitizer keeps one shadow stack and one clock per flow of control.
#include "core/worker.h"

#include <cstdint>

#include "core/codec_state.h"

#if defined(L3_SANITIZE)
#include <sanitizer/common_interface_defs.h>
#define L3_FIBER_START(save, bottom, size) __sanitizer_start_switch_fiber(save, bottom, size)
#define L3_FIBER_FINISH(save, bottom, size) __sanitizer_finish_switch_fiber(save, bottom, size)
#else
#define L3_FIBER_START(save, bottom, size) ((void)(save), (void)(bottom), (void)(size))
#define L3_FIBER_FINISH(save, bottom, size) ((void)(save), (void)(bottom), (void)(size))
#endif

#if defined(__SANITIZE_THREAD__)
#define L3_TSAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define L3_TSAN_FIBERS 1
#endif
#endif

#if defined(L3_TSAN_FIBERS)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The worker's first frame. makecontext passes only int arguments, so the
// state's address arrives split into two 32-bit halves.
void worker_entry(unsigned lo, unsigned hi) {
  CodecState& s = *reinterpret_cast<CodecState*>(static_cast<uintptr_t>(hi) << 32 | lo);
  // First arrival on the worker stack: learn the driver's stack bounds so
  // that yields can announce the way back.
  L3_FIBER_FINISH(nullptr, &s.driver_stack_bottom, &s.driver_stack_size);
  s.worker_body(s);
  // A body never returns; should one do so, report it as finished.
  yield_to_driver(s, REQ_FINISHED);
}

// Drops the sanitizer fiber of a worker that will not be resumed again.
void release_worker_fiber(CodecState& s) {
#if defined(L3_TSAN_FIBERS)
  if (s.worker_fiber) __tsan_destroy_fiber(s.worker_fiber);
#endif
  s.worker_fiber = nullptr;
}

}  // namespace

int32_t resume_worker(CodecState& s, WorkerBody body) {
  if (s.request == REQ_FINISHED) {
    release_worker_fiber(s);  // a worker abandoned without discard_worker
    getcontext(&s.worker_context);
    s.worker_context.uc_stack.ss_sp = s.worker_stack;
    s.worker_context.uc_stack.ss_size = sizeof s.worker_stack;
    s.worker_context.uc_link = nullptr;
    s.worker_body = body;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&s);
    makecontext(&s.worker_context, reinterpret_cast<void (*)()>(worker_entry), 2,
                static_cast<unsigned>(at & 0xFFFFFFFFu), static_cast<unsigned>(uint64_t{at} >> 32));
#if defined(L3_TSAN_FIBERS)
    s.worker_fiber = __tsan_create_fiber(0);
#endif
  }
#if defined(L3_TSAN_FIBERS)
  s.driver_fiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(s.worker_fiber, 0);
#endif
  L3_FIBER_START(&s.driver_fake_stack, s.worker_stack, sizeof s.worker_stack);
  swapcontext(&s.driver_context, &s.worker_context);
  L3_FIBER_FINISH(s.driver_fake_stack, nullptr, nullptr);
  if (s.request == REQ_FINISHED) release_worker_fiber(s);
  return s.request;
}

int32_t yield_to_driver(CodecState& s, int32_t code) {
  s.request = code;
  // A finished worker is never resumed, so its fake-stack frames are dropped.
  void* worker_fake_stack = nullptr;
  L3_FIBER_START(code == REQ_FINISHED ? nullptr : &worker_fake_stack,
                 s.driver_stack_bottom, s.driver_stack_size);
#if defined(L3_TSAN_FIBERS)
  __tsan_switch_to_fiber(s.driver_fiber, 0);
#endif
  swapcontext(&s.worker_context, &s.driver_context);
  // Resumed, perhaps by a driver on another thread: its stack is the way
  // back next time.
  L3_FIBER_FINISH(worker_fake_stack, &s.driver_stack_bottom, &s.driver_stack_size);
  return 1;
}

void discard_worker(CodecState& s) {
  s.request = REQ_FINISHED;
  release_worker_fiber(s);
}
