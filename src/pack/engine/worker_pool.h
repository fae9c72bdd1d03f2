// SPDX-License-Identifier: BSD-3-Clause
// worker_pool.h - the engine's threads: a fixed set of workers that run
// tasks in the order they are given, within the run's thread bound. The
// parts' coders (parallel_compressor), the parts' reader and decoders
// (parallel_decompressor) and the streaming contexts' job (stream_worker)
// all run on it.
//
// How it is called:
// - Size. The pool is sized from the run's thread bound, not by its
//   callers: `threads` busy threads (bounded_threads: 1 to MAX_THREADS)
//   give threads / threads_per_task workers, at least one (a verified part
//   keeps two threads busy, its coder and its lockstep verifier), plus
//   `waiting` workers for tasks that mostly wait (the parts' reader) and
//   are not counted as busy; never more than MAX_THREADS in all.
// - Threads. The owner (the thread that made the pool) and the pool's own
//   tasks may call submit(), stop(), wait() and take a Lock; none of them
//   after the destructor began. A task may submit more tasks (the parts'
//   reader does) but not wait for them: every worker could be so waiting.
//   Only the owner destroys the pool.
// - Order. Tasks start in the order they were submitted, each on one
//   worker, and get that worker's index (0 to workers() - 1), so that what
//   a worker keeps from one task to the next (the model's tables) lives in
//   an array of the owner's. Results come back in each task's Outcome (the
//   owner's, alive until the task is done or the pool gone), set under the
//   pool's lock when the task returns; an owner that wants them in order
//   waits for the outcomes in the order it submitted the tasks.
// - Failure. Every task runs through run_guarded: an exception leaving it
//   is its result (std::bad_alloc and a thread the system would not start
//   as OutOfMemory, anything else the pool's `uncaught`); nothing escapes a
//   worker. A worker that cannot be started ends the start: start_error()
//   says why (OutOfMemory, or `uncaught`), the workers already running end
//   with the pool, and the owner gives up the run. submit() may throw
//   std::bad_alloc on the thread that calls it, before anything changed.
// - Shutdown. stop() (and the destructor, which then joins every worker)
//   drops the tasks not yet started: their outcomes are done with result
//   `uncaught` and dropped set, their tasks destroyed unrun. Tasks running
//   see stopping() and must return in bounded time (a reader's or a
//   decoder's wait includes stopping()); the destructor waits for them.
// - Shared state. The pool's one lock and one condition guard the state the
//   owner shares with its tasks (queues of parts, rings of bytes): a Lock
//   holds the lock, waits on the condition and wakes every waiter; a task
//   ending wakes them too. Outcomes and stopping() are read under it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/archive/pack_error.h"

namespace l3pack {

class WorkerPool {
 public:
  using Task = std::function<PackError(size_t worker)>;

  // A task's result (read under the pool's lock).
  struct Outcome {
    bool done = false;
    bool dropped = false;  // stopped before it started: result is `uncaught`
    PackError result = PackError::Ok;
  };

  // The busy workers a pool has for `threads` threads whose tasks keep
  // `threads_per_task` busy each (see "Size" above).
  static int busy_workers(int threads, int threads_per_task);

  WorkerPool(int threads, int threads_per_task, int waiting, PackError uncaught);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  PackError start_error() const { return start_error_; }
  // Workers the pool has: busy ones, and with them the waiting ones.
  int busy() const { return busy_; }
  int workers() const { return busy_ + waiting_; }

  // Queues `task`; `outcome` is set when it has run (or was dropped).
  void submit(Task task, Outcome& outcome);
  // No more tasks start; those queued are dropped. Wakes every waiter.
  void stop();
  // Waits until `outcome` is done (a dropped task's at once); its result.
  PackError wait(const Outcome& outcome);

  // The pool's lock held, for state shared between the owner and its
  // tasks.
  class Lock {
   public:
    explicit Lock(WorkerPool& pool) : pool_(pool), lock_(pool.m_) {}
    // Waits (the lock given up meanwhile) until ready() holds.
    template <class Ready>
    void wait(Ready ready) {
      pool_.cv_.wait(lock_, ready);
    }
    // Wakes every waiter (once the lock is given up).
    void notify() { pool_.cv_.notify_all(); }
    bool stopping() const { return pool_.stop_; }
    void unlock() { lock_.unlock(); }

   private:
    WorkerPool& pool_;
    std::unique_lock<std::mutex> lock_;
  };

 private:
  struct Queued {
    Task task;
    Outcome* outcome;
  };
  void work(size_t worker);
  void drop_queued(std::unique_lock<std::mutex>& lock);

  const PackError uncaught_;
  int busy_ = 0, waiting_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  bool stop_ = false;
  PackError start_error_ = PackError::Ok;
  std::vector<std::thread> threads_;
};

}  // namespace l3pack
