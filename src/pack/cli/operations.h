// SPDX-License-Identifier: BSD-3-Clause
// operations.h - one runner per operation on a job's opened input: each
// drives its direction, prints its own errors and notes, and maps its
// failures to exit codes (exit_codes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/archive/archive_facts.h"
#include "pack/cli/job_console.h"
#include "pack/cli/job_options.h"
#include "pack/engine/pack_policy.h"
#include "pack/cli/source_file.h"

namespace l3pack {

// What a finished job counts towards the totals of a run.
struct JobFigures {
  ArchiveFacts facts;     // the archive's (original_size: the uncompressed side's bytes)
  uint64_t archive = 0;   // bytes of the archive
};

struct JobResult {
  int code = 0;
  // With -v, the line to print once the output has its final name.
  std::string summary;
  JobFigures figures;  // when code is 0
  // Not a failure but a file the operation does not take (its suffix, a
  // folder without -r); its code is still EXIT_PACK_FAILED, as xz's and
  // gzip's warnings give 2.
  bool skipped = false;
};

// What became of the files of a run.
struct RunCounts {
  size_t done = 0;     // processed
  size_t failed = 0;   // an error (exit 2 or 3)
  size_t skipped = 0;  // not taken: the suffix, a folder without -r
  size_t all() const { return done + failed + skipped; }
};

// The frame model's tables a job thread keeps from one file to the next
// (see l3model::ModelMemory).
struct JobMemory {
  ModelMemories pack;           // compressing: the coder's and its verifier's
  l3model::ModelMemory unpack;  // decompressing and testing
};

// Compresses `src` into descriptor `out_fd`.
JobResult compress_job(const SourceFile& src, int out_fd, const std::string& name, const JobOptions& o,
                       JobConsole& console, JobMemory& memory);
// Decompresses `src` into descriptor `out_fd`; with -t (o.op == Test) the
// output is only checked, and `out_fd` is not used.
JobResult decompress_job(const SourceFile& src, int out_fd, const std::string& name, const JobOptions& o,
                         JobConsole& console, JobMemory& memory);
// Prints the listing of archive `src` (list_rows.h: a row, with -v a block
// of facts, with --robot one line of fields): from the header, chunk heads
// and END chunk of each archive in it when it is a regular file, else by
// decoding it (parts on up to o.threads). A file of concatenated archives
// is listed as one, their sums, after each of them when -v.
JobResult list_job(const SourceFile& src, const std::string& name, const JobOptions& o, JobConsole& console);
// The column heads of -l, printed once (none with -v or --robot).
void print_list_header(const JobOptions& o);
// What -l prints under the listed files: their sums and counts, named
// `label` ("total, 3 files").
std::string list_totals(const JobFigures& sum, const RunCounts& counts, const std::string& label,
                        const JobOptions& o);

}  // namespace l3pack
