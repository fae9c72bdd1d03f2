// pack_verify_failure_test.cpp - what compression does when verification
// fails (made to fail by the test hook that spoils the frame coder's
// output): the input is redone stored when both ends can start over, else
// the call fails; a model archive that did not verify is never returned.
#include <gtest/gtest.h>

#include "pack/byte_io.h"
#include "pack/compressor.h"
#include "pack/pack_policy.h"
#include "pack/decompressor.h"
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
