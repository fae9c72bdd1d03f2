// SPDX-License-Identifier: BSD-3-Clause
// progress_source.cpp - counting the bytes read for the progress line.
#include "pack/cli/progress_source.h"

#include <unistd.h>

namespace l3pack {

namespace {
// Inputs above this size get a progress line.
constexpr uint64_t PROGRESS_BAR_MIN_BYTES = 8u << 20;
// The console hears of the count this often (it redraws at its own pace).
constexpr uint64_t UPDATE_BYTES = 256u << 10;
}  // namespace

bool wants_progress_bar(const JobOptions& o, const SourceFile& src) {
  return o.verbose && isatty(2) && src.is_regular() && static_cast<uint64_t>(src.st().st_size) > PROGRESS_BAR_MIN_BYTES;
}

ProgressSource::ProgressSource(ByteSource& inner, bool shown, JobConsole& console, const std::string& name,
                               uint64_t total)
    : inner_(inner), shown_(shown), console_(console) {
  if (shown_) id_ = console_.progress_start(name, total);
}

void ProgressSource::end() {
  if (shown_) console_.progress_end(id_);
  shown_ = false;
}

long ProgressSource::read(uint8_t* buf, size_t n) {
  const long k = inner_.read(buf, n);
  if (k < 0 || !shown_) return k;
  bytes_ += static_cast<uint64_t>(k);
  if (bytes_ >= next_ || k == 0) {  // and at the end: all of it read
    console_.progress_update(id_, bytes_);
    next_ = bytes_ + UPDATE_BYTES;
  }
  return k;
}

bool ProgressSource::rewind() {
  if (!inner_.rewind()) return false;
  bytes_ = next_ = 0;
  if (shown_) console_.progress_update(id_, 0);
  return true;
}

}  // namespace l3pack
