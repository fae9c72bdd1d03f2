// SPDX-License-Identifier: BSD-3-Clause
// model_section_writer.h - one model section of an archive: the l3split
// encoder run in memory over the input, its frame stream through the
// record model's frame coder and its literal stream through zstd,
// interleaved as chunks, closed by MODEL_END.
//
// Interleaving: the encoder's two output buffers are handed over as they
// fill, frame bytes to the frame coder and literal bytes through zstd. The
// frame coder's output goes out in chunks of about 64 KiB; literal chunks wait
// in a LiteralHold until the coded frames the decoder reads before them are
// out, so the decoder finds each chunk about when it needs it and holds no
// more ahead of its turn than the writer held. The hold is bounded by
// HOLD_LIMIT (archive_format.h): a hold that grows past it ends the section,
// and the input goes on in a new one. A gap longer than GAP_CAP cuts the
// section (the rest is stored), as does (when asked) coded output exceeding
// the input by MODEL_LOSS_CAP. A section is full once it has coded its cap
// of frame bytes (none by default).
#pragma once

#include <zstd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "l3split.h"
#include "model/frame_stream_coder.h"
#include "pack/archive/archive_facts.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_writer.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/library_handles.h"
#include "pack/engine/image_cutter.h"
#include "pack/engine/literal_hold.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

namespace test_hooks {
// Off in every program; only tests switch it on (a test build of l3pack
// sets it before main). While on, the first frame chunk of every model
// section that starts at or past corrupt_frames_from coded bytes of its
// section (0 unless a test sets it) is written with one bit flipped, as a
// faulty frame coder would write it, so that tests can watch verification fail.
extern std::atomic<bool> corrupt_model_frames;
extern std::atomic<uint64_t> corrupt_frames_from;
// HOLD_LIMIT and none in every program. Tests set them to make the writer
// send held literals ahead of their frames once the hold exceeds
// early_release_above (as a faulty writer did), and watch the check where
// the chunks are emitted refuse that layout.
extern std::atomic<uint64_t> hold_limit;
extern std::atomic<uint64_t> early_release_above;
}  // namespace test_hooks

// What happens when the model's output outgrows its input.
enum class ModelLoss {
  Tolerate,  // the section goes on
  Cut,       // the section ends MODEL_LOSS_CAP bytes past its input; the rest is stored
};

class ModelSectionWriter {
 public:
  // The frame coder's tables come from `memory`; `model_version`: the
  // model that codes the frames.
  // `images`: the section cuts JPEG images out of its literal stream (with
  // libjxl on `image_threads` threads) while the gate admits them; none:
  // it never does.
  ModelSectionWriter(HashedSource& in, ChunkWriter& w, ZSTD_CCtx* cctx, ModelLoss loss, uint64_t frames_cap,
                     l3model::ModelMemory& memory, uint8_t model_version = l3model::MODEL_VERSION,
                     ImageGate* images = nullptr, int image_threads = 1);
  // Codes input until it ends or the section is cut or full, then ends the section.
  PackError run();

  // The section was ended because the model did not pay (or a gap was too long).
  bool cut() const { return cut_; }
  // The section reached its cap of coded frame bytes, or its literal hold
  // HOLD_LIMIT; the input goes on in a new one.
  bool full() const { return full_; }
  // What the section holds: the input it codes (once ended: the original
  // bytes its MODEL_END gives), its frames, those kept raw, its literal bytes.
  ArchiveFacts facts() const {
    return ArchiveFacts{original_, packer_.stats().records, packer_.stats().raw_records, literal_bytes_};
  }
  ImageTotals images() const { return cutter_ ? cutter_->totals() : ImageTotals{}; }

 private:
  PackError hand_over(bool frames_full);
  PackError emit_frames();
  PackError frames_pending();
  PackError release_literals(bool all);
  PackError literals_pending(ZSTD_EndDirective dir);
  PackError end_section(uint64_t start);
  uint64_t coded_out() const { return coded_frames_out_ + coded_frames_.size(); }
  void track_gap();
  void check_loss();

  L3CtxPtr ctx_{l3_create()};
  // Scratch buffers, not cleared: their pages are touched only as far as
  // they are filled (a small input touches one).
  std::unique_ptr<uint8_t[]> in_buf_;
  std::unique_ptr<uint8_t[]> frame_stream_buf_;    // the encoder's frame stream, for the frame coder
  std::unique_ptr<uint8_t[]> literal_stream_buf_;  // the encoder's literal stream, for zstd
  l3_out_buffer frame_stream_out_;                 // (their descriptors)
  l3_out_buffer literal_stream_out_;
  uint64_t frames_cap_;
  HashedSource& in_;
  ChunkWriter& w_;
  LiteralHold hold_;
  ZstdChunkWriter literal_chunks_;     // the literal stream through zstd into LITERALS chunks
  std::optional<ImageCutter> cutter_;
  std::vector<uint8_t> coded_frames_;  // frame coder output not yet emitted
  MemorySink coded_frames_sink_{&coded_frames_};
  l3model::FramePacker packer_;
  ModelLoss loss_;
  bool cut_ = false;
  bool full_ = false;
  bool spoiled_ = false;  // the test hook has flipped its bit
  uint64_t input_ = 0;
  uint64_t frame_stream_fed_ = 0;  // frame stream bytes given to the frame coder
  uint64_t coded_frames_out_ = 0;  // coded frame bytes emitted in FRAMES chunks
  uint64_t literal_bytes_ = 0;
  uint64_t original_ = 0;
  uint64_t gap_ = 0;
  uint64_t gap_frame_pos_ = ~uint64_t{0};
};

}  // namespace l3pack
