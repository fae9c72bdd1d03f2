// SPDX-License-Identifier: BSD-3-Clause
// run_totals.h - the line of totals at the end of a run that handled more
// than one file: files, bytes in and out, saving and time under -v, a
// summing row under -l.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pack/job_options.h"
#include "pack/operations.h"

namespace l3pack {

// The totals of `results` (one per job run), or "" when the run handled at
// most one file or the operation prints none (-v off, and not -l). Counts
// the files that succeeded, and names the failed ones' number.
std::string totals_line(const std::vector<JobResult>& results, const JobOptions& o, double seconds);

}  // namespace l3pack
