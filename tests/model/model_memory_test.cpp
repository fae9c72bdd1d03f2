// SPDX-License-Identifier: BSD-3-Clause
// ModelMemory: coders that take their tables from one memory in turn code
// exactly as coders with fresh memory, whatever the streams before them did
// (also streams of the other model).
#include <gtest/gtest.h>

#include <cstdint>

#include "devkit/memory_runs.h"
#include "model/frame_stream_coder.h"
#include "support/frame_coding.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {
// The frame stream of a generated MP3 of `frames` frames (empty on failure).
Bytes generated_frames(uint32_t seed, int frames) {
  GeneratorOptions opt;
  opt.frames = frames;
  Bytes out, lits;
  if (encode_memory(generate_stream(seed, opt).bytes, out, lits) != 0) out.clear();
  return out;
}
}  // namespace

TEST(ModelMemory, CarriesNothingFromOneStreamToTheNext) {
  // Streams long and short (300 frames pass the point where the tables move
  // onto huge pages), each coded with one shared memory after the others:
  // the bytes must be those of a coder with fresh memory, and decoding with
  // the shared memory must give the stream back, also after a decode that
  // stopped on damage halfway.
  struct Case {
    uint32_t seed;
    int frames;
  };
  const Case cases[] = {{31, 300}, {32, 6}, {33, 120}, {34, 300}, {35, 2}};
  l3model::ModelMemory memory;
  for (const Case& c : cases) {
    const Bytes frames = generated_frames(c.seed, c.frames);
    ASSERT_FALSE(frames.empty());
    Bytes fresh, shared;
    ASSERT_TRUE(pack_frames(frames, fresh, 4096));
    ASSERT_TRUE(pack_frames(frames, shared, 4096, nullptr, &memory));
    EXPECT_TRUE(shared == fresh) << "seed " << c.seed;
    // A damaged copy first: decoding stops somewhere inside the stream.
    Bytes damaged = fresh, out;
    for (size_t i = damaged.size() / 3; i < damaged.size(); i += 97) damaged[i] ^= 0x5a;
    unpack_frames(damaged, out, 65536, SIZE_MAX, l3model::MODEL_VERSION, &memory);
    Bytes back;
    EXPECT_EQ(unpack_frames(fresh, back, 65536, SIZE_MAX, l3model::MODEL_VERSION, &memory), 0) << "seed " << c.seed;
    EXPECT_TRUE(back == zero_gaps(frames)) << "seed " << c.seed;
  }
}

TEST(ModelMemory, StreamsOfBothModelsInTurnCodeAsWithFreshMemory) {
  // The two models lay their tables out differently (first-use maps and
  // pools at different places), so each finds in one shared memory what the
  // other wrote there; long and short streams of both in turn must code and
  // decode exactly as with fresh memory.
  struct Case {
    uint32_t seed;
    int frames;
    uint8_t version;
  };
  const Case cases[] = {{51, 300, l3model::MODEL_VERSION},      {52, 300, l3model::FAST_MODEL_VERSION},
                        {53, 8, l3model::MODEL_VERSION},        {54, 120, l3model::FAST_MODEL_VERSION},
                        {55, 300, l3model::FAST_MODEL_VERSION}, {56, 120, l3model::MODEL_VERSION},
                        {57, 4, l3model::FAST_MODEL_VERSION}};
  l3model::ModelMemory memory;
  for (const Case& c : cases) {
    const Bytes frames = generated_frames(c.seed, c.frames);
    ASSERT_FALSE(frames.empty());
    Bytes fresh, shared, back;
    ASSERT_TRUE(pack_frames(frames, fresh, 4096, nullptr, nullptr, c.version));
    ASSERT_TRUE(pack_frames(frames, shared, 4096, nullptr, &memory, c.version));
    EXPECT_TRUE(shared == fresh) << "seed " << c.seed;
    EXPECT_EQ(unpack_frames(fresh, back, 65536, SIZE_MAX, c.version, &memory), 0) << "seed " << c.seed;
    EXPECT_TRUE(back == zero_gaps(frames)) << "seed " << c.seed;
  }
}

TEST(ModelMemory, HeldByOneCoderIsNotSharedWithAnother) {
  // While a packer holds the memory, a second coder takes memory of its own:
  // both streams still code exactly as with fresh memory.
  GeneratorOptions opt;
  opt.frames = 40;
  Bytes a, b, lits;
  ASSERT_EQ(encode_memory(generate_stream(41, opt).bytes, a, lits), 0);
  ASSERT_EQ(encode_memory(generate_stream(42, opt).bytes, b, lits), 0);
  Bytes fresh_a, fresh_b, coded_a, coded_b;
  ASSERT_TRUE(pack_frames(a, fresh_a, 65536));
  ASSERT_TRUE(pack_frames(b, fresh_b, 65536));
  l3model::ModelMemory memory;
  {
    l3model::FramePacker first({&coded_a, bytes_sink_write}, &memory);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.write(a.data(), a.size() / 2));
    ASSERT_TRUE(pack_frames(b, coded_b, 65536, nullptr, &memory));
    ASSERT_TRUE(first.write(a.data() + a.size() / 2, a.size() - a.size() / 2));
    ASSERT_TRUE(first.finish());
  }
  EXPECT_TRUE(coded_a == fresh_a);
  EXPECT_TRUE(coded_b == fresh_b);
  Bytes back;
  EXPECT_EQ(unpack_frames(coded_b, back, 65536, SIZE_MAX, l3model::MODEL_VERSION, &memory), 0);
  EXPECT_TRUE(back == zero_gaps(b));
}
