// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier.h - checks a new archive while it is being written: a
// second thread decodes the bytes from a bounded pipe as they come, and the
// archive counts as good only when that gives back exactly the input (size
// and XXH3-128). Once the decoder has failed, the archive's writes are
// refused, so a faulty archive stops being written where it went wrong.
// A short archive is decoded after its last byte on the calling thread
// instead: it comes out in a chunk or two at the end of its section, so a
// decoding thread would only wait for them, and starting one costs more
// than such an archive takes to decode.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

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

  // The archive goes to `out` through sink(). `memory`: the decoder's tables
  // (see unpack_stream). `inline_bytes`: bytes of archive held for decoding
  // on the calling thread; the write that takes the archive past them starts
  // the decoding thread (0: at once). `take_turns`: the writer and the
  // decoder take turns of VERIFY_TURN_BYTES (byte_pipe.h), as they do by
  // default when the process may run on one core only.
  LockstepVerifier(ByteSink& out, l3model::ModelMemory* memory, size_t inline_bytes,
                   bool take_turns = threads_per_core() == 1);
  ~LockstepVerifier();
  LockstepVerifier(const LockstepVerifier&) = delete;
  LockstepVerifier& operator=(const LockstepVerifier&) = delete;

  // Writes to `out` and, once `out` took the bytes, to the decoder (or its
  // hold); refuses every write once the decoder has failed or its thread
  // could not be started.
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
    TeeSink(ByteSink& out, LockstepVerifier& verifier) : out_(out), verifier_(verifier) {}
    bool write(const uint8_t* p, size_t n) override;
    bool reset() override { return false; }
    bool refused = false;

   private:
    ByteSink& out_;
    LockstepVerifier& verifier_;
  };

  // The decoder's share of a write: held, or through the pipe.
  void pass_on(const uint8_t* p, size_t n);
  // The decoding thread, given the bytes held so far; false (and failed_)
  // when the system would not start it.
  bool start_thread();
  // Decodes `archive` into decode_error_ and decoded_.
  void decode_from(ByteSource& archive);
  // The decoding thread's work: the archive from the pipe.
  void decode();
  // Waits for the decoder, or decodes the held bytes here.
  void finish();

  BytePipe pipe_;
  std::atomic<bool> failed_{false};  // the decoder stopped on an error
  TeeSink tee_;
  l3model::ModelMemory* memory_;
  size_t inline_bytes_;
  std::vector<uint8_t> held_;  // written, not yet decoded, while there is no thread
  bool finished_ = false;
  PackError decode_error_ = PackError::Ok;
  UnpackReport decoded_;
  std::thread thread_;
};

}  // namespace l3pack
