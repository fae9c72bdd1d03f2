// SPDX-License-Identifier: BSD-3-Clause
// job_console.h - what the jobs of one run print (one-line errors, notes,
// progress lines, listing rows), serialised between threads, and the
// formats of the figures that summaries and listings share.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "pack/archive_facts.h"

namespace l3pack {

class JobConsole {
 public:
  // "l3pack: NAME: CAUSE" on stderr.
  void error(const std::string& name, const std::string& cause);
  // A line on stderr.
  void note(const std::string& line);
  // "NAME: PP%" over the previous one on stderr; end_progress() ends the line.
  void progress(const std::string& name, uint64_t done, uint64_t total);
  void end_progress();
  // A line on stdout.
  void out(const std::string& line);

 private:
  std::mutex mutex_;
};

// How the name of `path` is printed ("-" is "(stdin)").
std::string display_name(const std::string& path);
// Bytes as "1.23 MiB".
std::string mib(uint64_t bytes);

}  // namespace l3pack
