// SPDX-License-Identifier: BSD-3-Clause
// stream_worker.cpp - the job's thread and the hand-over of bytes between
// it and the caller's buffers.
#include "pack/engine/stream_worker.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace l3pack {

size_t StreamWorker::Ring::put(const uint8_t* p, size_t n) {
  n = std::min(n, room());
  size_t tail = (head + count) % bytes.size();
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

StreamWorker::StreamWorker(Job job, PackError uncaught) : in_(RING_BYTES), out_(RING_BYTES) {
  thread_ = std::thread([this, job = std::move(job), uncaught] { run(job, uncaught); });
}

StreamWorker::~StreamWorker() {
  {
    std::lock_guard<std::mutex> lock(m_);
    abandoned_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void StreamWorker::run(const Job& job, PackError uncaught) {
  const PackError e = run_guarded([&] { return job(source_, sink_); }, uncaught);
  {
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
    result_ = e;
  }
  cv_.notify_all();
}

long StreamWorker::JobSource::read(uint8_t* buf, size_t n) {
  std::unique_lock<std::mutex> lock(w_.m_);
  w_.cv_.wait(lock, [&] { return w_.abandoned_ || w_.in_.count > 0 || w_.in_closed_; });
  if (w_.abandoned_) return -1;
  const size_t k = w_.in_.take(buf, n);
  lock.unlock();
  if (k > 0) w_.cv_.notify_all();
  return static_cast<long>(k);
}

bool StreamWorker::JobSink::write(const uint8_t* buf, size_t n) {
  while (n > 0) {
    std::unique_lock<std::mutex> lock(w_.m_);
    w_.cv_.wait(lock, [&] { return w_.abandoned_ || w_.out_.room() > 0; });
    if (w_.abandoned_) return false;
    const size_t k = w_.out_.put(buf, n);
    lock.unlock();
    w_.cv_.notify_all();
    buf += k;
    n -= k;
  }
  return true;
}

StreamWorker::Step StreamWorker::step(const uint8_t* in, size_t in_size, size_t* in_pos, bool end, uint8_t* out,
                                      size_t out_size, size_t* out_pos) {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    bool moved = false;
    if (*in_pos < in_size && !finished_) {
      const size_t k = in_.put(in + *in_pos, in_size - *in_pos);
      *in_pos += k;
      moved |= k > 0;
    }
    if (*in_pos == in_size && end && !in_closed_) {
      in_closed_ = true;
      moved = true;
    }
    if (finished_ && result_ != PackError::Ok) return {Need::Nothing, result_};
    if (*out_pos < out_size && out_.count > 0) {
      *out_pos += out_.take(out + *out_pos, out_size - *out_pos);
      moved = true;
    }
    if (moved) cv_.notify_all();
    if (finished_ && out_.count == 0) return {Need::Nothing, result_};
    if (out_.count > 0) return {Need::Output, PackError::Ok};  // out is full
    if (*in_pos == in_size && !end) return {Need::Input, PackError::Ok};
    // The job holds the turn: it can take input (ring not full), or it
    // has the end of input and will write or finish.
    cv_.wait(lock, [&] {
      return finished_ || out_.count > 0 || (*in_pos < in_size && in_.room() > 0);
    });
  }
}

}  // namespace l3pack
