// SPDX-License-Identifier: BSD-3-Clause
// byte_io.cpp - descriptor and memory sources and sinks.
#include "pack/archive/byte_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace l3pack {

namespace {
// A descriptor that fstat fails on counts as not regular, so it is never rewound or reset.
bool is_regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

FdSource::FdSource(int fd) : fd_(fd), seekable_(is_regular(fd)) {}

// May return fewer than n bytes. A read interrupted by a signal is tried again.
long FdSource::read(uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t k = ::read(fd_, buf, n);
    if (k >= 0) return static_cast<long>(k);
    if (errno != EINTR) {
      errno_ = errno;
      return -1;
    }
  }
}

bool FdSource::rewind() { return seekable_ && lseek(fd_, 0, SEEK_SET) == 0; }

FdSink::FdSink(int fd) : fd_(fd), seekable_(is_regular(fd)) {}

bool FdSink::write(const uint8_t* buf, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd_, buf, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      errno_ = errno;
      return false;
    }
    // A write may take only part of the buffer: after 4 of 10 bytes, the loop goes on with the
    // other 6.
    buf += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool FdSink::reset() {
  if (!seekable_) return false;
  // Truncating does not move the file offset; without the seek, the next write could leave a gap
  // of zeros.
  if (ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0) return true;
  errno_ = errno;
  return false;
}

long MemorySource::read(uint8_t* buf, size_t n) {
  size_t k = std::min(n, size_ - pos_);
  std::copy_n(data_ + pos_, k, buf);
  pos_ += k;
  return static_cast<long>(k);
}

bool MemorySink::write(const uint8_t* buf, size_t n) {
  // The inner min keeps the subtraction from wrapping when the output is already past the limit. A
  // refused write appends nothing.
  if (n > limit_ - std::min(limit_, out_->size())) return false;
  out_->insert(out_->end(), buf, buf + n);
  return true;
}

bool DiscardSink::write(const uint8_t*, size_t n) {
  // Compared by subtraction because bytes_ + n could overflow.
  if (n > limit_ - bytes_) return false;
  bytes_ += n;
  return true;
}

}  // namespace l3pack
