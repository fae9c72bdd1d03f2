// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier.cpp - the decoding (on its thread or after the last
// byte) and the comparison.
#include "pack/engine/lockstep_verifier.h"

#include <system_error>

namespace l3pack {

// Passes archive bytes to the output and then to a decoder, and compares the decoded result with
// the input's digest. Bytes collect in held_ until they would exceed inline_bytes_, after which
// they go through pipe_ to the decoder on thread_. failed_ carries a decoding failure back to the
// writer while both run. confirm reads decode_error_ and decoded_ only after finish has joined the
// thread or decoded the held bytes itself.
bool LockstepVerifier::TeeSink::write(const uint8_t* p, size_t n) {
  if (verifier_.failed_.load(std::memory_order_acquire)) {
    refused = true;
    return false;
  }
  if (!out_.write(p, n)) return false;
  verifier_.pass_on(p, n);
  if (verifier_.failed_.load(std::memory_order_acquire) && !verifier_.thread_.joinable()) {
    refused = true;  // the thread could not be started: nothing decodes the rest
    return false;
  }
  return true;
}

LockstepVerifier::LockstepVerifier(ByteSink& out, l3model::ModelMemory* memory, size_t inline_bytes,
                                   bool take_turns)
    : pipe_(VERIFY_PIPE_BYTES, take_turns ? VERIFY_TURN_BYTES : 0),
      tee_(out, *this), memory_(memory), inline_bytes_(inline_bytes) {
  // Started in the body, once the members that decode uses are initialised.
  if (inline_bytes_ == 0) thread_ = std::thread([this] { decode(); });
}

LockstepVerifier::~LockstepVerifier() {
  if (!thread_.joinable()) return;  // held bytes no one asked about stay undecoded
  pipe_.close();
  thread_.join();
}

void LockstepVerifier::decode_from(ByteSource& archive) {
  DiscardSink discard;
  decode_error_ =
      run_guarded([&] { return unpack_stream(archive, discard, &decoded_, memory_); }, PackError::DecoderError);
}

void LockstepVerifier::decode() {
  PipeSource archive(pipe_);
  decode_from(archive);
  if (decode_error_ != PackError::Ok) failed_.store(true, std::memory_order_release);
  pipe_.abandon();
}

void LockstepVerifier::pass_on(const uint8_t* p, size_t n) {
  if (thread_.joinable()) {
    pipe_.write(p, n);
    return;
  }
  // With a limit of 100 and 60 bytes held, a write of 40 is still held, and the next byte starts
  // the thread.
  if (held_.size() + n <= inline_bytes_) {
    held_.insert(held_.end(), p, p + n);
    return;
  }
  if (!start_thread()) return;
  pipe_.write(p, n);
}

bool LockstepVerifier::start_thread() {
  try {
    thread_ = std::thread([this] { decode(); });
  } catch (const std::system_error&) {
    decode_error_ = PackError::OutOfMemory;
    failed_.store(true, std::memory_order_release);
    held_ = {};
    return false;
  }
  // The held bytes must enter the pipe before the write that pass_on sends next, or the decoder
  // would read the archive out of order.
  pipe_.write(held_.data(), held_.size());
  held_ = {};
  return true;
}

void LockstepVerifier::finish() {
  // After the first call the thread is joined and held_ is empty, so a second pass would decode an
  // empty archive over the real result.
  if (finished_) return;
  finished_ = true;
  if (thread_.joinable()) {
    pipe_.close();
    thread_.join();
    return;
  }
  // Without a thread, this flag means start_thread failed; decoding the emptied held_ would
  // overwrite its OutOfMemory.
  if (failed_.load(std::memory_order_acquire)) return;
  MemorySource archive(held_.data(), held_.size());
  decode_from(archive);
  held_ = {};
}

bool LockstepVerifier::confirm(const Digest& input) {
  finish();
  return decode_error_ == PackError::Ok && decoded_.output_size == input.size && decoded_.hash_high == input.high &&
         decoded_.hash_low == input.low;
}

}  // namespace l3pack
