// model_section_writer.h - one model section of an archive: the l3split
// encoder run in memory over the input, its frame stream through the
// record model's frame coder and its literal stream through zstd,
// interleaved as chunks, closed by MODEL_END.
//
// Interleaving: whenever the encoder fills its buffer of one stream, the
// bytes the other stream holds are coded and emitted first (literals are
// flushed out of zstd, frames out of the frame coder). So a chunk never
// comes later in the archive than what the decoder needs before it, except
// for the literal bytes of one gap between runs (the start marker naming
// their count is written after them); a gap longer than GAP_CAP cuts the
// section, as does (when asked) coded output exceeding the input by
// MODEL_LOSS_CAP. A section is full once it has coded the cap of frame bytes.
#pragma once

#include <zstd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "l3split.h"
#include "model/frame_stream_coder.h"
#include "pack/byte_io.h"
#include "pack/chunk_writer.h"
#include "pack/hashing_streams.h"
#include "pack/library_handles.h"
#include "pack/pack_error.h"

namespace l3pack {

namespace test_hooks {
// Off in every program; only tests switch it on (a test build of l3pack
// sets it before main). While on, the first frame chunk of every model
// section is written with one bit flipped, as a faulty frame coder would
// write it, so that tests can watch verification fail.
extern std::atomic<bool> corrupt_model_frames;
}  // namespace test_hooks

// What happens when the model's output outgrows its input.
enum class ModelLoss {
  Tolerate,  // the section goes on
  Cut,       // the section ends MODEL_LOSS_CAP bytes past its input; the rest is stored
};

class ModelSectionWriter {
 public:
  ModelSectionWriter(HashedSource& in, ChunkWriter& w, ZSTD_CCtx* cctx, ModelLoss loss, uint64_t frames_cap);
  // Codes input until it ends or the section is cut or full, then ends the section.
  PackError run();

  // The section was ended because the model did not pay (or a gap was too long).
  bool cut() const { return cut_; }
  // The section reached its cap of coded frame bytes; the input goes on in a new one.
  bool full() const { return full_; }
  uint64_t frames() const { return packer_.stats().records; }
  uint64_t raw_frames() const { return packer_.stats().raw_records; }
  uint64_t literal_bytes() const { return literal_bytes_; }

 private:
  PackError hand_over(bool frames_full);
  PackError emit_frames();
  PackError frames_pending(bool emit_all);
  PackError literals_pending(ZSTD_EndDirective dir);
  PackError end_section(uint64_t start);
  void track_gap();
  void check_loss();

  L3CtxPtr ctx_{l3_create()};
  // Scratch buffers, not cleared: their pages are touched only as far as
  // they are filled (a small input touches one).
  std::unique_ptr<uint8_t[]> in_buf_;
  std::unique_ptr<uint8_t[]> frame_buf_;
  std::unique_ptr<uint8_t[]> lit_buf_;
  l3_out_buffer frames_;
  l3_out_buffer lits_out_;
  uint64_t frames_cap_;
  HashedSource& in_;
  ChunkWriter& w_;
  ZstdChunkWriter lits_;
  std::vector<uint8_t> fbuf_;  // frame coder output not yet emitted
  MemorySink fbuf_sink_{&fbuf_};
  l3model::FramePacker packer_;
  ModelLoss loss_;
  bool cut_ = false;
  bool full_ = false;
  uint64_t input_ = 0;
  uint64_t frames_fed_ = 0;
  uint64_t frames_coded_ = 0;
  uint64_t literal_bytes_ = 0;
  uint64_t gap_ = 0;
  uint64_t gap_frame_pos_ = ~uint64_t{0};
};

}  // namespace l3pack
