// SPDX-License-Identifier: BSD-3-Clause
// byte_io.h - the byte sources and sinks that compression and decompression
// read from and write to: files (descriptors), memory, and a sink that only
// counts. Their convention (a read gives the count, 0 at the end, -1 on
// failure) is also that of l3split's and the record model's callbacks, to
// which stream_adaptors.h adapts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3pack {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes into buf: the count (fewer is fine), 0 at the end, -1 on error.
  virtual long read(uint8_t* buf, size_t n) = 0;
  // Back to the first byte; false when the source cannot go back.
  virtual bool rewind() { return false; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All n bytes or false.
  virtual bool write(const uint8_t* buf, size_t n) = 0;
  // Drops everything written so far; false when the sink cannot.
  virtual bool reset() { return false; }
};

// A descriptor. Regular files can rewind/reset (lseek, ftruncate). error()
// is the errno of the last failed call (0 when none failed), read once the
// run that used the descriptor is over.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd);
  long read(uint8_t* buf, size_t n) override;
  bool rewind() override;
  int error() const { return errno_; }

 private:
  int fd_;
  bool seekable_;
  int errno_ = 0;
};

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd);
  bool write(const uint8_t* buf, size_t n) override;
  bool reset() override;
  int error() const { return errno_; }

 private:
  int fd_;
  bool seekable_;
  int errno_ = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long read(uint8_t* buf, size_t n) override;
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Appends to a vector; refuses to grow past `limit` bytes.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::vector<uint8_t>* out, size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  bool write(const uint8_t* buf, size_t n) override;
  bool reset() override {
    out_->clear();
    return true;
  }

 private:
  std::vector<uint8_t>* out_;
  size_t limit_;
};

// Keeps nothing; refuses to take more than `limit` bytes in all.
class DiscardSink : public ByteSink {
 public:
  explicit DiscardSink(uint64_t limit = UINT64_MAX) : limit_(limit) {}
  bool write(const uint8_t*, size_t n) override;
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t limit_;
  uint64_t bytes_ = 0;
};

}  // namespace l3pack
