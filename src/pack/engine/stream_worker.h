// SPDX-License-Identifier: BSD-3-Clause
// stream_worker.h - runs a pull-style job (one that reads a ByteSource to
// its end and writes a ByteSink, as compression and decompression do) on a
// worker pool of one, fed and drained call by call from push-style buffers.
// Two fixed-size rings, under the pool's lock, carry the bytes between the
// caller and the job; a call waits only while the job can still make
// progress without the caller, so it cannot block forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pack/archive/byte_io.h"
#include "pack/archive/pack_error.h"
#include "pack/engine/worker_pool.h"

namespace l3pack {

class StreamWorker {
 public:
  using Job = std::function<PackError(ByteSource& in, ByteSink& out)>;

  // Bytes each ring holds between the caller and the job.
  static constexpr size_t RING_BYTES = 256u << 10;

  // Allocates the rings (std::bad_alloc when they cannot be had) and
  // starts the job on its worker. The job runs until its source ends or it
  // fails; an exception leaving it counts as OutOfMemory (std::bad_alloc)
  // or `uncaught`. A worker that cannot be started is the job's result,
  // given by the first step().
  StreamWorker(Job job, PackError uncaught);
  // Abandons the job when it has not finished (its reads and writes fail
  // from then on) and waits for its worker (the pool's shutdown).
  ~StreamWorker() = default;
  StreamWorker(const StreamWorker&) = delete;
  StreamWorker& operator=(const StreamWorker&) = delete;

  enum class Need { Input, Output, Nothing };
  struct Step {
    Need need;         // Nothing once the job has finished
    PackError result;  // the job's result when need is Nothing
  };

  // Moves input bytes in[*in_pos, in_size) to the job and the job's output
  // to out[*out_pos, out_size), advancing both positions. `end` says that
  // no input follows. Returns Input once all input is taken and the end
  // not given, Output when `out` is full and output waits, Nothing when
  // the job has finished and delivered its output (at once on failure:
  // output not yet delivered is dropped).
  Step step(const uint8_t* in, size_t in_size, size_t* in_pos, bool end, uint8_t* out, size_t out_size,
            size_t* out_pos);

 private:
  // A fixed ring of bytes (guarded by the pool's lock).
  struct Ring {
    explicit Ring(size_t capacity) : bytes(capacity) {}
    size_t room() const { return bytes.size() - count; }
    size_t put(const uint8_t* p, size_t n);
    size_t take(uint8_t* p, size_t n);
    std::vector<uint8_t> bytes;
    size_t head = 0, count = 0;
  };

  class JobSource : public ByteSource {
   public:
    explicit JobSource(StreamWorker& w) : w_(w) {}
    long read(uint8_t* buf, size_t n) override;

   private:
    StreamWorker& w_;
  };

  class JobSink : public ByteSink {
   public:
    explicit JobSink(StreamWorker& w) : w_(w) {}
    bool write(const uint8_t* buf, size_t n) override;

   private:
    StreamWorker& w_;
  };

  Ring in_, out_;
  bool in_closed_ = false;    // the caller gave the end of input
  WorkerPool::Outcome job_;   // done once the job returned; the caller
                              // abandons it by the pool's stop()
  JobSource source_{*this};
  JobSink sink_{*this};
  WorkerPool pool_;  // (last: it stops and waits for the job before the rings go)
};

}  // namespace l3pack
