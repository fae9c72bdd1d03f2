// worker.cpp - user-level context switch between the driver and the worker.
//
// The worker's stack is `cs->worker_stack` of the run being served. Under
// AddressSanitizer each switch is announced with the fiber-switch hooks so
// that the sanitizer knows which stack is live; under ThreadSanitizer the
// worker is a fiber of its own, switched to and from explicitly, so that
// the sanitizer keeps one shadow stack and one clock per flow of control.
#include "core/worker.h"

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

thread_local constinit CodecState* cs L3_TLS_MODEL = nullptr;

namespace {

void worker_entry() {
  // First arrival on the worker stack: learn the driver's stack bounds so
  // that yields can announce the way back.
  L3_FIBER_FINISH(nullptr, &cs->driver_stack_bottom, &cs->driver_stack_size);
  cs->worker_body();
  // A body never returns; should one do so, report it as finished.
  yield_to_driver(REQ_FINISHED);
}

// Drops the sanitizer fiber of a worker that will not be resumed again.
void release_worker_fiber() {
#if defined(L3_TSAN_FIBERS)
  if (cs->worker_fiber) __tsan_destroy_fiber(cs->worker_fiber);
#endif
  cs->worker_fiber = nullptr;
}

}  // namespace

int32_t resume_worker(WorkerBody body) {
  if (cs->request == REQ_FINISHED) {
    release_worker_fiber();  // a worker abandoned without discard_worker
    getcontext(&cs->worker_context);
    cs->worker_context.uc_stack.ss_sp = cs->worker_stack;
    cs->worker_context.uc_stack.ss_size = sizeof cs->worker_stack;
    cs->worker_context.uc_link = nullptr;
    cs->worker_body = body;
    makecontext(&cs->worker_context, worker_entry, 0);
#if defined(L3_TSAN_FIBERS)
    cs->worker_fiber = __tsan_create_fiber(0);
#endif
  }
#if defined(L3_TSAN_FIBERS)
  cs->driver_fiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(cs->worker_fiber, 0);
#endif
  L3_FIBER_START(&cs->driver_fake_stack, cs->worker_stack, sizeof cs->worker_stack);
  swapcontext(&cs->driver_context, &cs->worker_context);
  L3_FIBER_FINISH(cs->driver_fake_stack, nullptr, nullptr);
  if (cs->request == REQ_FINISHED) release_worker_fiber();
  return cs->request;
}

int32_t yield_to_driver(int32_t code) {
  cs->request = code;
  // A finished worker is never resumed, so its fake-stack frames are dropped.
  void* worker_fake_stack = nullptr;
  L3_FIBER_START(code == REQ_FINISHED ? nullptr : &worker_fake_stack,
                 cs->driver_stack_bottom, cs->driver_stack_size);
#if defined(L3_TSAN_FIBERS)
  __tsan_switch_to_fiber(cs->driver_fiber, 0);
#endif
  swapcontext(&cs->worker_context, &cs->driver_context);
  L3_FIBER_FINISH(worker_fake_stack, nullptr, nullptr);
  return 1;
}

void discard_worker() {
  cs->request = REQ_FINISHED;
  release_worker_fiber();
}
