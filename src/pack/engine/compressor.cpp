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
                         l3model::ModelMemory& memory,
                         ArchiveReport& rep) {
  for (;;) {
    ModelSectionWriter section(in, w, cctx, choices.on_loss, choices.section_frames_cap, memory, choices.model_version);
    const PackError e = section.run();
    rep.facts += section.facts();
    rep.model_cut = section.cut();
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
  ChunkWriter w(out);

  PackError e = w.header(current_header(choices.model_version)) ? PackError::Ok : PackError::WriteError;
  std::optional<l3model::ModelMemory> own_memory;  // (only sections made without a caller's memory)
  l3model::ModelMemory* memory = choices.memory ? choices.memory : &own_memory.emplace();
  if (e == PackError::Ok && choices.sections == Sections::Model)
    e = model_sections(in, w, cctx.get(), choices, *memory, rep);
  if (e == PackError::Ok) e = stored_section(in, w, cctx.get(), &rep.facts);
  rep.input = in.digest();
  if (e == PackError::Ok && !w.end(Trailer{rep.facts, rep.input.high, rep.input.low})) e = PackError::WriteError;
  rep.archive_size = w.bytes();
  if (report) *report = rep;
  return e;
}

}  // namespace l3pack
