// SPDX-License-Identifier: BSD-3-Clause
// run_totals.cpp - counting a run's files and summing the figures of its
// jobs into one line.
#include "pack/cli/run_totals.h"

#include <cstdio>

#include "pack/archive/archive_facts.h"

namespace l3pack {

// Reduces a run's job results to one closing line. totals_line has count_files add the jobs to the
// folder walk's counts, sums the figures of jobs with code 0 alone, and has files_text word the
// counts. The walk's own done count is dropped: 1 skipped in the walk, then two jobs with code 0
// and one failure, gives 2 done, 1 failed, 1 skipped.
RunCounts count_files(const std::vector<JobResult>& results, const RunCounts& walked) {
  RunCounts c = walked;
  c.done = 0;
  for (const JobResult& r : results) {
    if (r.code == 0) ++c.done;
    else if (r.skipped) ++c.skipped;
    else ++c.failed;
  }
  return c;
}

std::string files_text(const RunCounts& c) {
  std::string s = std::to_string(c.all()) + (c.all() == 1 ? " file" : " files");
  if (c.done == c.all()) return s;
  s += " (" + std::to_string(c.done) + " done";
  if (c.failed) s += ", " + std::to_string(c.failed) + " failed";
  if (c.skipped) s += ", " + std::to_string(c.skipped) + " skipped";
  return s + ")";
}

std::string totals_line(const std::vector<JobResult>& results, const RunCounts& walked, const JobOptions& o,
                        double seconds) {
  const RunCounts c = count_files(results, walked);
  // Skipped files do not count towards the two: one done and five skipped gives no line.
  if (c.done + c.failed < 2 || (!o.verbose && o.op != Operation::List)) return "";
  JobFigures sum;
  for (const JobResult& r : results) {
    if (r.code != 0) continue;
    sum.facts += r.figures.facts;
    sum.archive += r.figures.archive;
  }
  if (o.op == Operation::List) return list_totals(sum, c, "total, " + files_text(c), o);
  // In the order of the per-file lines: what was read, then what was made.
  const bool compress = o.op == Operation::Compress;
  const uint64_t in = compress ? sum.facts.original_size : sum.archive;
  const uint64_t out = compress ? sum.archive : sum.facts.original_size;
  char buf[256];
  // The saving takes original size, then archive size in both directions, unlike in and out, which
  // swap.
  std::snprintf(buf, sizeof buf, "total: %s: %s -> %s (%.2f%% saved), %.2f s", files_text(c).c_str(),
                mib(in).c_str(), mib(out).c_str(), percent_saved(sum.facts.original_size, sum.archive), seconds);
  return buf;
}

}  // namespace l3pack
