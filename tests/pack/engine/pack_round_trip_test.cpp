// SPDX-License-Identifier: BSD-3-Clause
// pack_round_trip_test.cpp - compress and decompress through the tool
// functions in every mode: the bytes come back, the report adds up, and the
// archive never outgrows the input by more than the documented bound.
#include <gtest/gtest.h>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/engine/decompressor.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

TEST(PackRoundTrip, EveryInputInEveryMode) {
  const auto inputs = round_trip_inputs();
  ASSERT_GE(inputs.size(), 4u);
  for (const NamedInput& in : inputs) {
    for (PackMode mode : {PackMode::Auto, PackMode::Model, PackMode::Stored}) {
      SCOPED_TRACE(in.name + " mode " + std::to_string(static_cast<int>(mode)));
      PackReport rep;
      const Bytes archive = pack_bytes(in.bytes, mode, true, &rep);
      EXPECT_EQ(rep.facts.original_size, in.bytes.size());
      EXPECT_EQ(rep.archive_size, archive.size());
      UnpackReport urep;
      EXPECT_EQ(unpack_bytes(archive, PackError::Ok, &urep), in.bytes);
      EXPECT_EQ(urep.trailer.facts.original_size, in.bytes.size());
      EXPECT_EQ(urep.trailer.facts.frames, rep.facts.frames);
      if (mode == PackMode::Stored) {
        EXPECT_TRUE(rep.stored);
      }
      if (mode == PackMode::Model) {
        EXPECT_FALSE(rep.stored);
      }
      if (mode != PackMode::Model) {
        // Stored costs header, trailer, chunk heads and zstd's block heads;
        // a cut model section at most MODEL_LOSS_CAP plus two blocks more.
        EXPECT_LE(archive.size(), in.bytes.size() + 512 + in.bytes.size() / 1000);
      }
    }
  }
}

TEST(PackRoundTrip, ModelModeCountsFramesOfMp3s) {
  const Bytes mp3 = small_mp3();
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  PackReport rep;
  const Bytes archive = pack_bytes(mp3_with_tag_and_junk(mp3, 1000), PackMode::Model, true, &rep);
  EXPECT_GT(rep.facts.frames, 60u);
  EXPECT_LT(rep.facts.raw_frames, rep.facts.frames);
  EXPECT_GT(rep.facts.literal_bytes, 6000u);  // tag, junk, tails
  EXPECT_FALSE(rep.model_cut);
}

TEST(PackRoundTrip, NonSeekableInputStaysWithinTheBound) {
  // A source that cannot rewind: a model section that stops paying is ended
  // and the rest is stored in the same archive.
  struct OneWay : ByteSource {
    MemorySource inner;
    OneWay(const Bytes& b) : inner(b.data(), b.size()) {}
    long read(uint8_t* p, size_t n) override { return inner.read(p, n < 1000 ? n : 1000); }
  };
  Bytes mixed = small_mp3();
  const Bytes noise = random_bytes(2'000'000, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  for (const Bytes& data : {noise, mixed}) {
    OneWay src(data);
    Bytes archive;
    MemorySink sink(&archive);
    PackReport rep;
    ASSERT_EQ(pack_stream(src, sink, PackOptions{}, &rep), PackError::Ok);
    EXPECT_FALSE(rep.redone_stored);
    EXPECT_LE(archive.size(), data.size() + MODEL_LOSS_CAP + 3 * 65536);
    EXPECT_EQ(unpack_bytes(archive), data);
  }
}

TEST(PackRoundTrip, SeekableInputThatLosesIsRedoneStored) {
  const Bytes data = random_bytes(1'500'000, 8);
  PackReport rep;
  const Bytes archive = pack_bytes(data, PackMode::Auto, true, &rep);
  EXPECT_TRUE(rep.redone_stored);
  EXPECT_TRUE(rep.stored);
  EXPECT_LE(archive.size(), data.size() + 512 + data.size() / 1000);
}

TEST(PackRoundTrip, WithoutVerificationTheArchiveIsTheSame) {
  const Bytes mp3 = small_mp3();
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  EXPECT_EQ(pack_bytes(mp3, PackMode::Model, false), pack_bytes(mp3, PackMode::Model, true));
}

TEST(PackRoundTrip, SinkThatRefusesGivesWriteError) {
  const Bytes data = random_bytes(300000, 2);
  MemorySource src(data.data(), data.size());
  Bytes out;
  MemorySink sink(&out, 1000);
  EXPECT_EQ(pack_stream(src, sink, PackOptions{}), PackError::WriteError);
  const Bytes archive = pack_bytes(data, PackMode::Stored);
  MemorySource asrc(archive.data(), archive.size());
  Bytes back;
  MemorySink small(&back, 1000);
  EXPECT_EQ(unpack_stream(asrc, small), PackError::WriteError);
}

// Model sections can be cut at a cap of coded frame bytes (none by default),
// each a run of its own with a fresh model. A small cap shows the series on
// a short file: every byte comes back, nearly every frame stays parsed
// (only the frame cut at each section end travels raw or as literals), and
// the saving stays close to that of one section.
TEST(PackRoundTrip, LongInputsSpanSeveralModelSections) {
  const Bytes mp3 = small_mp3("--quiet -b 128", 8.0);
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  PackReport one;
  const Bytes single = pack_bytes(mp3, PackMode::Model, true, &one);
  for (const uint64_t cap : {uint64_t{4096}, uint64_t{20000}}) {
    SCOPED_TRACE(cap);
    MemorySource src(mp3.data(), mp3.size());
    Bytes archive;
    MemorySink sink(&archive);
    PackOptions o;
    o.mode = PackMode::Model;
    o.section_frames_cap = cap;
    PackReport rep;
    ASSERT_EQ(pack_stream(src, sink, o, &rep), PackError::Ok);
    EXPECT_EQ(unpack_bytes(archive), mp3);
    // Section ends: one 'M' chunk head per section.
    size_t sections = 0;
    for (size_t i = HEADER_BYTES; i + CHUNK_HEAD_BYTES <= archive.size();) {
      const uint32_t n = get_le32(&archive[i + 1]);
      if (archive[i] == CHUNK_MODEL_END) ++sections;
      i += CHUNK_HEAD_BYTES + n;
    }
    // The coder hands out its bytes in blocks of tens of KiB, so a section
    // ends at the first block past the cap.
    EXPECT_GE(sections, 2u);
    EXPECT_GE(rep.facts.frames + 2 * sections, one.facts.frames);
    EXPECT_LT(archive.size(), single.size() + sections * 2000);
  }
}
