// SPDX-License-Identifier: BSD-3-Clause
// main.cpp - the l3pack command line: options in the manner of xz and zstd,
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

#include "pack/cli/file_jobs.h"
#include "pack/cli/folder_walk.h"
#include "pack/cli/interrupt_cleanup.h"
#include "pack/cli/operations.h"
#include "pack/cli/run_totals.h"
#include "pack/engine/thread_budget.h"
#include "pack/cli/version_text.h"

using namespace l3pack;

namespace {

void usage(FILE* f) {
  std::fputs(
      "Usage: l3pack [OPTION]... [FILE]...\n"
      "Compress MP3 files losslessly into FILE.l3p (or decompress them).\n"
      "With no FILE, or when FILE is -, read standard input and write standard output.\n\n"
      "  -z, --compress     compress (the default)\n"
      "  -d, --decompress   decompress FILE.l3p into FILE\n"
      "  -t, --test         test the integrity of archives\n"
      "  -l, --list         list each archive: original and archive size (KiB,\n"
      "                     MiB, ... as xz -l), saving, frames, raw frames,\n"
      "                     literal bytes; with -v also exact bytes, archive\n"
      "                     format, model version and parts, and each archive\n"
      "                     of concatenated ones\n"
      "  -c, --stdout       write to standard output and keep the input\n"
      "  -o FILE            write to FILE (one input only; - is standard output); a\n"
      "                     FIFO or device is written into, never replaced\n"
      "  -r, --recursive    take the regular files below each folder FILE, in\n"
      "                     sorted order; symbolic links below it are not\n"
      "                     followed; skipped there: .l3p files when compressing,\n"
      "                     files without .l3p otherwise (a note each with -v)\n"
      "  -k, --keep         keep the input (the default; cancels an earlier --rm)\n"
      "      --rm           remove each input once its output file is complete\n"
      "                     (verified when compressing); kept on any failure,\n"
      "                     with -c, -t, -l and for standard input\n"
      "  -f, --force        overwrite outputs; read compressed data from a terminal\n"
      "                     and write it to one\n"
      "  -T N, --threads=N  use N threads in all, verifiers included (default 1,\n"
      "                     0 to 256; 0: one per core); with N >= 2 or 0, inputs\n"
      "                     longer than a section are cut into sections (archive\n"
      "                     format 2), the same archive for every such N, with or\n"
      "                     without verification; files and sections at once\n"
      "                     share the N threads (a verified section takes two);\n"
      "                     decompression runs N sections at once\n"
      "      --section-size=SIZE  original bytes per section with -T N, N >= 2 or 0\n"
      "                     (default 3M; suffixes K, M; 4K to 63M)\n"
      "  -v, --verbose      a summary per file; on a terminal, for inputs over\n"
      "                     8 MiB, a progress line (percent, bytes, rate, time\n"
      "                     left; one for all files in flight); totals (files\n"
      "                     done, failed, skipped) after more than one file\n"
      "                     done or failed (also -l)\n"
      "  -q, --quiet        no warnings\n"
      "      --no-verify    do not decode each new archive to check it\n"
      "      --mode=MODE    auto (default), model or stored\n"
      "      --robot        -l as tab-separated fields for programs: per archive\n"
      "                     file, original, archive, saving, frames, raw,\n"
      "                     literals, format, model, parts, name; then totals,\n"
      "                     the sums, done, failed, skipped\n"
      "  -h, --help         this help\n"
      "  -V, --version      the version, and the model versions and archive formats\n"
      "                     written and read\n\n"
      "Outputs keep the input's mode, access and modification times (and, for\n"
      "root, its owner). SIGINT, SIGTERM and SIGHUP remove the temporary outputs\n"
      "of the files in flight (finished outputs stay) and end l3pack by that\n"
      "signal (a shell shows 130, 143, 129), as xz does.\n"
      "Concatenated archives (cat a.l3p b.l3p) decompress to the concatenated files.\n"
      "Compressed data is not read from or written to a terminal without -f.\n"
      "Exit status: 0 success, 1 usage error (or a terminal refused), 2 a file\n"
      "failed or a named file was skipped, 3 an archive is damaged.\n",
      f);
}

int usage_error(const std::string& msg) {
  std::fprintf(stderr, "l3pack: %s\nTry 'l3pack --help' for more information.\n", msg.c_str());
  return EXIT_PACK_USAGE;
}

// A byte count with an optional K or M (KiB, MiB) suffix, within the bounds of a section.
bool parse_section_size(const std::string& s, uint64_t& n) {
  std::string digits = s;
  uint64_t unit = 1;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'M')) {
    unit = digits.back() == 'K' ? 1u << 10 : 1u << 20;
    digits.pop_back();
  }
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  n = std::strtoull(digits.c_str(), nullptr, 10) * unit;
  return n >= PART_BYTES_MIN && n <= PART_BYTES_MAX;
}

// 0 (one per core) to MAX_THREADS.
bool parse_threads(const std::string& s, int& n) {
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  n = std::atoi(s.c_str());
  return n <= MAX_THREADS;
}

}  // namespace

static int run_command_line(int argc, char** argv) {
  JobOptions o;
  int threads = 1;
  bool recursive = false;
  std::vector<std::string> files;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (only_files || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
    } else if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      const std::string key = a.substr(0, eq);
      const std::string val = eq == std::string::npos ? "" : a.substr(eq + 1);
      if (key == "--compress") o.op = Operation::Compress;
      else if (key == "--decompress" || key == "--uncompress") o.op = Operation::Decompress;
      else if (key == "--test") o.op = Operation::Test;
      else if (key == "--list") o.op = Operation::List;
      else if (key == "--stdout") o.to_stdout = true;
      else if (key == "--keep") o.remove_input = false;
      else if (key == "--rm") o.remove_input = true;
      else if (key == "--force") o.force = true;
      else if (key == "--recursive") recursive = true;
      else if (key == "--verbose") o.verbose = true;
      else if (key == "--quiet") o.quiet = true;
      else if (key == "--no-verify") o.verify = false;
      else if (key == "--robot") o.robot = true;
      else if (key == "--help") { usage(stdout); return EXIT_PACK_OK; }
      else if (key == "--version") { std::fputs(version_text().c_str(), stdout); return EXIT_PACK_OK; }
      else if (key == "--threads") {
        if (!parse_threads(val, threads)) return usage_error("bad thread count: " + val + " (0 to 256)");
      } else if (key == "--section-size") {
        if (!parse_section_size(val, o.part_bytes)) return usage_error("bad section size: " + val);
      } else if (key == "--mode") {
        if (val == "auto") o.mode = PackMode::Auto;
        else if (val == "model") o.mode = PackMode::Model;
        else if (val == "stored") o.mode = PackMode::Stored;
        else return usage_error("bad mode: " + val);
      } else {
        return usage_error("unknown option " + a);
      }
    } else {
      // Short options, combinable: -dc, -T2, -T 2, -oFILE, -o FILE.
      for (size_t j = 1; j < a.size(); ++j) {
        const char c = a[j];
        switch (c) {
          case 'z': o.op = Operation::Compress; break;
          case 'd': o.op = Operation::Decompress; break;
          case 't': o.op = Operation::Test; break;
          case 'l': o.op = Operation::List; break;
          case 'c': o.to_stdout = true; break;
          case 'k': o.remove_input = false; break;
          case 'f': o.force = true; break;
          case 'r': recursive = true; break;
          case 'v': o.verbose = true; break;
          case 'q': o.quiet = true; break;
          case 'h': usage(stdout); return EXIT_PACK_OK;
          case 'V': std::fputs(version_text().c_str(), stdout); return EXIT_PACK_OK;
          case 'T':
          case 'o': {
            std::string val = a.substr(j + 1);
            if (val.empty()) {
              if (i + 1 >= argc) return usage_error(std::string("option -") + c + " needs an argument");
              val = argv[++i];
            }
            if (c == 'T' && !parse_threads(val, threads)) return usage_error("bad thread count: " + val + " (0 to 256)");
            if (c == 'o') o.output = val;
            j = a.size();
            break;
          }
          default:
            return usage_error(std::string("unknown option -") + c);
        }
      }
    }
  }
  if (files.empty()) files.push_back("-");
  if (!o.output.empty() && (files.size() != 1 || o.to_stdout || recursive))
    return usage_error("-o takes exactly one input and excludes -c and -r");
  if (o.output == "-") {  // -o - is standard output, as a file name - is standard input
    o.output.clear();
    o.to_stdout = true;
  }
  if (std::count(files.begin(), files.end(), "-") > 1) return usage_error("standard input named twice");
  if (o.quiet) o.verbose = false;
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
  // -T 0: one thread per core, and parts even on one core, so that the
  // archive does not depend on the machine.
  o.parts = threads != 1;
  if (threads == 0) threads = threads_per_core();

  install_interrupt_cleanup();
  JobConsole console;
  const auto start = std::chrono::steady_clock::now();
  WalkResult walked = expand_folders(files, recursive, o, console);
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
