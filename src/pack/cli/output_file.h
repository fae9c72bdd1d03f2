// SPDX-License-Identifier: BSD-3-Clause
// output_file.h - a job's destination: standard output; for a new or regular
// file, a temporary file in the destination's folder (.NAME.l3tmp-XXXXXX)
// that takes the final name only on commit() and is removed on any other
// way out, a signal included (interrupt_cleanup.h); for an existing output
// that is not a regular file (a FIFO, a device such as /dev/null), that
// file itself, opened and written into as it is, never replaced, renamed
// over, truncated or given other permissions, as zstd does. A file made
// from a regular file gets its access and modification times and, when
// run as root, its owner.
#pragma once

#include <sys/stat.h>

#include <string>

namespace l3pack {

// Whether the file name `name` (no folder) has the form of a temporary
// output, .NAME.l3tmp-XXXXXX.
bool is_temporary_output_name(const std::string& name);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Standard output for the bytes made from `input`: "" or the refusal
  // (compressed data to a terminal without `force`; stdout is the input file).
  std::string open_stdout(const struct stat& input, bool compressed, bool force);
  // The output `final_path`: a temporary file for it with the input's
  // permission bits, or, when final_path is a FIFO or a character device,
  // that file opened for writing (a block device likewise, with `force`).
  // "" or the refusal (final_path is the input, exists as a regular file or
  // a block device without `force`, is a directory, the file cannot be
  // made or opened, is a terminal while `compressed` and not `force`, or a
  // signal is ending the run).
  std::string open_file(const std::string& final_path, const struct stat& input, bool force, bool compressed = false);
  int fd() const { return fd_; }
  // Gives the temporary file the input's times (and owner), closes it and
  // renames it to its final name: "" or the cause of the failure (the
  // temporary file is then removed). An output written in place is only
  // closed; nothing to do for standard output.
  std::string commit();
  // Removes the temporary file (closes an output written in place).
  void discard();

 private:
  void copy_metadata();
  std::string open_in_place(const std::string& final_path, const struct stat& input, bool compressed, bool force);

  std::string final_, temp_;
  int fd_ = -1;
  bool in_place_ = false;  // fd_ is final_ itself, not a temporary file
  int slot_ = -1;  // in the table of files to remove on a signal
  struct stat input_ {};
};

}  // namespace l3pack
