// SPDX-License-Identifier: BSD-3-Clause
// pack_verify_failure_test.cpp - what compression does when verification
// fails (made to fail by the test hook that spoils the frame coder's
// output): the input is redone stored when both ends can start over, else
// the call fails; a model archive that did not verify is never returned.
#include <gtest/gtest.h>

#include "pack/archive/byte_io.h"
#include "pack/engine/compressor.h"
#include "pack/engine/pack_policy.h"
#include "pack/engine/decompressor.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

struct SpoiledFrames {
  SpoiledFrames() { test_hooks::corrupt_model_frames = true; }
  ~SpoiledFrames() { test_hooks::corrupt_model_frames = false; }
};

// A source that cannot go back to its start.
struct OneWaySource : ByteSource {
  MemorySource inner;
  explicit OneWaySource(const Bytes& b) : inner(b.data(), b.size()) {}
  long read(uint8_t* p, size_t n) override { return inner.read(p, n); }
};

PackError unpack(const Bytes& archive, Bytes* out) {
  MemorySource src(archive.data(), archive.size());
  MemorySink sink(out);
  return unpack_stream(src, sink);
}

Bytes an_mp3() {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = read_file(conformance_streams().at(0));
  return mp3;
}

}  // namespace

TEST(PackVerifyFailure, AutoModeRedoesTheInputStored) {
  const Bytes mp3 = an_mp3();
  SpoiledFrames spoiled;
  PackReport rep;
  const Bytes archive = pack_bytes(mp3, PackMode::Auto, true, &rep);
  EXPECT_TRUE(rep.verify_fell_back);
  EXPECT_TRUE(rep.redone_stored);
  EXPECT_TRUE(rep.stored);
  Bytes back;
  EXPECT_EQ(unpack(archive, &back), PackError::Ok);
  EXPECT_EQ(back, mp3);
}

TEST(PackVerifyFailure, RefusedWhenTheInputCannotBeRedone) {
  const Bytes mp3 = an_mp3();
  SpoiledFrames spoiled;
  {
    SCOPED_TRACE("model mode");
    MemorySource src(mp3.data(), mp3.size());
    Bytes out;
    MemorySink sink(&out);
    PackOptions o;
    o.mode = PackMode::Model;
    EXPECT_EQ(pack_stream(src, sink, o), PackError::VerifyFailed);
  }
  {
    SCOPED_TRACE("automatic mode, input that cannot rewind");
    OneWaySource src(mp3);
    Bytes out;
    MemorySink sink(&out);
    EXPECT_EQ(pack_stream(src, sink, PackOptions{}), PackError::VerifyFailed);
  }
}

// The hook really spoils the archive: without verification it comes out
// unreadable (or, were it readable, wrong), which is what the tests above
// keep from being returned.
TEST(PackVerifyFailure, TheHookSpoilsTheArchive) {
  const Bytes mp3 = an_mp3();
  SpoiledFrames spoiled;
  const Bytes archive = pack_bytes(mp3, PackMode::Model, false);
  Bytes back;
  EXPECT_NE(unpack(archive, &back), PackError::Ok);
}

// A frame chunk spoiled far into a long model section: the verifier decodes
// the archive while it is written, fails at the spoiled chunk, and refuses
// the writes after it. The call fails, and what reached the output stops
// within the pipe's 4 MiB and the coder's lag of the fault, far short of the
// archive's end.
TEST(PackVerifyFailure, AFaultMidStreamStopsTheArchiveThere) {
  // 30 copies of 10 s at 320 kbit/s: 12 MB of real frames, whose coded
  // form goes astray after a flipped bit (unlike raw main data, coded bit
  // for bit, where a flip would show only in the checksum at the end).
  const Bytes mp3 = small_mp3("--quiet -b 320", 10.0);
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  Bytes data;
  for (int i = 0; i < 30; ++i) data.insert(data.end(), mp3.begin(), mp3.end());
  const Bytes sound = pack_bytes(data, PackMode::Model, false);
  ASSERT_GT(sound.size(), 8u << 20);
  SpoiledFrames spoiled;
  test_hooks::corrupt_frames_from = 1u << 20;
  MemorySource src(data.data(), data.size());
  Bytes out;
  MemorySink sink(&out);
  PackOptions o;
  o.mode = PackMode::Model;
  const PackError e = pack_stream(src, sink, o);
  test_hooks::corrupt_frames_from = 0;
  EXPECT_EQ(e, PackError::VerifyFailed) << error_name(e);
  EXPECT_GT(out.size(), 1u << 20);
  EXPECT_LT(out.size(), 6u << 20);
}
