// SPDX-License-Identifier: BSD-3-Clause
// source_file.cpp - opening and checking a job's input.
#include "pack/cli/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace l3pack {

// Opens a job's input, or takes descriptor 0 for "-", and checks it; a descriptor opened here
// stays open even after a refusal, until the destructor closes it.
SourceFile::~SourceFile() {
  if (fd_ >= 0 && !is_stdin_) close(fd_);
}

std::string SourceFile::open(const std::string& path) {
  is_stdin_ = path == "-";
  if (is_stdin_) {
    fd_ = 0;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::strerror(errno);
  }
  if (fstat(fd_, &st_) != 0) return std::strerror(errno);
  // st_ is already filled here, so is_directory() holds after this refusal.
  if (S_ISDIR(st_.st_mode)) return "is a directory";
  return "";
}

}  // namespace l3pack
