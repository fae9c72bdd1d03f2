// SPDX-License-Identifier: BSD-3-Clause
// job_console.cpp - stderr and stdout lines of a run, one thread at a time.
#include "pack/job_console.h"

#include <cstdio>

namespace l3pack {

// Writes a run's messages, progress and output lines. Each writer holds mutex_ for its whole line,
// so lines from several threads do not mix; end_progress takes the lock through note, and the two
// text helpers need none.
void JobConsole::error(const std::string& name, const std::string& cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "l3pack: %s: %s\n", name.c_str(), cause.c_str());
}

void JobConsole::note(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void JobConsole::progress(const std::string& name, uint64_t done, uint64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty total counts as complete and avoids dividing by zero; 50 of 200 shows 25%. The
  // leading carriage return overwrites the previous figure.
  std::fprintf(stderr, "\r%s: %3d%%", name.c_str(), static_cast<int>(total ? done * 100 / total : 100));
  std::fflush(stderr);
}

void JobConsole::end_progress() { note(""); }

void JobConsole::out(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

std::string display_name(const std::string& path) { return path == "-" ? "(stdin)" : path; }

std::string mib(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

}  // namespace l3pack
