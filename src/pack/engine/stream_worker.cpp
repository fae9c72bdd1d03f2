// SPDX-License-Identifier: BSD-3-Clause
// stream_worker.cpp - the job on its worker and the hand-over of bytes
// between it and the caller's buffers.
#include "pack/engine/stream_worker.h"

#include <algorithm>
#include <cstring>

namespace l3pack {

// Passes bytes between a caller and a job on a worker thread through two wrap-around buffers.
// step() fills in_ and drains out_, while JobSource::read and JobSink::write do the reverse on the
// worker. Each side holds the pool's lock while it touches a ring, waits there for its own
// condition, and notifies the other after moving bytes.
size_t StreamWorker::Ring::put(const uint8_t* p, size_t n) {
  n = std::min(n, room());
  size_t tail = (head + count) % bytes.size();
  // The copy may wrap: with 8 slots, head 6 and count 1, tail is 7, so putting 3 bytes writes one
  // at 7 and two from 0.
  const size_t first = std::min(n, bytes.size() - tail);
  std::memcpy(bytes.data() + tail, p, first);
  std::memcpy(bytes.data(), p + first, n - first);
  count += n;
  return n;
}

size_t StreamWorker::Ring::take(uint8_t* p, size_t n) {
  n = std::min(n, count);
  const size_t first = std::min(n, bytes.size() - head);
  std::memcpy(p, bytes.data() + head, first);
  std::memcpy(p + first, bytes.data(), n - first);
  head = (head + n) % bytes.size();
  count -= n;
  return n;
}

StreamWorker::StreamWorker(Job job, PackError uncaught)
    : in_(RING_BYTES), out_(RING_BYTES), pool_(1, 1, 0, uncaught) {
  if (pool_.start_error() != PackError::Ok) {
    job_.done = true;  // (no task: nothing shares it yet)
    job_.result = pool_.start_error();
    return;
  }
  pool_.submit([this, job = std::move(job)](size_t) { return job(source_, sink_); }, job_);
}

long StreamWorker::JobSource::read(uint8_t* buf, size_t n) {
  WorkerPool::Lock lock(w_.pool_);
  lock.wait([&] { return lock.stopping() || w_.in_.count > 0 || w_.in_closed_; });
  if (lock.stopping()) return -1;
  // The wait lets an empty ring through only once in_closed_ is set, so for a nonzero n a result
  // of 0 means the end of input.
  const size_t k = w_.in_.take(buf, n);
  lock.unlock();
  if (k > 0) lock.notify();
  return static_cast<long>(k);
}

bool StreamWorker::JobSink::write(const uint8_t* buf, size_t n) {
  // Data larger than the free room goes in pieces, so a write that fails may already have queued
  // its first ones.
  while (n > 0) {
    WorkerPool::Lock lock(w_.pool_);
    lock.wait([&] { return lock.stopping() || w_.out_.room() > 0; });
    if (lock.stopping()) return false;
    const size_t k = w_.out_.put(buf, n);
    lock.unlock();
    lock.notify();
    buf += k;
    n -= k;
  }
  return true;
}

StreamWorker::Step StreamWorker::step(const uint8_t* in, size_t in_size, size_t* in_pos, bool end, uint8_t* out,
                                      size_t out_size, size_t* out_pos) {
  WorkerPool::Lock lock(pool_);
  for (;;) {
    const bool finished = job_.done;
    bool moved = false;
    if (*in_pos < in_size && !finished) {
      const size_t k = in_.put(in + *in_pos, in_size - *in_pos);
      *in_pos += k;
      moved |= k > 0;
    }
    // Closing waits until the last input byte is in the ring; any earlier, the job could drain the
    // ring and take the gap for the end.
    if (*in_pos == in_size && end && !in_closed_) {
      in_closed_ = true;
      moved = true;
    }
    if (finished && job_.result != PackError::Ok) return {Need::Nothing, job_.result};
    if (*out_pos < out_size && out_.count > 0) {
      *out_pos += out_.take(out + *out_pos, out_size - *out_pos);
      moved = true;
    }
    // This comes before the returns below, so that a job waiting on a ring wakes even when the
    // caller leaves.
    if (moved) lock.notify();
    if (finished && out_.count == 0) return {Need::Nothing, job_.result};
    if (out_.count > 0) return {Need::Output, PackError::Ok};  // out is full
    if (*in_pos == in_size && !end) return {Need::Input, PackError::Ok};
    // The job holds the turn: it can take input (ring not full), or it
    // has the end of input and will write or finish.
    lock.wait([&] { return job_.done || out_.count > 0 || (*in_pos < in_size && in_.room() > 0); });
  }
}

}  // namespace l3pack
