// file_jobs.h - what the command line does to one file: compress, decompress,
// test or list it, with xz-style output naming, refusal rules, temporary
// output names and one-line error messages.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "pack/compressor.h"

namespace l3pack {

enum class Operation { Compress, Decompress, Test, List };

struct JobOptions {
  Operation op = Operation::Compress;
  bool to_stdout = false;       // -c
  std::string output;           // -o (one input only)
  bool force = false;           // -f
  bool verbose = false;         // -v
  bool quiet = false;           // -q
  bool verify = true;           // --no-verify turns it off
  PackMode mode = PackMode::Auto;
};

// Exit codes; a run ends with the highest code any file produced.
enum ExitCode : int {
  EXIT_PACK_OK = 0,
  EXIT_PACK_USAGE = 1,    // bad command line; nothing was done
  EXIT_PACK_FAILED = 2,   // a file could not be processed (missing, refused, I/O error, verification)
  EXIT_PACK_DAMAGED = 3,  // an archive is damaged or is not an archive
};

// Shared by the threads of one run: serialises messages on stderr.
struct JobConsole {
  std::mutex mutex;
  void error(const std::string& name, const std::string& cause);
  void note(const std::string& line);
};

// Does the operation on `path` ("-" for standard input); returns its exit code.
int run_job(const std::string& path, const JobOptions& options, JobConsole& console);

// Prints the column heads of -l once.
void print_list_header();

}  // namespace l3pack
