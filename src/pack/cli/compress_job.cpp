// SPDX-License-Identifier: BSD-3-Clause
// compress_job.cpp - the compress operation: progress line, compression with
// its fallback note, the summary line.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "pack/archive/archive_facts.h"
#include "pack/cli/exit_codes.h"
#include "pack/cli/operations.h"
#include "pack/engine/parallel_compressor.h"
#include "pack/cli/progress_source.h"

namespace l3pack {

// Compresses one opened input into an open descriptor and turns the outcome into a JobResult. The
// options are copied into ParallelOptions, the input is read through ProgressSource, and
// pack_parallel moves the data and fills rep. A failure is reported here and returns empty
// figures. The summary is returned rather than printed, because the caller shows it only after the
// output has been committed.
JobResult compress_job(const SourceFile& src, int out_fd, const std::string& name, const JobOptions& o,
                       JobConsole& console, JobMemory& memory) {
  ParallelOptions parallel;
  parallel.pack.mode = o.mode;
  parallel.pack.verify = o.verify;
  parallel.pack.model_version = o.model_version;
  parallel.parts = o.parts;
  parallel.threads = o.threads;
  parallel.part_bytes = o.part_bytes;
  // Compression may redo the input stored only when both ends can start over.
  FdSource file(src.fd());
  ProgressSource in(file, wants_progress_bar(o, src), console, name, static_cast<uint64_t>(src.st().st_size));
  FdSink out(out_fd);
  PackReport rep;
  const PackError e = pack_parallel(in, out, parallel, &rep, &memory.pack);
  // Ended on both paths, before an error, a note or the summary can be printed.
  in.end();
  if (e != PackError::Ok) {
    // An empty text means there is no I/O cause to show, and the error's general name is used.
    const std::string io = io_error_text(e, file.error(), out.error());
    console.error(name, io.empty() ? error_name(e) : io);
    return {compression_exit_code(e), "", {}};
  }
  if (rep.verify_fell_back && !o.quiet)
    console.note("l3pack: " + name + ": verification of the model coding failed; stored instead");
  JobResult r{EXIT_PACK_OK, "", {rep.facts, rep.archive_size}};
  if (o.verbose) {
    // Images recompressed: how many, and the bytes their records saved.
    char images[96] = "";
    // The min stops the unsigned difference from wrapping when the records outgrow the images:
    // 1000 image bytes with 1200 record bytes give 0 saved.
    if (rep.images != 0)
      std::snprintf(images, sizeof images, ", %" PRIu64 " image%s (%" PRIu64 " bytes saved)", rep.images,
                    rep.images == 1 ? "" : "s", rep.image_bytes - std::min(rep.image_bytes, rep.image_record_bytes));
    char buf[640];
    // snprintf cuts the line at the buffer's size, so a very long name can cost the summary its
    // end but cannot overrun buf.
    std::snprintf(buf, sizeof buf, "%s: %s -> %s (%.2f%% saved), %s, %" PRIu64 " frames (%" PRIu64 " raw)%s%s",
                  name.c_str(), mib(rep.facts.original_size).c_str(), mib(rep.archive_size).c_str(),
                  percent_saved(rep.facts.original_size, rep.archive_size),
                  rep.stored ? "stored" : (rep.model_cut ? "model, then stored" : "model"), rep.facts.frames,
                  rep.facts.raw_frames, images, o.verify ? ", verified" : "");
    r.summary = buf;
  }
  return r;
}

}  // namespace l3pack
