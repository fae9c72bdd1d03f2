// worker.cpp - user-level context switch between the driver and the worker.
//
// The worker's stack is `cs->worker_stack` of the run being served. Under AddressSanitizer
// each switch is announced with the fiber-switch hooks so that the sanitizer
// knows which stack is live.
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

thread_local CodecState* cs = nullptr;

namespace {

void worker_entry() {
  // First arrival on the worker stack: learn the driver's stack bounds so
  // that yields can announce the way back.
  L3_FIBER_FINISH(nullptr, &cs->driver_stack_bottom, &cs->driver_stack_size);
  cs->worker_body();
  // A body never returns; should one do so, report it as finished.
  yield_to_driver(REQ_FINISHED);
}

}  // namespace

int32_t resume_worker(WorkerBody body) {
  if (cs->request == REQ_FINISHED) {
    getcontext(&cs->worker_context);
    cs->worker_context.uc_stack.ss_sp = cs->worker_stack;
    cs->worker_context.uc_stack.ss_size = sizeof cs->worker_stack;
    cs->worker_context.uc_link = nullptr;
    cs->worker_body = body;
    makecontext(&cs->worker_context, worker_entry, 0);
  }
  L3_FIBER_START(&cs->driver_fake_stack, cs->worker_stack, sizeof cs->worker_stack);
  swapcontext(&cs->driver_context, &cs->worker_context);
  L3_FIBER_FINISH(cs->driver_fake_stack, nullptr, nullptr);
  return cs->request;
}

int32_t yield_to_driver(int32_t code) {
  cs->request = code;
  // A finished worker is never resumed, so its fake-stack frames are dropped.
  void* worker_fake_stack = nullptr;
  L3_FIBER_START(code == REQ_FINISHED ? nullptr : &worker_fake_stack,
                 cs->driver_stack_bottom, cs->driver_stack_size);
  swapcontext(&cs->worker_context, &cs->driver_context);
  L3_FIBER_FINISH(worker_fake_stack, nullptr, nullptr);
  return 1;
}
