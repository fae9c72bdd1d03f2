// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier.h - checks a new archive while it is being written: a
// second thread decodes the bytes from a bounded pipe as they come, and the
// archive counts as good only when that gives back exactly the input (size
// and XXH3-128). Once the decoder has failed, the archive's writes are
// refused, so a faulty archive stops being written where it went wrong.
#pragma once

#include <atomic>
#include <thread>

#include "pack/archive/byte_io.h"
#include "pack/engine/byte_pipe.h"
#include "pack/engine/decompressor.h"
#include "pack/engine/thread_budget.h"
#include "pack/archive/hashing_streams.h"

namespace l3pack {

class LockstepVerifier {
 public:
  // The archive bytes the decoder may fall behind by, and with turns the
  // bytes of a turn.
  static constexpr size_t VERIFY_PIPE_BYTES = 4u << 20;
  static constexpr size_t VERIFY_TURN_BYTES = 1u << 20;

  // Starts the decoding thread; the archive goes to `out` through sink().
  // `memory`: the decoder's tables (see unpack_stream). `take_turns`: the
  // writer and the decoder take turns of VERIFY_TURN_BYTES (byte_pipe.h),
  // as they do by default when the process may run on one core only.
  explicit LockstepVerifier(ByteSink& out, l3model::ModelMemory* memory = nullptr,
                            bool take_turns = threads_per_core() == 1);
  ~LockstepVerifier();
  LockstepVerifier(const LockstepVerifier&) = delete;
  LockstepVerifier& operator=(const LockstepVerifier&) = delete;

  // Writes to `out` and, once `out` took the bytes, to the decoder; refuses
  // every write once the decoder has failed.
  ByteSink& sink() { return tee_; }
  // Ends the archive and waits for the decoder: true when it decoded the
  // archive without error into exactly `input`.
  bool confirm(const Digest& input);
  // A write was refused because the decoder had failed.
  bool refused() const { return tee_.refused; }
  // After confirm(): the decoder could not have the memory it needed (the
  // archive is then not known to be bad).
  bool out_of_memory() const { return decode_error_ == PackError::OutOfMemory; }

 private:
  class TeeSink : public ByteSink {
   public:
    TeeSink(ByteSink& out, BytePipe& pipe, const std::atomic<bool>& failed)
        : out_(out), pipe_(pipe), failed_(failed) {}
    bool write(const uint8_t* p, size_t n) override;
    bool reset() override { return false; }
    bool refused = false;

   private:
    ByteSink& out_;
    BytePipe& pipe_;
    const std::atomic<bool>& failed_;
  };

  void finish();

  BytePipe pipe_;
  std::atomic<bool> failed_{false};  // the decoder stopped on an error
  TeeSink tee_;
  PackError decode_error_ = PackError::Ok;
  UnpackReport decoded_;
  std::thread thread_;
};

}  // namespace l3pack
