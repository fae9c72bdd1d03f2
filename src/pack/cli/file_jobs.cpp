// SPDX-License-Identifier: BSD-3-Clause
// file_jobs.cpp - one file's life: its input, its output's name and
// temporary file, the operation's runner, then the final name, the summary
// and, with --rm, the input's removal.
#include "pack/cli/file_jobs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pack/cli/output_file.h"
#include "pack/cli/output_names.h"
#include "pack/cli/source_file.h"

namespace l3pack {

namespace {

JobResult refuse(JobConsole& console, const std::string& name, const std::string& cause) {
  console.error(name, cause);
  return {EXIT_PACK_FAILED, "", {}};
}

// A file the operation does not take: counted apart from the failed ones.
JobResult skip(JobConsole& console, const std::string& name, const std::string& cause) {
  JobResult r = refuse(console, name, cause);
  r.skipped = true;
  return r;
}

// Where the output of compressing or decompressing `path` goes: its file
// name, or "" for standard output; `refusal` is set when there is none.
std::string output_path(const std::string& path, bool from_stdin, const JobOptions& o, std::string* refusal) {
  if (o.to_stdout || (from_stdin && o.output.empty())) return "";
  if (!o.output.empty()) return o.output;
  const OutputName n = o.op == Operation::Compress ? compressed_name(path) : decompressed_name(path);
  *refusal = n.refusal;
  return n.path;
}

JobResult job_of(const std::string& path, const JobOptions& o, JobConsole& console, JobMemory& memory) {
  const std::string name = display_name(path);
  SourceFile src;
  if (std::string err = src.open(path); !err.empty())
    return src.is_directory() ? skip(console, name, err + ", skipped") : refuse(console, name, err);
  if (o.op == Operation::List) return list_job(src, name, o, console);

  OutputFile out;
  std::string out_path;  // "" for standard output (or none, with -t)
  if (o.op != Operation::Test) {
    std::string refusal;
    out_path = output_path(path, src.is_stdin(), o, &refusal);
    if (!refusal.empty()) return skip(console, name, refusal);
    const bool compressed = o.op == Operation::Compress;
    refusal = out_path.empty() ? out.open_stdout(src.st(), compressed, o.force)
                               : out.open_file(out_path, src.st(), o.force, compressed);
    if (!refusal.empty()) return refuse(console, name, refusal);
  }

  const JobResult r = o.op == Operation::Compress ? compress_job(src, out.fd(), name, o, console, memory)
                                                  : decompress_job(src, out.fd(), name, o, console, memory);
  if (r.code != EXIT_PACK_OK) return r;  // the temporary output is removed
  if (std::string err = out.commit(); !err.empty()) return refuse(console, name, "cannot write output: " + err);
  if (!r.summary.empty()) console.note(r.summary);
  // --rm as zstd's: only once the output file is complete (verified when
  // compressing) and has its final name; never for standard input, and
  // ignored when the output goes to standard output.
  if (o.remove_input && !out_path.empty() && !src.is_stdin() && unlink(path.c_str()) != 0)
    return refuse(console, name, std::string("cannot remove input: ") + std::strerror(errno));
  return r;
}

}  // namespace

// A failed allocation of this thread anywhere in the file's job (the
// job's own threads end theirs as results) fails the file as out of
// memory, its temporary output removed as the job unwinds. The line is
// printed without making a string.
JobResult run_job(const std::string& path, const JobOptions& o, JobConsole& console, JobMemory& memory) {
  JobResult r;
  const PackError e = run_guarded(
      [&] {
        r = job_of(path, o, console, memory);
        return PackError::Ok;
      },
      o.op == Operation::Compress ? PackError::EncoderError : PackError::DecoderError);
  if (e == PackError::Ok) return r;
  std::fprintf(stderr, "l3pack: %s: %s\n", path == "-" ? "(stdin)" : path.c_str(), error_name(e));
  return {EXIT_PACK_FAILED, "", {}};
}

}  // namespace l3pack
