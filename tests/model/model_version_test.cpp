// SPDX-License-Identifier: BSD-3-Clause
// model_version_test.cpp - the record model's coded form is pinned: the
// frame coder's output for a generated frame stream must have the digest
// src/model/model_version.h holds, and decode back to the stream (for the
// fast model too, pinned once it is released); the
// decoder takes exactly the model versions its table lists.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <random>

#include "devkit/memory_runs.h"
#include "format/frame_header.h"
#include "model/frame_stream_coder.h"
#include "model/model_version.h"
#include "support/frame_coding.h"
#include "support/frame_generator.h"

namespace {

// XXH3-128 of the generated frame stream itself. It changes only when the
// generator or l3split's encoder changes, never with the model.
constexpr uint64_t kStreamXxh3High = 0xfe0cfeb8144e67fc, kStreamXxh3Low = 0x9536cec0856d1a35;

std::string hex(uint64_t high, uint64_t low) {
  char s[40];
  std::snprintf(s, sizeof s, "%016llx %016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return s;
}
std::string digest(const Bytes& b) {
  const XXH128_hash_t h = XXH3_128bits(b.data(), b.size());
  return hex(h.high64, h.low64);
}

// Some hundreds of frames in runs separated by junk: MPEG-1 stereo with
// long, short and mixed blocks; MPEG-2 mono; MPEG-1 stereo with CRCs; MPEG-2.5
// stereo. Junk put in front of a frame whose main data begins in the frames
// before it starts a run whose first frame is raw; the stream passes 1 MiB,
// so it holds an alignment gap.
Bytes pinned_audio() {
  struct Piece {
    uint32_t seed;
    GeneratorOptions options;
    int junk_after;
    int junk_inside_from;  // junk before the first frame from this one on that uses the reservoir (0: none)
  };
  const Piece pieces[] = {
      {101, {.frames = 120, .version = 0, .channels = 2}, 37, 60},
      {202, {.frames = 90, .version = 1, .channels = 1}, 11, 30},
      {303, {.frames = 100, .version = 0, .channels = 2, .crc = 1}, 0, 0},
      {404, {.frames = 40, .version = 2, .channels = 2}, 5, 0},
  };
  std::mt19937 junk(7);
  const auto add_junk = [&](Bytes& to, int n) {
    for (int i = 0; i < n; ++i) to.push_back(static_cast<uint8_t>(junk()));
  };
  Bytes audio;
  for (const Piece& p : pieces) {
    const GeneratedStream g = generate_stream(p.seed, p.options);
    size_t at = 0, cut = 0;
    for (size_t i = 0; i < g.frames.size(); ++i) {
      if (p.junk_inside_from && !cut && static_cast<int>(i) >= p.junk_inside_from && g.frames[i].main_data_begin > 0)
        cut = at;
      at += static_cast<size_t>(frame_bytes(g.frames[i].header));
    }
    audio.insert(audio.end(), g.bytes.begin(), g.bytes.begin() + static_cast<long>(cut));
    if (cut) add_junk(audio, 3);
    audio.insert(audio.end(), g.bytes.begin() + static_cast<long>(cut), g.bytes.end());
    add_junk(audio, p.junk_after);
  }
  return audio;
}

}  // namespace

TEST(ModelVersion, CodedFormOfAGeneratedStreamIsPinned) {
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(pinned_audio(), frames, literals), 0);
  ASSERT_EQ(digest(frames), hex(kStreamXxh3High, kStreamXxh3Low))
      << "the generated frame stream changed (the generator or l3split's encoder), not the model; "
         "pin the stream's new digest here and check the coded form against the unchanged model";

  // What the stream holds, so that the digest covers every part of the model.
  int short_blocks = 0, mixed = 0, mono_lsf = 0, raw = 0, crc = 0;
  for (const FrameRecord& r : frame_records(frames)) {
    mono_lsf += !header_is_mpeg1(r.header) && header_channels(r.header) == 1;
    crc += header_has_crc(r.header);
    raw += r.raw_main_data == 1;
    for (const auto& gr : r.granule)
      for (const GranuleInfo& g : gr) {
        short_blocks += g.window_switching_flag && g.block_type == 2;
        mixed += g.mixed_block_flag;
      }
  }
  EXPECT_GT(short_blocks, 0);
  EXPECT_GT(mixed, 0);
  EXPECT_GT(mono_lsf, 0);
  EXPECT_GT(raw, 0);
  EXPECT_GT(crc, 0);
  EXPECT_GT(frames.size(), size_t{1} << 20);

  Bytes coded;
  l3model::PackStats stats;
  ASSERT_TRUE(pack_frames(frames, coded, 4099, &stats));
  EXPECT_EQ(stats.records, 350u);
  EXPECT_EQ(digest(coded), hex(l3model::MODEL_CODED_FORM_XXH3_HIGH, l3model::MODEL_CODED_FORM_XXH3_LOW))
      << "the frame coder's output changed: raise MODEL_VERSION and keep the old decoder (see model_version.h)";

  Bytes back;
  ASSERT_EQ(unpack_frames(coded, back, 5000), 0);
  EXPECT_TRUE(back == zero_gaps(frames));
}

TEST(ModelVersion, FastModelsCodedFormOfTheSameStreamIsPinnedOnceReleased) {
  // The same generated stream through the fast model: it decodes back, it is
  // not model 10's coded form, and once the fast model is released its
  // digest is the pinned one (nothing is pinned before).
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(pinned_audio(), frames, literals), 0);
  ASSERT_EQ(digest(frames), hex(kStreamXxh3High, kStreamXxh3Low));
  Bytes coded;
  l3model::PackStats stats;
  ASSERT_TRUE(pack_frames(frames, coded, 4099, &stats, nullptr, l3model::FAST_MODEL_VERSION));
  EXPECT_EQ(stats.records, 350u);
  Bytes back;
  ASSERT_EQ(unpack_frames(coded, back, 5000, SIZE_MAX, l3model::FAST_MODEL_VERSION), 0);
  EXPECT_TRUE(back == zero_gaps(frames));
  EXPECT_NE(digest(coded), hex(l3model::MODEL_CODED_FORM_XXH3_HIGH, l3model::MODEL_CODED_FORM_XXH3_LOW))
      << "the fast model's coded form is model 10's";
  // tests/golden/make_fast_goldens.sh takes the digest to pin from this line.
  std::printf("fast model coded form: %s\n", digest(coded).c_str());
  if (!l3model::FAST_MODEL_RELEASED) {
    EXPECT_EQ(hex(l3model::FAST_MODEL_CODED_FORM_XXH3_HIGH, l3model::FAST_MODEL_CODED_FORM_XXH3_LOW), hex(0, 0))
        << "a digest pinned for a fast model that is not released";
    GTEST_SKIP() << "the fast model is not released: its coded form is not pinned yet";
  }
  EXPECT_EQ(digest(coded), hex(l3model::FAST_MODEL_CODED_FORM_XXH3_HIGH, l3model::FAST_MODEL_CODED_FORM_XXH3_LOW))
      << "the fast model's coded form changed: it is released, so the change needs a new model version "
         "(see model_version.h)";
}

TEST(ModelVersion, DecoderTakesExactlyTheVersionsItsTableLists) {
  const l3model::ReadableVersions readable = l3model::readable_model_versions();
  ASSERT_GT(readable.count, 0u);
  EXPECT_EQ(readable.versions[readable.count - 1], l3model::NEWEST_READ_MODEL_VERSION);
  // The default version and the fast model's are both read.
  EXPECT_TRUE(l3model::reads_model_version(l3model::MODEL_VERSION));
  EXPECT_TRUE(l3model::reads_model_version(l3model::FAST_MODEL_VERSION));
  Bytes frames, literals, coded;
  ASSERT_EQ(encode_memory(generate_stream(11, {.frames = 4}).bytes, frames, literals), 0);
  ASSERT_TRUE(pack_frames(frames, coded, 65536));
  for (int v = 0; v < 256; ++v) {
    bool listed = false;
    for (size_t i = 0; i < readable.count; ++i) listed |= readable.versions[i] == v;
    EXPECT_EQ(l3model::reads_model_version(static_cast<uint8_t>(v)), listed) << v;
    if (listed) continue;
    EXPECT_FALSE(l3model::FrameUnpacker(l3model::CodedSource{}, static_cast<uint8_t>(v)).ok()) << v;
  }
  // The version this build writes decodes what it wrote.
  Bytes back;
  EXPECT_EQ(unpack_frames(coded, back, 65536, SIZE_MAX, l3model::MODEL_VERSION), 0);
  EXPECT_TRUE(back == frames);
}
