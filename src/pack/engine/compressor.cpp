// SPDX-License-Identifier: BSD-3-Clause
// compressor.cpp - the archive writer: the header, model sections one after
// another while each fills up, a stored section (zstd of the input alone)
// for whatever a cut model section left or for all of it, and the trailer.
#include "pack/engine/compressor.h"

#include <zstd.h>

#include <memory>
#include <optional>
#include <vector>

#include "pack/archive/chunk_writer.h"
#include "pack/archive/library_handles.h"

namespace l3pack {

namespace {

constexpr size_t STORED_READ_BYTES = 128 * 1024;

// The archive's output while its format is not yet known: it holds the
// bytes (header first) until the first image record is admitted, which
// makes the archive format version 3, or until the literal stream's first
// bytes are settled without one (the cutter declines), HELD_CAP bytes or
// the end of the archive came first, which leaves it format version 1 as
// written and admits no image after. So an archive without images is the
// same bytes it was before images were coded. Covers sit in the tag at a
// file's start (and an album's first track starts a tar of it): a file
// whose first tag holds none is decided at its first literal bytes, so its
// output (and its verifier, which reads it) waits for nothing.
class ImageFormatSink : public ByteSink, public ImageGate {
 public:
  static constexpr size_t HELD_CAP = 1u << 20;
  explicit ImageFormatSink(ByteSink& out) : out_(out) {}
  bool write(const uint8_t* p, size_t n) override {
    if (failed_) return false;
    if (decided_) return out_.write(p, n);
    held_.insert(held_.end(), p, p + n);
    if (held_.size() > HELD_CAP) decide(false);
    return !failed_;
  }
  bool admit_images() override {
    if (!decided_) decide(true);
    return images_;
  }
  void decline_images() override {
    if (!decided_) decide(false);
  }
  // The end of the archive: what is held goes out.
  bool finish() {
    if (!decided_) decide(false);
    return !failed_;
  }

 private:
  void decide(bool images) {
    decided_ = true;
    images_ = images;
    if (images && held_.size() > 4) held_[4] = FORMAT_VERSION_IMAGES;
    if (!out_.write(held_.data(), held_.size())) failed_ = true;
    held_.clear();
    held_.shrink_to_fit();
  }
  ByteSink& out_;
  std::vector<uint8_t> held_;
  bool decided_ = false, images_ = false, failed_ = false;
};

// The rest of the input through zstd; writes nothing when the input has
// already ended. Adds the bytes it stores to *facts.
PackError stored_section(HashedSource& in, ChunkWriter& w, ZSTD_CCtx* cctx, ArchiveFacts* facts) {
  ZstdChunkWriter z(cctx, w, CHUNK_STORED);
  const auto buf = std::make_unique_for_overwrite<uint8_t[]>(STORED_READ_BYTES);  // not cleared: touched as filled
  const uint64_t start = in.bytes();
  bool started = false;
  for (;;) {
    const long n = in.ended() ? 0 : in.read(buf.get(), STORED_READ_BYTES);
    if (n < 0) return PackError::ReadError;
    if (n == 0) break;
    started = true;
    if (PackError e = z.feed(buf.get(), static_cast<size_t>(n), ZSTD_e_continue); e != PackError::Ok) return e;
  }
  if (!started) return PackError::Ok;
  if (PackError e = z.feed(nullptr, 0, ZSTD_e_end); e != PackError::Ok) return e;
  facts->original_size += in.bytes() - start;
  return w.section_end(CHUNK_STORED_END, in.bytes() - start) ? PackError::Ok : PackError::WriteError;
}

// Model sections follow one another until the input ends or one is cut
// (then the rest is stored).
PackError model_sections(HashedSource& in, ChunkWriter& w, ZSTD_CCtx* cctx, const ArchiveChoices& choices,
                         l3model::ModelMemory& memory, ImageGate* images, ArchiveReport& rep) {
  for (;;) {
    ModelSectionWriter section(in, w, cctx, choices.on_loss, choices.section_frames_cap, memory, choices.model_version,
                               images, choices.image_threads);
    const PackError e = section.run();
    rep.facts += section.facts();
    rep.model_cut = section.cut();
    const ImageTotals t = section.images();
    rep.images.images += t.images;
    rep.images.jpeg_bytes += t.jpeg_bytes;
    rep.images.record_bytes += t.record_bytes;
    ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only);
    // A section both full and cut for loss ends the model sections too.
    if (e != PackError::Ok || section.cut() || !section.full() || in.ended()) return e;
  }
}

}  // namespace

PackError write_archive(ByteSource& src, ByteSink& out, const ArchiveChoices& choices, ArchiveReport* report) {
  ArchiveReport rep;
  Xxh3Ptr hash(XXH3_createState());
  ZstdCCtxPtr cctx = make_archive_cctx();
  if (!hash || !cctx) {
    if (report) *report = rep;
    return PackError::OutOfMemory;
  }
  HashedSource in(src, hash.get());
  std::optional<ImageFormatSink> image_out;
  const bool images = choices.images && choices.sections == Sections::Model;
  if (images) image_out.emplace(out);
  ChunkWriter w(images ? static_cast<ByteSink&>(*image_out) : out);

  PackError e = w.header(current_header(choices.model_version)) ? PackError::Ok : PackError::WriteError;
  std::optional<l3model::ModelMemory> own_memory;  // (only sections made without a caller's memory)
  l3model::ModelMemory* memory = choices.memory ? choices.memory : &own_memory.emplace();
  if (e == PackError::Ok && choices.sections == Sections::Model)
    e = model_sections(in, w, cctx.get(), choices, *memory, images ? &*image_out : nullptr, rep);
  if (e == PackError::Ok) e = stored_section(in, w, cctx.get(), &rep.facts);
  rep.input = in.digest();
  if (e == PackError::Ok && !w.end(Trailer{rep.facts, rep.input.high, rep.input.low})) e = PackError::WriteError;
  if (e == PackError::Ok && image_out && !image_out->finish()) e = PackError::WriteError;
  rep.archive_size = w.bytes();
  if (report) *report = rep;
  return e;
}

}  // namespace l3pack
