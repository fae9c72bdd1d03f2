// SPDX-License-Identifier: BSD-3-Clause
// file_jobs.h - what the command line does to one file: open it, name and
// open its output, run the operation, give the output its final name.
#pragma once

#include <string>

#include "pack/cli/exit_codes.h"
#include "pack/cli/job_console.h"
#include "pack/cli/job_options.h"
#include "pack/cli/operations.h"

namespace l3pack {

// Does the operation on `path` ("-" for standard input); returns its exit
// code and, on success, its figures.
// `memory` holds the model's tables from one file to the next.
JobResult run_job(const std::string& path, const JobOptions& options, JobConsole& console, JobMemory& memory);

}  // namespace l3pack
