// SPDX-License-Identifier: BSD-3-Clause
// progress_source.h - the progress line of -v: a source that tells the
// console how much of a regular input file has been read, used by both
// directions.
#pragma once

#include <cstdint>
#include <string>

#include "pack/archive/byte_io.h"
#include "pack/cli/job_console.h"
#include "pack/cli/job_options.h"
#include "pack/cli/source_file.h"

namespace l3pack {

// -v, stderr a terminal, and a regular input file of more than 8 MiB.
bool wants_progress_bar(const JobOptions& o, const SourceFile& src);

class ProgressSource : public ByteSource {
 public:
  // Shows nothing unless `shown`; `total` is the input's size.
  ProgressSource(ByteSource& inner, bool shown, JobConsole& console, const std::string& name, uint64_t total);
  ~ProgressSource() override { end(); }
  // Takes the file off the progress line (once).
  void end();
  long read(uint8_t* buf, size_t n) override;
  // Back to the start: the count starts again from 0.
  bool rewind() override;

 private:
  ByteSource& inner_;
  bool shown_;
  JobConsole& console_;
  int id_ = -1;
  uint64_t bytes_ = 0;
  uint64_t next_ = 0;
};

}  // namespace l3pack
