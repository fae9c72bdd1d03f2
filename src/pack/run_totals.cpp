// SPDX-License-Identifier: BSD-3-Clause
// run_totals.cpp - summing the figures of a run's jobs into one line.
#include "pack/run_totals.h"

#include <cstdio>

namespace l3pack {

std::string totals_line(const std::vector<JobResult>& results, const JobOptions& o, double seconds) {
  if (results.size() < 2 || (!o.verbose && o.op != Operation::List)) return "";
  JobFigures sum;
  size_t done = 0;
  for (const JobResult& r : results) {
    if (r.code != 0) continue;
    ++done;
    sum.original += r.figures.original;
    sum.archive += r.figures.archive;
    sum.frames += r.figures.frames;
    sum.raw_frames += r.figures.raw_frames;
    sum.literal_bytes += r.figures.literal_bytes;
  }
  const std::string files = std::to_string(done) + (done == 1 ? " file" : " files");
  if (o.op == Operation::List) return list_totals_row(sum, "total, " + files);
  const size_t failed = results.size() - done;
  // In the order of the per-file lines: what was read, then what was made.
  const bool compress = o.op == Operation::Compress;
  const uint64_t in = compress ? sum.original : sum.archive;
  const uint64_t out = compress ? sum.archive : sum.original;
  char failed_note[48] = "";
  if (failed) std::snprintf(failed_note, sizeof failed_note, " (%zu failed)", failed);
  char buf[256];
  std::snprintf(buf, sizeof buf, "total: %s%s: %s -> %s (%.2f%% saved), %.2f s", files.c_str(), failed_note,
                mib(in).c_str(), mib(out).c_str(), percent_saved(sum.original, sum.archive), seconds);
  return buf;
}

}  // namespace l3pack
