// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier.cpp - the decoding thread and the comparison.
#include "pack/engine/lockstep_verifier.h"

namespace l3pack {

bool LockstepVerifier::TeeSink::write(const uint8_t* p, size_t n) {
  if (failed_.load(std::memory_order_acquire)) {
    refused = true;
    return false;
  }
  if (!out_.write(p, n)) return false;
  pipe_.write(p, n);
  return true;
}

LockstepVerifier::LockstepVerifier(ByteSink& out, l3model::ModelMemory* memory, bool take_turns)
    : pipe_(VERIFY_PIPE_BYTES, take_turns ? VERIFY_TURN_BYTES : 0), tee_(out, pipe_, failed_) {
  thread_ = std::thread([this, memory] {
    PipeSource archive(pipe_);
    DiscardSink discard;
    decode_error_ =
        run_guarded([&] { return unpack_stream(archive, discard, &decoded_, memory); }, PackError::DecoderError);
    if (decode_error_ != PackError::Ok) failed_.store(true, std::memory_order_release);
    pipe_.abandon();
  });
}

LockstepVerifier::~LockstepVerifier() { finish(); }

void LockstepVerifier::finish() {
  if (!thread_.joinable()) return;
  pipe_.close();
  thread_.join();
}

bool LockstepVerifier::confirm(const Digest& input) {
  finish();
  return decode_error_ == PackError::Ok && decoded_.output_size == input.size && decoded_.hash_high == input.high &&
         decoded_.hash_low == input.low;
}

}  // namespace l3pack
