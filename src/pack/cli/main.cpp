// SPDX-License-Identifier: BSD-3-Clause
// main.cpp - the l3pack program: the command line taken apart (args.h),
// then the files (with -r those below the folders named), one job each, on
// up to -T threads, and the totals of the run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pack/cli/args.h"
#include "pack/cli/file_jobs.h"
#include "pack/cli/folder_walk.h"
#include "pack/cli/help_text.h"
#include "pack/cli/interrupt_cleanup.h"
#include "pack/cli/operations.h"
#include "pack/cli/run_totals.h"
#include "pack/cli/version_text.h"
#include "pack/engine/pack_levels.h"
#include "pack/engine/thread_budget.h"

using namespace l3pack;

namespace {

int usage_error(const std::string& msg) {
  std::fprintf(stderr, "l3pack: %s\nTry 'l3pack --help' for more information.\n", msg.c_str());
  return EXIT_PACK_USAGE;
}

}  // namespace

static int run_command_line(int argc, char** argv) {
  ParsedArgs parsed = parse_args(argc, argv);
  switch (parsed.action) {
    case ParsedArgs::Run: break;
    case ParsedArgs::Help: std::fputs(help_text().c_str(), stdout); return EXIT_PACK_OK;
    case ParsedArgs::Version: std::fputs(version_text().c_str(), stdout); return EXIT_PACK_OK;
    case ParsedArgs::UsageError: return usage_error(parsed.error);
  }
  JobOptions& o = parsed.line.job;
  std::vector<std::string>& files = parsed.line.files;
  int threads = parsed.line.threads;
  // As xz and zstd, before anything is done: compressed data is neither
  // read from a terminal nor written to one (-f allows both).
  const bool reads_stdin = std::find(files.begin(), files.end(), "-") != files.end();
  if (!o.force && o.op != Operation::Compress && reads_stdin && isatty(0)) {
    std::fprintf(stderr, "l3pack: compressed data not read from a terminal (use -f to force)\n");
    return EXIT_PACK_USAGE;
  }
  if (!o.force && o.op == Operation::Compress && (o.to_stdout || (reads_stdin && o.output.empty())) && isatty(1)) {
    std::fprintf(stderr, "l3pack: compressed data not written to a terminal (use -f to force)\n");
    return EXIT_PACK_USAGE;
  }
  const int level = level_or_default(parsed.line.level);
  o.model_version = level_model_version(level);
  // A level whose model this build does not write yet writes the strong one.
  if (o.op == Operation::Compress && level_falls_back(level) && !o.quiet)
    std::fprintf(stderr, "l3pack: level %d: the %s model is not released in this l3pack; writing model version %u\n",
                 level, level_range(level).name, unsigned{o.model_version});
  // -T 0: one thread per core, and parts even on one core, so that the
  // archive does not depend on the machine.
  o.parts = threads != 1;
  if (threads == 0) threads = threads_per_core();

  install_interrupt_cleanup();
  JobConsole console;
  const auto start = std::chrono::steady_clock::now();
  WalkResult walked = expand_folders(files, parsed.line.recursive, o, console);
  files = std::move(walked.files);
  if (o.op == Operation::List) print_list_header(o);
  // Output to standard output keeps the files' order: one file at a time
  // then. Otherwise -T N is shared between files and their parts so that
  // at most N threads are busy, verifiers included.
  const bool serial = o.to_stdout || o.op == Operation::List ||
                      std::find(files.begin(), files.end(), "-") != files.end();
  const FileThreads share =
      share_threads(threads, serial ? 1 : files.size(), o.op == Operation::Compress && o.verify);
  const int workers = std::min(share.files_at_once, MAX_TEMP_FILES);
  o.threads = share.threads_per_file;
  std::vector<JobResult> results(files.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    JobMemory memory;  // the model's tables, for the files this thread does in turn
    for (size_t k; (k = next++) < files.size();) results[k] = run_job(files[k], o, console, memory);
  };
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    {
      // The workers never run the signal handler; the main thread does.
      // Threads that cannot be started leave the files to those that were;
      // with none, the main thread does them.
      InterruptBlock block;
      try {
        pool.reserve(static_cast<size_t>(workers));
        for (int t = 0; t < workers; ++t) pool.emplace_back(work);
      } catch (const std::exception&) {
      }
    }
    if (pool.empty()) work();
    for (auto& t : pool) t.join();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  RunCounts walk_counts;
  walk_counts.failed = walked.failed;
  walk_counts.skipped = walked.skipped;
  if (std::string totals = totals_line(results, walk_counts, o, took.count()); !totals.empty()) {
    // Under the rows of -l on standard output; after the summaries of -v.
    if (o.op == Operation::List) console.out(totals);
    else console.note(totals);
  }
  // A write to stdout that failed during the run (rows of -l), or now.
  const int unwritten = std::fflush(stdout) != 0 ? errno : console.stdout_error();
  if (unwritten != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "l3pack: (stdout): write error%s%s\n", unwritten ? ": " : "",
                 unwritten ? std::strerror(unwritten) : "");
    return EXIT_PACK_FAILED;
  }
  int code = walked.code;
  for (const JobResult& r : results) code = std::max(code, r.code);
  return code;
}

// A failed allocation outside the files' jobs (the command line, the list
// of files) ends the run as one inside them does.
int main(int argc, char** argv) {
  try {
    return run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("l3pack: out of memory\n", stderr);
    return EXIT_PACK_FAILED;
  }
}
