// SPDX-License-Identifier: BSD-3-Clause
// pack_io_failure_test.cpp - compression whose input fails to read or whose
// output fails to take bytes, in every mode and at every stage: the call
// reports the cause and never succeeds on part of the data.
#include <gtest/gtest.h>

#include "pack/archive/byte_io.h"
#include "pack/engine/pack_policy.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

// Gives `good` bytes of `data` in small reads, then fails every read. It
// can rewind, so that the automatic mode may start over (and fail again).
class FailingSource : public ByteSource {
 public:
  FailingSource(const Bytes& data, size_t good) : data_(data), good_(good) {}
  long read(uint8_t* buf, size_t n) override {
    if (pos_ >= good_) return -1;
    const size_t k = std::min({n, good_ - pos_, size_t{4096}});
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return static_cast<long>(k);
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  const Bytes& data_;
  size_t good_;
  size_t pos_ = 0;
};

// Takes `room` bytes, then refuses every write, as a full disk does.
class FullSink : public ByteSink {
 public:
  explicit FullSink(size_t room) : room_(room) {}
  bool write(const uint8_t*, size_t n) override {
    if (n > room_) {
      room_ = 0;
      return false;
    }
    room_ -= n;
    return true;
  }
  bool reset() override { return true; }

 private:
  size_t room_;
};

Bytes mp3_or_frames() {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = read_file(conformance_streams().at(0));
  return mp3;
}

const char* mode_name(PackMode m) {
  return m == PackMode::Auto ? "auto" : m == PackMode::Model ? "model" : "stored";
}

}  // namespace

// A read error at the first read and in the middle of an MP3, with and
// without verification: the model path (an MP3 under Model and Auto) and the
// stored path (Stored, and what Auto stores) both report ReadError.
TEST(PackIoFailure, ReadErrorIsReportedInEveryMode) {
  const Bytes mp3 = mp3_or_frames();
  const Bytes noise = random_bytes(600000, 21);
  for (const Bytes* data : {&mp3, &noise}) {
    for (size_t good : {size_t{0}, data->size() / 2}) {
      for (PackMode mode : {PackMode::Auto, PackMode::Model, PackMode::Stored}) {
        for (bool verify : {false, true}) {
          SCOPED_TRACE(std::string(data == &mp3 ? "mp3" : "noise") + ", fails after " + std::to_string(good) +
                       " bytes, " + mode_name(mode) + (verify ? ", verified" : ""));
          FailingSource src(*data, good);
          Bytes out;
          MemorySink sink(&out);
          PackOptions o;
          o.mode = mode;
          o.verify = verify;
          EXPECT_EQ(pack_stream(src, sink, o), PackError::ReadError);
        }
      }
    }
  }
}

// A sink that fills up after the header, in the middle of the first model
// section, or just before the END chunk: WriteError in every mode.
TEST(PackIoFailure, FullOutputIsReportedInEveryMode) {
  const Bytes mp3 = mp3_or_frames();
  for (PackMode mode : {PackMode::Auto, PackMode::Model, PackMode::Stored}) {
    const size_t whole = pack_bytes(mp3, mode, false).size();
    for (size_t room : {size_t{10}, whole / 2, whole - 1}) {
      SCOPED_TRACE(std::string(mode_name(mode)) + ", room " + std::to_string(room) + " of " +
                   std::to_string(whole));
      MemorySource src(mp3.data(), mp3.size());
      FullSink sink(room);
      PackOptions o;
      o.mode = mode;
      EXPECT_EQ(pack_stream(src, sink, o), PackError::WriteError);
    }
  }
}
