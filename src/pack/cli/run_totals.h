// SPDX-License-Identifier: BSD-3-Clause
// run_totals.h - the line of totals at the end of a run that handled more
// than one file: files done, failed and skipped, bytes in and out, saving
// and time under -v, a summing row under -l.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pack/cli/job_options.h"
#include "pack/cli/operations.h"

namespace l3pack {

// The counts of `results` (one per job run) and of what the folder walk
// found before them (`walked`: its failed and skipped entries).
RunCounts count_files(const std::vector<JobResult>& results, const RunCounts& walked);

// "3 files" when all were done, else "4 files (2 done, 1 failed, 1
// skipped)", zero counts left out.
std::string files_text(const RunCounts& c);

// The totals of `results` (the sums of the files done), or "" when at most
// one file was done or failed, or the operation prints none (-v off, and
// not -l).
std::string totals_line(const std::vector<JobResult>& results, const RunCounts& walked, const JobOptions& o,
                        double seconds);

}  // namespace l3pack
