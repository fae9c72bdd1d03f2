// SPDX-License-Identifier: BSD-3-Clause
// decompressor.cpp - reads an archive's header and then its sections in
// order (model sections through ModelSectionReader, stored sections through
// zstd) up to the END chunk, whose size and checksum the output must match.
#include "pack/engine/decompressor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "pack/archive/chunk_reader.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/library_handles.h"
#include "pack/engine/model_section_reader.h"
#include "pack/engine/version_check.h"
#include "pack/archive/zstd_frame_reader.h"

namespace l3pack {

namespace {

// The payloads of a stored section's STORED chunks, up to its STORED_END.
class StoredPayloads : public PayloadFeed {
 public:
  StoredPayloads(ChunkReader& r, Chunk&& first) : r_(r), c_(std::move(first)), have_chunk_(true) {}
  PackError next(std::vector<uint8_t>& payload, bool* end) override {
    if (!have_chunk_)
      if (PackError e = r_.next(c_); e != PackError::Ok) return e;
    have_chunk_ = false;
    if (c_.type == CHUNK_STORED_END) {
      declared_ = decode_section_end(c_.payload.data());
      *end = true;
      return PackError::Ok;
    }
    // (The writer's stored chunks each carry at least one byte.)
    if (c_.type != CHUNK_STORED || c_.payload.empty()) return PackError::BadChunk;
    payload = std::move(c_.payload);
    return PackError::Ok;
  }
  // The original bytes STORED_END gives for the section.
  uint64_t declared() const { return declared_; }

 private:
  ChunkReader& r_;
  Chunk c_;
  bool have_chunk_;
  uint64_t declared_ = 0;
};

// Adds the bytes it rebuilds to *decoded.
PackError stored_section(ChunkReader& r, HashedSink& out, ZSTD_DCtx* dctx, Chunk&& first, ArchiveFacts* decoded) {
  StoredPayloads payloads(r, std::move(first));
  ZstdFrameReader z(dctx, payloads);
  const size_t buf_bytes = ZSTD_DStreamOutSize();
  const auto buf = std::make_unique_for_overwrite<uint8_t[]>(buf_bytes);  // not cleared: touched as filled
  const uint64_t start = out.bytes();
  for (long k; (k = z.read(buf.get(), buf_bytes)) != 0;) {
    if (k < 0) return z.error();
    if (!out.write(buf.get(), static_cast<size_t>(k))) return PackError::WriteError;
  }
  if (!z.frame_done()) return PackError::CorruptLiterals;
  if (payloads.declared() != out.bytes() - start) return PackError::SizeMismatch;
  // The writer stores only input that is there.
  if (out.bytes() == start) return PackError::BadChunk;
  decoded->original_size += out.bytes() - start;
  return PackError::Ok;
}

PackError read_header(ChunkReader& r, ArchiveHeader* h) {
  uint8_t bytes[HEADER_BYTES];
  const long k = r.read_exact(bytes, sizeof bytes);
  if (k < 0) return PackError::ReadError;
  if (PackError e = decode_header(bytes, static_cast<size_t>(k), h); e != PackError::Ok) return e;
  // This reader takes format 1 only, as readers before format 2 did: archives
  // of parts are read a level above (unpack_archive), and one inside a part
  // is refused.
  if (h->format_version == FORMAT_VERSION_PARTS) return PackError::UnsupportedVersion;
  return check_decodable(*h);
}

// The END chunk: the output must have its size and checksum, the counts
// must be those decoded, and, for an archive read `alone`, nothing may follow.
PackError check_end(ChunkReader& r, const Chunk& end, const Digest& output, UnpackReport& rep, bool alone) {
  rep.trailer = decode_trailer(end.payload.data());
  if (PackError e = check_trailer(rep, output); e != PackError::Ok || !alone) return e;
  uint8_t extra;
  const long t = r.read_exact(&extra, 1);
  if (t < 0) return PackError::ReadError;
  return t > 0 ? PackError::TrailingData : PackError::Ok;
}

// The sections in the order the writer makes them: model sections, then
// at most one stored section for the rest of the input. A section after the
// stored one, or after a model section that rebuilt nothing (whose input had
// ended), is one the writer never makes: with no output of its own it
// would pass unseen.
PackError read_sections(ChunkReader& r, HashedSink& out, ZSTD_DCtx* dctx, l3model::ModelMemory& memory,
                        UnpackReport& rep, bool alone) {
  bool last = false;  // a section was read after which only the END chunk comes
  for (;;) {
    Chunk c;
    if (PackError e = r.next(c); e != PackError::Ok) return e;
    if (c.type == CHUNK_END) return check_end(r, c, out.digest(), rep, alone);
    if (last) return PackError::BadChunk;
    const uint64_t start = out.bytes();
    PackError e;
    if (c.type == CHUNK_FRAMES || c.type == CHUNK_LITERALS) {
      ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
      ModelSectionReader section(r, out, dctx, rep.header.model_version, memory,
                                 rep.header.format_version == FORMAT_VERSION_IMAGES);
      e = section.run(std::move(c), &rep.damage);
      rep.peak_queued = std::max(rep.peak_queued, section.peak_queued());
      rep.decoded += section.facts();
      rep.images += section.images();
      last = out.bytes() == start;
    } else if (c.type == CHUNK_STORED) {
      ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
      e = stored_section(r, out, dctx, std::move(c), &rep.decoded);
      last = true;
    } else {
      e = PackError::BadChunk;
    }
    if (e != PackError::Ok) return e;
  }
}

PackError unpack_one(ByteSource& in, ByteSink& out, UnpackReport* report, l3model::ModelMemory* memory, bool alone) {
  UnpackReport local;
  UnpackReport& rep = report ? *report : local;
  rep = UnpackReport{};
  Xxh3Ptr hash(XXH3_createState());
  ZstdDCtxPtr dctx = make_archive_dctx();
  if (!hash || !dctx) return PackError::OutOfMemory;
  ChunkReader r(in);
  HashedSink o(out, hash.get());
  PackError e = read_header(r, &rep.header);
  std::optional<l3model::ModelMemory> own_memory;  // (only sections made without a caller's memory)
  if (!memory) memory = &own_memory.emplace();
  if (e == PackError::Ok) e = read_sections(r, o, dctx.get(), *memory, rep, alone);
  const Digest d = o.digest();
  rep.output_size = d.size;
  rep.archive_size = r.bytes();
  rep.hash_high = d.high;
  rep.hash_low = d.low;
  return e;
}

}  // namespace

PackError check_trailer(const UnpackReport& r, const Digest& output) {
  const Trailer& t = r.trailer;
  if (t.facts.original_size != output.size) return PackError::SizeMismatch;
  if (t.hash_high != output.high || t.hash_low != output.low) return PackError::ChecksumMismatch;
  // (The original sizes agree by now: the counts are what is left.)
  return t.facts == r.decoded ? PackError::Ok : PackError::CountMismatch;
}

PackError unpack_stream(ByteSource& in, ByteSink& out, UnpackReport* report, l3model::ModelMemory* memory) {
  return unpack_one(in, out, report, memory, true);
}

PackError unpack_stream_member(ByteSource& in, ByteSink& out, UnpackReport* report, l3model::ModelMemory* memory) {
  return unpack_one(in, out, report, memory, false);
}

std::string unpack_error_text(PackError e, const UnpackReport& report) {
  if (e == PackError::UnsupportedVersion) return refusal_text(report.header);
  return error_text(e, report.damage);
}

}  // namespace l3pack
