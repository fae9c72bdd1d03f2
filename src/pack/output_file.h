// output_file.h - a job's destination: standard output, or a temporary file
// in the destination's folder (.NAME.l3tmp-XXXXXX) that takes the final
// name only on commit() and is removed on any other way out.
#pragma once

#include <sys/stat.h>

#include <string>

namespace l3pack {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Standard output for the bytes made from `input`: "" or the refusal
  // (compressed data to a terminal without `force`; stdout is the input file).
  std::string open_stdout(const struct stat& input, bool compressed, bool force);
  // A temporary file for `final_path`, with the input's permission bits: ""
  // or the refusal (final_path is the input, exists without `force`, is a
  // directory, or the temporary cannot be made).
  std::string open_file(const std::string& final_path, const struct stat& input, bool force);
  int fd() const { return fd_; }
  // Closes the temporary file and renames it to its final name: "" or the
  // cause of the failure (the temporary file is then removed). Nothing to
  // do for standard output.
  std::string commit();
  // Removes the temporary file.
  void discard();

 private:
  std::string final_, temp_;
  int fd_ = -1;
};

}  // namespace l3pack
