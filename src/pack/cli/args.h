// SPDX-License-Identifier: BSD-3-Clause
// args.h - the l3pack command line taken apart: argv into the options and
// files of a run, which main then runs (as xz's args.c does for xz).
// Nothing is printed or done here.
#pragma once

#include <string>
#include <vector>

#include "pack/cli/job_options.h"

namespace l3pack {

// What argv asks for.
struct CommandLine {
  JobOptions job;          // (job.threads and job.parts are main's to set)
  int threads = 1;         // -T as given: 0 is one per core
  bool recursive = false;  // -r
  int level = 0;           // -1 .. -9, --fast, --best (the last one given); 0: none
  std::vector<std::string> files;  // as named; "-" when none is
};

struct ParsedArgs {
  enum Action { Run, Help, Version, UsageError };
  Action action = Run;
  std::string error;  // UsageError: what is wrong, one line
  CommandLine line;
};

// Options in the manner of xz and zstd: short ones combinable (-dc, -T2,
// -T 2, -oFILE, -o FILE, -9c), long ones with =VALUE, "--" before file
// names that start with '-'. Stops at the first --help, --version or
// usage error, as the program does; then checks the options against each
// other (-o with one input only, standard input named once).
ParsedArgs parse_args(int argc, const char* const* argv);

}  // namespace l3pack
