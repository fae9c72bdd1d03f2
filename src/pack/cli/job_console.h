// SPDX-License-Identifier: BSD-3-Clause
// job_console.h - what the jobs of one run print (one-line errors, notes,
// listing rows, the progress line), serialised between threads, and the
// formats of the figures that summaries and listings share.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace l3pack {

// Every line goes through one lock. The progress line (a terminal only) is
// one line for all the files in flight, redrawn in place; it is erased
// before any other line is printed and drawn again under it.
class JobConsole {
 public:
  JobConsole() = default;
  JobConsole(const JobConsole&) = delete;
  JobConsole& operator=(const JobConsole&) = delete;

  // "l3pack: NAME: CAUSE" on stderr.
  void error(const std::string& name, const std::string& cause);
  // A line on stderr.
  void note(const std::string& line);
  // A line on stdout.
  void out(const std::string& line);
  // errno of the first failed write of out(), 0 when none failed.
  int stdout_error();

  // A file whose progress is shown: `total` bytes to read. Returns its id.
  int progress_start(const std::string& name, uint64_t total);
  // `done` of its bytes read; redraws the line at most every REDRAW_GAP.
  void progress_update(int id, uint64_t done);
  // The file is done: off the line (the line erased when it was the last).
  void progress_end(int id);

  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration REDRAW_GAP = std::chrono::milliseconds(100);

 private:
  struct Entry {
    std::string name;
    uint64_t done = 0, total = 0;
    Clock::time_point start;
    bool active = false;
  };
  void erase_locked();
  void draw_locked(Clock::time_point now);
  void print_locked(std::FILE* f, const std::string& line);

  std::mutex mutex_;
  std::vector<Entry> entries_;  // by id; ids of ended files are reused
  bool shown_ = false;          // a progress line stands on the terminal
  int stdout_errno_ = 0;
  Clock::time_point last_draw_{};
};

// The text of the progress line for the files in flight, fitted into
// `columns` - 1 characters: "NAME:  37 %  3.4 MiB / 9.0 MiB  12.1 MiB/s
// 0:02 left" for one file; "N files: ..." with the sums of several, whose
// rate is the sum of their rates.
struct ProgressFigures {
  std::string name;
  uint64_t done = 0, total = 0;
  double seconds = 0;  // since the file's start
};
std::string progress_text(const std::vector<ProgressFigures>& files, int columns);

// How the name of `path` is printed ("-" is "(stdin)").
std::string display_name(const std::string& path);
// Bytes as "1.23 MiB" (the summaries of -v).
std::string mib(uint64_t bytes);
// Bytes as xz prints sizes: "517 B" below 10000, else one decimal in the
// smallest of KiB, MiB, GiB, TiB that keeps the figure at most 9999.9
// ("47.8 KiB", "9216.0 KiB", "33.1 MiB").
std::string human_bytes(uint64_t bytes);

}  // namespace l3pack
