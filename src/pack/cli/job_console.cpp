// SPDX-License-Identifier: BSD-3-Clause
// job_console.cpp - stderr and stdout lines of a run, one thread at a time,
// and the progress line drawn, redrawn and erased between them.
#include "pack/cli/job_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace l3pack {

namespace {

// Back to the start of the line and erase it (the terminal's EL).
const char ERASE_LINE[] = "\r\033[K";

int terminal_columns() {
  struct winsize w {};
  if (ioctl(2, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

// "0:07", "12:34", "1:02:03".
std::string clock_text(double seconds) {
  const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
  return buf;
}

}  // namespace

std::string progress_text(const std::vector<ProgressFigures>& files, int columns) {
  uint64_t done = 0, total = 0;
  double rate = 0;  // bytes per second, summed over the files
  for (const ProgressFigures& f : files) {
    done += f.done;
    total += f.total;
    if (f.seconds > 0 && f.done > 0) rate += static_cast<double>(f.done) / f.seconds;
  }
  const int percent = total == 0 ? 100 : static_cast<int>(std::min(done, total) * 100 / total);
  std::string fields = "  " + std::to_string(percent) + " %  " + human_bytes(done) + " / " + human_bytes(total);
  if (rate > 0) {
    fields += "  " + human_bytes(static_cast<uint64_t>(rate)) + "/s";
    fields += "  " + clock_text(static_cast<double>(total > done ? total - done : 0) / rate) + " left";
  } else {
    fields += "  --- B/s  --:-- left";
  }
  std::string name = files.size() == 1 ? files[0].name : std::to_string(files.size()) + " files";
  name += ":";
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (name.size() + fields.size() <= width) return name + fields;
  // Too wide: the end of the name (the file's own name) is kept, cut at
  // the start of a UTF-8 character.
  if (fields.size() + 4 <= width) {
    size_t cut = name.size() - (width - fields.size() - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    return "..." + name.substr(cut) + fields;
  }
  return fields.substr(0, width);
}

void JobConsole::erase_locked() {
  if (!shown_) return;
  std::fputs(ERASE_LINE, stderr);
  std::fflush(stderr);
  shown_ = false;
}

void JobConsole::draw_locked(Clock::time_point now) {
  std::vector<ProgressFigures> files;
  for (const Entry& e : entries_)
    if (e.active) files.push_back({e.name, e.done, e.total, std::chrono::duration<double>(now - e.start).count()});
  if (files.empty()) {
    erase_locked();
    return;
  }
  // One write: the line never reaches the terminal in pieces.
  std::string line = "\r";
  line += progress_text(files, terminal_columns());
  line += "\033[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  shown_ = true;
  last_draw_ = now;
}

void JobConsole::print_locked(std::FILE* f, const std::string& line) {
  const bool redraw = shown_;
  erase_locked();
  const std::string text = line + "\n";
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() && f == stdout && stdout_errno_ == 0)
    stdout_errno_ = errno != 0 ? errno : EIO;
  if (redraw) {
    std::fflush(f);  // the line is out before the progress comes back under it
    draw_locked(Clock::now());
  }
}

void JobConsole::error(const std::string& name, const std::string& cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  print_locked(stderr, "l3pack: " + name + ": " + cause);
}

void JobConsole::note(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  print_locked(stderr, line);
}

void JobConsole::out(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  print_locked(stdout, line);
}

int JobConsole::stdout_error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_errno_;
}

int JobConsole::progress_start(const std::string& name, uint64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t id = 0;
  while (id < entries_.size() && entries_[id].active) ++id;
  if (id == entries_.size()) entries_.emplace_back();
  const Clock::time_point now = Clock::now();
  entries_[id] = Entry{name, 0, total, now, true};
  draw_locked(now);
  return static_cast<int>(id);
}

void JobConsole::progress_update(int id, uint64_t done) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[static_cast<size_t>(id)].done = done;
  const Clock::time_point now = Clock::now();
  if (now - last_draw_ >= REDRAW_GAP) draw_locked(now);
}

void JobConsole::progress_end(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[static_cast<size_t>(id)].active = false;
  // The others' line at once; none left: erased before the file's summary.
  draw_locked(Clock::now());
}

std::string display_name(const std::string& path) { return path == "-" ? "(stdin)" : path; }

std::string mib(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

std::string human_bytes(uint64_t bytes) {
  char buf[32];
  if (bytes < 10000) {
    std::snprintf(buf, sizeof buf, "%" PRIu64 " B", bytes);
    return buf;
  }
  static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
  double d = static_cast<double>(bytes);
  size_t unit = 0;
  for (d /= 1024.0; unit + 1 < sizeof UNITS / sizeof UNITS[0] && d > 9999.9; d /= 1024.0) ++unit;
  std::snprintf(buf, sizeof buf, "%.1f %s", d, UNITS[unit]);
  return buf;
}

}  // namespace l3pack
