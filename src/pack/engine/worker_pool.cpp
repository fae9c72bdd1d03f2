// SPDX-License-Identifier: BSD-3-Clause
// worker_pool.cpp - the workers' loop, the pool's size within the thread
// bound, its start and its shutdown.
#include "pack/engine/worker_pool.h"

#include <algorithm>
#include <utility>

#include "pack/engine/thread_budget.h"

namespace l3pack {

int WorkerPool::busy_workers(int threads, int threads_per_task) {
  return std::max(1, bounded_threads(threads) / std::max(1, threads_per_task));
}

WorkerPool::WorkerPool(int threads, int threads_per_task, int waiting, PackError uncaught) : uncaught_(uncaught) {
  waiting_ = std::clamp(waiting, 0, MAX_THREADS - 1);
  busy_ = std::min(busy_workers(threads, threads_per_task), MAX_THREADS - waiting_);
  start_error_ = run_guarded(
      [&] {
        threads_.reserve(static_cast<size_t>(workers()));
        for (int t = 0; t < workers(); ++t)
          threads_.emplace_back([this, t] { work(static_cast<size_t>(t)); });
        return PackError::Ok;
      },
      uncaught);
}

WorkerPool::~WorkerPool() {
  stop();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(Task task, Outcome& outcome) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!stop_) queue_.push_back(Queued{std::move(task), &outcome});  // (first: it may throw)
    outcome = Outcome{};
    if (stop_) {
      outcome.done = outcome.dropped = true;
      outcome.result = uncaught_;
    }
  }
  cv_.notify_all();
}

void WorkerPool::stop() {
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
    for (Queued& q : queue_) {
      q.outcome->done = q.outcome->dropped = true;
      q.outcome->result = uncaught_;
    }
    dropped.swap(queue_);
  }
  cv_.notify_all();
  // (the dropped tasks are destroyed here, outside the lock)
}

PackError WorkerPool::wait(const Outcome& outcome) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [&] { return outcome.done; });
  return outcome.result;
}

void WorkerPool::work(size_t worker) {
  for (;;) {
    Queued q;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping (stop() empties the queue)
      q = std::move(queue_.front());
      queue_.pop_front();
    }
    const PackError e = run_guarded([&] { return q.task(worker); }, uncaught_);
    {
      std::lock_guard<std::mutex> lock(m_);
      q.outcome->result = e;
      q.outcome->done = true;
    }
    cv_.notify_all();
    // (q.task, and what it holds, goes here: after its outcome, which it
    // may hold itself)
  }
}

}  // namespace l3pack
