// SPDX-License-Identifier: BSD-3-Clause
// model_section_writer.cpp - the l3split encoder, the frame coder and zstd
// driven in lockstep for one model section.
#include "pack/engine/model_section_writer.h"

#include "pack/engine/stream_adaptors.h"

namespace l3pack {

std::atomic<bool> test_hooks::corrupt_model_frames{false};
std::atomic<uint64_t> test_hooks::corrupt_frames_from{0};
std::atomic<uint64_t> test_hooks::hold_limit{HOLD_LIMIT};
std::atomic<uint64_t> test_hooks::early_release_above{~uint64_t{0}};

namespace {
constexpr size_t FRAME_CHUNK_TARGET = 64 * 1024;
// Input and output buffers of the l3split encoder.
constexpr size_t IO_BUFFER_BYTES = 64 * 1024;
}  // namespace

ModelSectionWriter::ModelSectionWriter(HashedSource& in, ChunkWriter& w, ZSTD_CCtx* cctx, ModelLoss loss,
                                       uint64_t frames_cap, l3model::ModelMemory& memory, uint8_t model_version,
                                       ImageGate* images, int image_threads)
    : in_buf_(std::make_unique_for_overwrite<uint8_t[]>(IO_BUFFER_BYTES)),
      frame_stream_buf_(std::make_unique_for_overwrite<uint8_t[]>(IO_BUFFER_BYTES)),
      literal_stream_buf_(std::make_unique_for_overwrite<uint8_t[]>(IO_BUFFER_BYTES)),
      frame_stream_out_{frame_stream_buf_.get(), IO_BUFFER_BYTES, 0},
      literal_stream_out_{literal_stream_buf_.get(), IO_BUFFER_BYTES, 0},
      frames_cap_(frames_cap),
      in_(in),
      w_(w),
      literal_chunks_(cctx, hold_.chunks(), CHUNK_LITERALS),
      packer_(coded_sink_of(coded_frames_sink_), &memory, model_version),
      loss_(loss) {
  if (images) cutter_.emplace(literal_chunks_, hold_, *images, image_threads);
}

PackError ModelSectionWriter::run() {
  if (!packer_.ok() || !ctx_) return PackError::OutOfMemory;
  const uint64_t start = in_.bytes();
  l3_encode_init(ctx_.get());
  l3_in_buffer audio{in_buf_.get(), 0, 0};
  int audio_end = 0;
  for (;;) {
    const int rc = l3_encode_stream(ctx_.get(), &audio, audio_end, &frame_stream_out_, &literal_stream_out_);
    PackError e = PackError::Ok;
    if (rc == L3_NEED_AUDIO_IN) {
      const long n = cut_ || full_ ? 0 : in_.read(in_buf_.get(), IO_BUFFER_BYTES);
      if (n < 0) return PackError::ReadError;
      audio = l3_in_buffer{in_buf_.get(), static_cast<size_t>(n), 0};
      audio_end = n == 0;
      input_ = in_.bytes() - start;
    } else if (rc == L3_NEED_FRAMES_OUT || rc == L3_NEED_LITERALS_OUT) {
      e = hand_over(rc == L3_NEED_FRAMES_OUT);
    } else if (rc == L3_DONE) {
      return end_section(start);
    } else {
      return PackError::EncoderError;  // the encoder returns nothing else
    }
    if (e != PackError::Ok) return e;
    check_loss();
  }
}

PackError ModelSectionWriter::end_section(uint64_t start) {
  PackError e = cutter_ ? cutter_->settle() : PackError::Ok;
  if (e == PackError::Ok) e = frames_pending();
  if (e == PackError::Ok && !packer_.finish()) e = PackError::EncoderError;
  if (e == PackError::Ok) e = literals_pending(ZSTD_e_end);
  if (e == PackError::Ok) e = emit_frames();
  if (e == PackError::Ok) e = release_literals(true);
  original_ = in_.bytes() - start;
  if (e == PackError::Ok && !w_.section_end(CHUNK_MODEL_END, original_)) e = PackError::WriteError;
  return e;
}

// One output buffer of the encoder is full: everything both streams hold so
// far is coded. The literal chunks made go into the hold tagged with the
// frame-stream position the encoder had reached (frame bytes not yet fed
// included): the next start marker begins there.
PackError ModelSectionWriter::hand_over(bool frames_full) {
  for (;;) {
    const int rc = l3_encode_flush(ctx_.get(), &frame_stream_out_, &literal_stream_out_);
    if (rc < 0) return PackError::EncoderError;
    if (!frames_full) track_gap();
    PackError e = literals_pending(ZSTD_e_flush);
    if (e == PackError::Ok) e = frames_pending();
    if (e != PackError::Ok || rc == L3_OK) return e;
  }
}

PackError ModelSectionWriter::emit_frames() {
  if (coded_frames_.empty()) return PackError::Ok;
  if (!spoiled_ && test_hooks::corrupt_model_frames.load(std::memory_order_relaxed) &&
      coded_frames_out_ >= test_hooks::corrupt_frames_from.load(std::memory_order_relaxed)) {
    coded_frames_[0] ^= 0x80;  // test hook, see model_section_writer.h
    spoiled_ = true;
  }
  if (!w_.chunk(CHUNK_FRAMES, coded_frames_.data(), coded_frames_.size())) return PackError::WriteError;
  coded_frames_out_ += coded_frames_.size();
  coded_frames_.clear();
  return PackError::Ok;
}

// The frame bytes handed over go to the frame coder; its output is emitted
// when large enough, or when held literals are due after it.
PackError ModelSectionWriter::frames_pending() {
  if (frame_stream_out_.pos) {
    // The coder's sink is memory: a refusal means a frame stream it cannot
    // represent, which the encoder never makes.
    if (!packer_.write(frame_stream_buf_.get(), frame_stream_out_.pos)) return PackError::EncoderError;
    frame_stream_fed_ += frame_stream_out_.pos;
    frame_stream_out_.pos = 0;
    hold_.frames_fed(frame_stream_fed_, coded_out());
  }
  if (coded_frames_.size() >= FRAME_CHUNK_TARGET)
    if (PackError e = emit_frames(); e != PackError::Ok) return e;
  return release_literals(false);
}

PackError ModelSectionWriter::literals_pending(ZSTD_EndDirective dir) {
  const size_t n = literal_stream_out_.pos;
  PackError e = PackError::Ok;
  if (cutter_) {
    // (The cutter closes the hold's parts as it passes the bytes on.)
    literal_bytes_ += n;
    e = cutter_->feed(literal_stream_buf_.get(), n, dir, frame_stream_fed_ + frame_stream_out_.pos);
  } else if (n || dir == ZSTD_e_end) {
    literal_bytes_ += n;
    e = literal_chunks_.feed(literal_stream_buf_.get(), n, dir);
    hold_.close_part(frame_stream_fed_ + frame_stream_out_.pos);
  }
  literal_stream_out_.pos = 0;
  return e;
}

// Held literal chunks that are due go out, after the coded frames they
// wait for; all of them at the section's end, after all its coded frames.
// A hold grown past HOLD_LIMIT ends the section (see archive_format.h).
PackError ModelSectionWriter::release_literals(bool all) {
  const size_t held = hold_.held();
  if (held > test_hooks::hold_limit.load(std::memory_order_relaxed)) full_ = true;
  size_t n = all ? held : hold_.due(coded_out());
  if (held > test_hooks::early_release_above.load(std::memory_order_relaxed)) n = held;  // test hook
  if (n == 0) return PackError::Ok;
  if (PackError e = emit_frames(); e != PackError::Ok) return e;
  // Before the decoder finds the next frame chunk, it may have to queue
  // these chunks and every chunk sent ahead of its frames. A layout that
  // needs more than its queue holds is never written: it would be a fault
  // of this writer. (Once the section's frames are all out, nothing waits.)
  if (!all && hold_.ahead(coded_out()) + n > QUEUE_LIMIT) return PackError::EncoderError;
  return hold_.release(w_, n, coded_out()) ? PackError::Ok : PackError::WriteError;
}

// Literal bytes handed over while the frame stream stood still.
void ModelSectionWriter::track_gap() {
  const uint64_t frame_pos = frame_stream_fed_ + frame_stream_out_.pos;
  if (frame_pos == gap_frame_pos_) {
    gap_ += literal_stream_out_.pos;
  } else {
    gap_ = literal_stream_out_.pos;
    gap_frame_pos_ = frame_pos;
  }
  if (gap_ > GAP_CAP) cut_ = true;
}

void ModelSectionWriter::check_loss() {
  const uint64_t records = cutter_ ? cutter_->totals().record_bytes : 0;
  if (loss_ == ModelLoss::Cut && coded_frames_out_ + literal_chunks_.coded() + records > input_ + MODEL_LOSS_CAP)
    cut_ = true;
  if (coded_out() > frames_cap_) full_ = true;
}

}  // namespace l3pack
