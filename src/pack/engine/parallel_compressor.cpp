// SPDX-License-Identifier: BSD-3-Clause
// parallel_compressor.cpp - the part queue: the calling thread reads parts
// and writes finished ones in order, the worker pool packs them (or, one
// part at a time, the calling thread itself). A failed allocation on the
// calling thread leaves as std::bad_alloc (the callers' run_guarded makes it
// OutOfMemory); the pool's workers end theirs as OutOfMemory results of
// their parts.
#include "pack/engine/parallel_compressor.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "image/image_finder.h"
#include "pack/archive/chunk_writer.h"
#include "pack/archive/hashing_streams.h"
#include "pack/archive/library_handles.h"
#include "pack/engine/thread_budget.h"
#include "pack/engine/worker_pool.h"

namespace l3pack {

namespace {

struct Part {
  std::vector<uint8_t> input;
  std::vector<uint8_t> archive;
  PackReport report;
  WorkerPool::Outcome packed;
};

// One part as a whole archive in memory; stored again when its model
// attempt came out larger than a part may be.
PackError pack_part(Part& p, const PackOptions& given, ModelMemories& memory) {
  // A part is in memory whole, so whether it holds a JPEG image at all is
  // known before it is coded: one that holds none is coded with image coding
  // off, which writes the same bytes as image coding that finds none, but
  // without holding its output (and its verifier) back until its literal
  // stream's first bytes come, which in a part cut between frames can be
  // megabytes in.
  PackOptions options = given;
  options.verify_inline_bytes = 0;  // its verifier is counted as a thread of the run
  if (options.images && l3image::find_images(p.input.data(), p.input.size()).empty()) options.images = false;
  MemorySource in(p.input.data(), p.input.size());
  MemorySink out(&p.archive);
  PackError e = pack_stream(in, out, options, &p.report, &memory);
  if (e == PackError::Ok && p.archive.size() > PART_ARCHIVE_MAX) {
    PackOptions stored = options;
    stored.mode = PackMode::Stored;
    in.rewind();
    out.reset();
    e = pack_stream(in, out, stored, &p.report, &memory);
    p.report.redone_stored = true;
    if (e == PackError::Ok && p.archive.size() > PART_ARCHIVE_MAX) e = PackError::CompressorError;
  }
  return e;
}

void add_part(PackReport& sum, const PackReport& part, bool first) {
  sum.facts += part.facts;
  sum.images += part.images;
  sum.image_bytes += part.image_bytes;
  sum.image_record_bytes += part.image_record_bytes;
  sum.stored = (first || sum.stored) && part.stored;
  sum.model_cut |= part.model_cut;
  sum.redone_stored |= part.redone_stored;
  sum.verify_fell_back |= part.verify_fell_back;
}

PackError write_part(ChunkWriter& w, const Part& p) {
  if (!w.part(PartSizes{p.archive.size(), p.input.size()}) || !w.put(p.archive.data(), p.archive.size()))
    return PackError::WriteError;
  return PackError::Ok;
}

// The input as one archive of the first part's bytes.
PackError pack_single(std::vector<uint8_t>& input, ByteSink& out, const PackOptions& options, PackReport& rep,
                      ModelMemories* memory) {
  MemorySource in(input.data(), input.size());
  return pack_stream(in, out, options, &rep, memory);
}

}  // namespace

PackError pack_parallel(ByteSource& src, ByteSink& out, const ParallelOptions& options, PackReport* report,
                        ModelMemories* memory) {
  PackReport rep;
  PackError e = PackError::Ok;
  if (!options.parts) {
    e = pack_stream(src, out, options.pack, &rep, memory);
    if (report) *report = rep;
    return e;
  }
  // A verified part keeps two threads busy, its coder and its lockstep
  // verifier.
  const int threads_per_part = options.pack.verify ? 2 : 1;
  const int workers = WorkerPool::busy_workers(options.threads, threads_per_part);
  Xxh3Ptr hash(XXH3_createState());
  if (!hash) return PackError::OutOfMemory;
  HashedSource in(src, hash.get());
  SectionSlicer slicer(in, options.part_bytes, options.cut);
  auto first = std::make_shared<Part>();
  e = slicer.next(first->input);
  if (e != PackError::Ok || slicer.ended()) {
    if (e == PackError::Ok) {
      // One archive: libjxl may have the threads the parts would have had.
      PackOptions single = options.pack;
      single.image_threads = bounded_threads(options.threads);
      single.verify_inline_bytes = 0;  // its verifier is counted as a thread of the run
      e = pack_single(first->input, out, single, rep, memory);
    }
    if (report) *report = rep;
    return e;
  }

  ChunkWriter w(out);
  ArchiveHeader h = current_header(options.pack.model_version);
  h.format_version = FORMAT_VERSION_PARTS;
  if (e == PackError::Ok && !w.header(h)) e = PackError::WriteError;
  bool first_written = false;
  if (workers == 1) {
    // One part at a time: packed here, with no thread waiting on another.
    std::optional<ModelMemories> own_memory;
    ModelMemories& mem = memory ? *memory : own_memory.emplace();
    for (Part& p = *first; e == PackError::Ok;) {
      e = run_guarded([&] { return pack_part(p, options.pack, mem); }, PackError::EncoderError);
      if (e == PackError::Ok) e = write_part(w, p);
      add_part(rep, p.report, !first_written);
      first_written = true;
      if (e != PackError::Ok || slicer.ended()) break;
      p.archive.clear();
      p.report = PackReport{};
      e = slicer.next(p.input);
    }
  } else if (e == PackError::Ok) {
    std::vector<ModelMemories> memories;  // each worker's, for its parts in turn (outlives the pool)
    WorkerPool pool(options.threads, threads_per_part, 0, PackError::EncoderError);
    e = pool.start_error();
    memories = std::vector<ModelMemories>(static_cast<size_t>(pool.workers()));
    const PackOptions& pack = options.pack;
    const auto submit = [&](const std::shared_ptr<Part>& p) {
      pool.submit([p, &pack, &memories](size_t worker) { return pack_part(*p, pack, memories[worker]); }, p->packed);
    };
    std::deque<std::shared_ptr<Part>> in_flight;
    if (e == PackError::Ok) {
      in_flight.push_back(first);
      submit(first);
    }
    while (e == PackError::Ok && !in_flight.empty()) {
      while (e == PackError::Ok && !slicer.ended() && in_flight.size() < static_cast<size_t>(pool.busy()) + 1) {
        auto p = std::make_shared<Part>();
        e = slicer.next(p->input);
        if (e != PackError::Ok) break;
        in_flight.push_back(p);
        submit(p);
      }
      if (e != PackError::Ok) break;
      std::shared_ptr<Part> head = std::move(in_flight.front());
      in_flight.pop_front();
      e = pool.wait(head->packed);
      if (e == PackError::Ok) e = write_part(w, *head);
      add_part(rep, head->report, !first_written);
      first_written = true;
    }
  }  // parts not written are dropped with the pool
  const Digest input = in.digest();
  if (e == PackError::Ok && !w.end(Trailer{rep.facts, input.high, input.low})) e = PackError::WriteError;
  rep.archive_size = w.bytes();
  if (report) *report = rep;
  return e;
}

}  // namespace l3pack
