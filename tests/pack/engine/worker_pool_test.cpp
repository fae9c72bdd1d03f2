// SPDX-License-Identifier: BSD-3-Clause
// worker_pool_test.cpp - the engine's worker pool (also built with
// ThreadSanitizer): its size within the thread bound, every task run once
// and its result given back to the one who waits for it, in order; two
// tasks never sharing a worker's index at once; a task's failure or
// exception is its result and the worker goes on; and a pool destroyed
// with tasks queued and tasks waiting drops the queued ones unrun and ends
// without a hang.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pack/engine/thread_budget.h"
#include "pack/engine/worker_pool.h"

using namespace l3pack;

namespace {

// This process's threads.
int threads_now() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// A thread that was joined can be counted a moment longer. This process's
// threads once they are `n` or fewer (or after a few seconds), and once
// they have stayed the same for 10 ms.
int threads_back_to(int n) {
  for (int k = 0; k < 3000 && threads_now() > n; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return threads_now();
}
int threads_settled() {
  int n = threads_now();
  for (int k = 0; k < 300; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int m = threads_now();
    if (m == n) break;
    n = m;
  }
  return n;
}

// Runs `f` and fails the whole test program when it has not returned
// within a minute: a hang shows as that, not as a run that never ends.
void within_a_minute(const char* what, const std::function<void()>& f) {
  auto done = std::async(std::launch::async, f);
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "hung: %s\n", what);
    std::abort();
  }
  done.get();
}

// A few microseconds of work, more for some tasks than others, so that
// later tasks finish before earlier ones.
void busy_for(size_t k) { std::this_thread::sleep_for(std::chrono::microseconds((k * 7919) % 300)); }

}  // namespace

TEST(WorkerPool, IsSizedByTheThreadBound) {
  struct Case {
    int threads, per_task, waiting;
    int busy, workers;  // the pool's
    int busy_workers;   // WorkerPool::busy_workers(threads, per_task)
  };
  const Case cases[] = {
      {1, 1, 0, 1, 1, 1},
      {4, 1, 0, 4, 4, 4},
      {4, 2, 0, 2, 2, 2},
      {5, 2, 0, 2, 2, 2},
      {1, 2, 0, 1, 1, 1},
      {0, 1, 0, 1, 1, 1},
      {-3, 2, 0, 1, 1, 1},
      {3, 1, 1, 3, 4, 3},
      {1000, 1, 0, MAX_THREADS, MAX_THREADS, MAX_THREADS},
      {1000, 2, 0, MAX_THREADS / 2, MAX_THREADS / 2, MAX_THREADS / 2},
      // the waiting worker within the bound too
      {1000, 1, 1, MAX_THREADS - 1, MAX_THREADS, MAX_THREADS},
  };
  // A first thread started and ended, so that a helper thread a runtime
  // starts with the first one (ThreadSanitizer's) is not counted as the
  // pool's.
  std::thread([] {}).join();
  const int before = threads_settled();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.per_task) + " per task, " +
                 std::to_string(c.waiting) + " waiting");
    {
      WorkerPool pool(c.threads, c.per_task, c.waiting, PackError::EncoderError);
      ASSERT_EQ(pool.start_error(), PackError::Ok);
      EXPECT_EQ(pool.busy(), c.busy);
      EXPECT_EQ(pool.workers(), c.workers);
      EXPECT_EQ(WorkerPool::busy_workers(c.threads, c.per_task), c.busy_workers);
      EXPECT_EQ(threads_now() - before, c.workers) << "threads started";
    }
    ASSERT_EQ(threads_back_to(before), before) << "threads left behind by the pool";
  }
}

// Tasks submitted by the owner and by a task (as the parts' reader does),
// on one worker and on several: each runs once, with a worker index no
// other running task has, and the owner gets each result by waiting in
// order; on one worker they also start in the order given.
TEST(WorkerPool, EveryTaskRunsOnceAndItsResultComesBackInOrder) {
  constexpr size_t TASKS = 300;
  // Results that differ from task to task, so that a result given to the
  // wrong waiter shows.
  const PackError kinds[] = {PackError::Ok, PackError::ReadError, PackError::Truncated, PackError::BadChunk};
  for (const int threads : {1, 3, 8}) {
    for (const bool from_a_task : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (from_a_task ? ", submitted by a task" : ""));
      const bool one_worker = threads == 1 && !from_a_task;  // (the submitting task has a worker of its own)
      std::vector<std::atomic<int>> runs(TASKS);
      std::vector<size_t> started;  // the order tasks started (one worker)
      std::vector<WorkerPool::Outcome> outcomes(TASKS + 1);
      std::atomic<bool> index_shared{false}, index_out_of_range{false};
      std::vector<std::atomic<bool>> in_use(static_cast<size_t>(threads) + 1);
      within_a_minute("tasks in order", [&] {
        WorkerPool pool(threads, 1, from_a_task ? 1 : 0, PackError::EncoderError);
        ASSERT_EQ(pool.start_error(), PackError::Ok);
        const auto task = [&](size_t k) {
          return [&, k](size_t worker) {
            if (worker >= static_cast<size_t>(pool.workers())) {
              index_out_of_range = true;
              return PackError::DecoderError;
            }
            if (in_use[worker].exchange(true)) index_shared = true;
            ++runs[k];
            if (one_worker) started.push_back(k);
            busy_for(TASKS - k);
            in_use[worker] = false;
            return kinds[k % 4];
          };
        };
        const auto submit_all = [&] {
          for (size_t k = 0; k < TASKS; ++k) pool.submit(task(k), outcomes[k]);
        };
        if (from_a_task) {
          pool.submit(
              [&](size_t) {
                submit_all();
                return PackError::Ok;
              },
              outcomes[TASKS]);
          EXPECT_EQ(pool.wait(outcomes[TASKS]), PackError::Ok);
        } else {
          submit_all();
        }
        for (size_t k = 0; k < TASKS; ++k) {
          ASSERT_EQ(pool.wait(outcomes[k]), kinds[k % 4]) << "task " << k;
          EXPECT_FALSE(outcomes[k].dropped);
        }
      });
      for (size_t k = 0; k < TASKS; ++k) EXPECT_EQ(runs[k].load(), 1) << "task " << k << " ran that often";
      EXPECT_FALSE(index_shared) << "two running tasks had one worker's index";
      EXPECT_FALSE(index_out_of_range);
      if (one_worker) {
        ASSERT_EQ(started.size(), TASKS);
        for (size_t k = 0; k < TASKS; ++k) EXPECT_EQ(started[k], k);
      }
    }
  }
}

// What a task returns or throws is its result; the worker that ran it goes
// on with the next task.
TEST(WorkerPool, AFailureOrExceptionIsTheTasksResultAndTheWorkerGoesOn) {
  struct Case {
    const char* what;
    std::function<PackError()> body;
    PackError result;
  };
  const Case cases[] = {
      {"returns an error", [] { return PackError::CorruptFrames; }, PackError::CorruptFrames},
      {"throws bad_alloc", []() -> PackError { throw std::bad_alloc(); }, PackError::OutOfMemory},
      {"a thread that cannot be started",
       []() -> PackError { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       PackError::OutOfMemory},
      {"throws something else", []() -> PackError { throw std::runtime_error("no"); }, PackError::DecoderError},
      {"throws a number", []() -> PackError { throw 7; }, PackError::DecoderError},
  };
  // One worker, so that the task after a failed one runs on the same.
  WorkerPool pool(1, 1, 0, PackError::DecoderError);
  ASSERT_EQ(pool.start_error(), PackError::Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerPool::Outcome failed, after;
    bool ran_after = false;
    pool.submit([&](size_t) { return c.body(); }, failed);
    pool.submit(
        [&](size_t) {
          ran_after = true;
          return PackError::Ok;
        },
        after);
    EXPECT_EQ(pool.wait(failed), c.result);
    EXPECT_EQ(pool.wait(after), PackError::Ok);
    EXPECT_TRUE(ran_after);
  }
}

// Destroyed with its workers in tasks that wait for the pool to stop and
// many tasks queued: the queued ones never run, their outcomes say
// dropped, what they held is let go, and the destructor returns.
TEST(WorkerPool, StoppingDropsQueuedTasksAndEndsWithoutAHang) {
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "stop() then destroyed" : "destroyed");
    constexpr int WORKERS = 4;
    constexpr size_t QUEUED = 50;
    std::vector<WorkerPool::Outcome> waiting(WORKERS), queued(QUEUED);
    std::atomic<int> queued_runs{0}, entered{0};
    const auto held = std::make_shared<int>(0);
    WorkerPool::Outcome late;
    within_a_minute("shutdown", [&] {
      auto owned = std::make_unique<WorkerPool>(WORKERS, 1, 0, PackError::EncoderError);
      WorkerPool* pool = owned.get();
      ASSERT_EQ(pool->start_error(), PackError::Ok);
      for (int t = 0; t < WORKERS; ++t)
        pool->submit(
            [&](size_t) {
              WorkerPool::Lock lock(*pool);
              ++entered;
              lock.notify();
              lock.wait([&] { return lock.stopping(); });
              return PackError::Ok;
            },
            waiting[static_cast<size_t>(t)]);
      for (size_t k = 0; k < QUEUED; ++k)
        pool->submit(
            [&, held](size_t) {
              ++queued_runs;
              ++*held;
              return PackError::Ok;
            },
            queued[k]);
      {
        WorkerPool::Lock lock(*pool);
        lock.wait([&] { return entered.load() == WORKERS; });  // every worker is in a waiting task
      }
      if (stop_first) {
        pool->stop();
        EXPECT_EQ(pool->wait(queued[0]), PackError::EncoderError) << "a dropped task's outcome";
        pool->submit([](size_t) { return PackError::Ok; }, late);
        EXPECT_EQ(pool->wait(late), PackError::EncoderError) << "a task given to a stopped pool";
        EXPECT_TRUE(late.dropped);
      }
      owned.reset();
    });
    EXPECT_EQ(queued_runs.load(), 0);
    for (const WorkerPool::Outcome& o : queued) {
      EXPECT_TRUE(o.done);
      EXPECT_TRUE(o.dropped);
      EXPECT_EQ(o.result, PackError::EncoderError);
    }
    for (const WorkerPool::Outcome& o : waiting) {
      EXPECT_TRUE(o.done);
      EXPECT_FALSE(o.dropped);
      EXPECT_EQ(o.result, PackError::Ok);
    }
    EXPECT_EQ(held.use_count(), 1) << "the dropped tasks still hold what they captured";
  }
}
