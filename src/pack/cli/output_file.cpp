// SPDX-License-Identifier: BSD-3-Clause
// output_file.cpp - opening, committing and discarding a job's output.
#include "pack/cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pack/cli/interrupt_cleanup.h"

namespace l3pack {

namespace {
const char TEMP_TAG[] = ".l3tmp-";
const size_t TEMP_RANDOM = 6;  // the XXXXXX mkstemp fills in
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

bool is_temporary_output_name(const std::string& name) {
  const size_t tag = std::strlen(TEMP_TAG);
  return name.size() > 1 + tag + TEMP_RANDOM && name[0] == '.' &&
         name.compare(name.size() - TEMP_RANDOM - tag, tag, TEMP_TAG) == 0;
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::open_stdout(const struct stat& input, bool compressed, bool force) {
  if (compressed && !force && isatty(1)) return "compressed data not written to a terminal (use -f to force)";
  struct stat out;
  if (fstat(1, &out) == 0 && S_ISREG(out.st_mode) && same_file(out, input)) return "output is the same file as the input";
  fd_ = 1;
  return "";
}

std::string OutputFile::open_file(const std::string& final_path, const struct stat& input, bool force,
                                  bool compressed) {
  struct stat out;
  if (stat(final_path.c_str(), &out) == 0) {
    if (same_file(out, input)) return "output " + final_path + " is the same file as the input";
    if (S_ISDIR(out.st_mode)) return force ? "output " + final_path + " is a directory"
                                           : "output " + final_path + " exists (use -f to overwrite)";
    // A block device holds data as a file does: -f first. FIFOs and
    // character devices (/dev/null, a terminal) are written into as zstd
    // writes into them, without -f.
    if (!S_ISREG(out.st_mode) && (force || !S_ISBLK(out.st_mode))) return open_in_place(final_path, input, compressed, force);
    if (!force) return "output " + final_path + " exists (use -f to overwrite)";
  }
  final_ = final_path;
  const size_t slash = final_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  temp_ = dir + "." + base + TEMP_TAG + std::string(TEMP_RANDOM, 'X');
  input_ = input;
  {
    // No handler between the file's creation and its registration.
    InterruptBlock block;
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
      temp_.clear();
      return std::string("cannot create output: ") + std::strerror(errno);
    }
    slot_ = register_temp_file(temp_.c_str());
  }
  if (interrupted()) {
    discard();
    return "interrupted";
  }
  fchmod(fd_, input.st_mode & 0777);
  return "";
}

// Without O_TRUNC (which only files have) and without O_CREAT: what is
// opened must be the FIFO or device that stat saw, else it is refused.
std::string OutputFile::open_in_place(const std::string& final_path, const struct stat& input, bool compressed,
                                      bool force) {
  const int fd = ::open(final_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return "cannot open output " + final_path + ": " + std::strerror(errno);
  struct stat st;
  std::string refusal;
  if (fstat(fd, &st) != 0) refusal = "cannot open output " + final_path + ": " + std::strerror(errno);
  else if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) refusal = "output " + final_path + " was replaced while opened";
  else if (same_file(st, input)) refusal = "output " + final_path + " is the same file as the input";
  else if (compressed && !force && isatty(fd)) refusal = "compressed data not written to a terminal (use -f to force)";
  if (!refusal.empty()) {
    close(fd);
    return refusal;
  }
  final_ = final_path;
  fd_ = fd;
  in_place_ = true;
  return "";
}

// As xz and zstd: the owner first (root only; a change of owner may clear
// mode bits), the times last, after the last write. Failures are ignored:
// the data is what counts.
void OutputFile::copy_metadata() {
  if (!S_ISREG(input_.st_mode)) return;
  if (geteuid() == 0 && fchown(fd_, input_.st_uid, input_.st_gid) == 0) fchmod(fd_, input_.st_mode & 0777);
  const struct timespec times[2] = {input_.st_atim, input_.st_mtim};
  futimens(fd_, times);
}

std::string OutputFile::commit() {
  if (in_place_) {
    in_place_ = false;
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? "" : std::strerror(errno);
  }
  if (temp_.empty()) return "";
  copy_metadata();
  const int fd = fd_;
  fd_ = -1;
  std::string err;
  if (close(fd) != 0 || rename(temp_.c_str(), final_.c_str()) != 0) err = std::strerror(errno);
  if (!err.empty()) {
    discard();
    return err;
  }
  unregister_temp_file(slot_);
  slot_ = -1;
  temp_.clear();
  return "";
}

void OutputFile::discard() {
  if (in_place_) {
    // What was written stays: a FIFO or a device cannot take it back.
    close(fd_);
    fd_ = -1;
    in_place_ = false;
    return;
  }
  if (temp_.empty()) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());
  unregister_temp_file(slot_);
  slot_ = -1;
  temp_.clear();
}

}  // namespace l3pack
