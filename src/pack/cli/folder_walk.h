// SPDX-License-Identifier: BSD-3-Clause
// folder_walk.h - the inputs of -r: the regular files below the folders
// named on the command line, in sorted order, as zstd -r and gzip -r find
// them.
#pragma once

#include <string>
#include <vector>

#include "pack/cli/job_console.h"
#include "pack/cli/job_options.h"

namespace l3pack {

struct WalkResult {
  std::vector<std::string> files;  // the jobs to run, in order
  int code = 0;                    // EXIT_PACK_FAILED when a folder could not be read
  size_t failed = 0;               // folders and entries that could not be read
  size_t skipped = 0;              // files below the folders that the operation does not take
};

// Replaces every folder among `args` by the files below it when `recursive`
// (a folder, or a symbolic link to one, named here is entered; symbolic
// links met below it are not followed, nor are other non-regular files
// taken). Below a folder, files the operation does not take are skipped:
// .l3p files when compressing, files without the suffix otherwise (a note
// each under -v), and the temporary outputs of a run (.NAME.l3tmp-XXXXXX).
// Without `recursive`, or for names that are not folders, `args` stay as
// they are (a folder then gets its one-line refusal from its job).
WalkResult expand_folders(const std::vector<std::string>& args, bool recursive, const JobOptions& o,
                          JobConsole& console);

}  // namespace l3pack
