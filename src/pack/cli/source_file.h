// SPDX-License-Identifier: BSD-3-Clause
// source_file.h - a job's input: a named file opened for reading, or
// standard input; not a directory. Closed (when opened here) at the end.
#pragma once

#include <sys/stat.h>

#include <string>

namespace l3pack {

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens `path` ("-" for standard input): "" or the cause of a refusal.
  std::string open(const std::string& path);
  int fd() const { return fd_; }
  const struct stat& st() const { return st_; }
  bool is_stdin() const { return is_stdin_; }
  bool is_regular() const { return S_ISREG(st_.st_mode); }
  // The path named a folder (open() refused it).
  bool is_directory() const { return S_ISDIR(st_.st_mode); }

 private:
  int fd_ = -1;
  bool is_stdin_ = false;
  struct stat st_ {};
};

}  // namespace l3pack
