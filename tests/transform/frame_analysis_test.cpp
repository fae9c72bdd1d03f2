// SPDX-License-Identifier: BSD-3-Clause
// Frame analysis: sync, refusal, raw fallback, the bookkeeping of bytes
// pending beyond a short frame, and the record fields a frame leaves alone.
#include <gtest/gtest.h>

#include <cstring>

#include "format/frame_header.h"
#include "devkit/memory_runs.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

// Splits a stream of back-to-back frames at its frame boundaries.
std::vector<Bytes> split_frames(const Bytes& mp3) {
  std::vector<Bytes> out;
  size_t pos = 0;
  while (pos + 4 <= mp3.size()) {
    const uint32_t h = uint32_t{mp3[pos]} << 24 | mp3[pos + 1] << 16 | mp3[pos + 2] << 8 | mp3[pos + 3];
    if (!header_acceptable(h)) break;
    const size_t n = static_cast<size_t>(frame_bytes(h));
    if (pos + n > mp3.size()) break;
    out.emplace_back(mp3.begin() + static_cast<long>(pos), mp3.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  return out;
}

}  // namespace

// MPEG-2 at 8 kbit/s makes frames of 24 to 36 bytes. A refused candidate
// just before such a frame (here a protected MPEG-1 header whose CRC fails)
// has already fetched up to 38 bytes, reaching past the end of the frame
// that is then taken. Those bytes must stay pending: no frame may be lost,
// no byte duplicated.
TEST(FrameAnalysis, BytesFetchedPastAShortFrameStayPending) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  const Bytes decoy = {0xFF, 0xFA, 0x90, 0x64};  // MPEG-1, CRC, stereo: 38-byte candidate
  for (const char* args : {"-b 8 --resample 24", "-b 8 -m m --resample 22.05", "-b 8 --resample 16"}) {
    const Bytes mp3 = lame_encode(make_wav(24000, 2, 1.0, 5), std::string(args) + " -t");
    const std::vector<Bytes> frames = split_frames(mp3);
    ASSERT_GT(frames.size(), 20u) << args;
    ASSERT_LT(frames[5].size(), 38u) << args;
    for (int variant = 0; variant < 3; ++variant) {
      Bytes audio;
      for (size_t i = 0; i < frames.size(); ++i) {
        if (i % 3 == 1) audio.insert(audio.end(), decoy.begin(), decoy.end());
        audio.insert(audio.end(), frames[i].begin(), frames[i].end());
      }
      if (variant == 1) audio.insert(audio.end(), decoy.begin(), decoy.end());  // ends in junk
      if (variant == 2) audio.insert(audio.end(), {0xFF, 0xF3});                // ends in a cut header
      Bytes fs, lits;
      ASSERT_EQ(encode_memory(audio, fs, lits), L3_DONE);
      EXPECT_EQ(frame_stats(fs).records, frames.size()) << args << " variant " << variant;
      Bytes back;
      ASSERT_EQ(decode_memory(fs, lits, back), L3_DONE);
      EXPECT_EQ(back, audio) << args << " variant " << variant;
    }
  }
}

// A stream that starts in the middle of a bit reservoir: its first frame
// travels raw, and losslessness does not depend on parsing.
TEST(FrameAnalysis, StreamStartingInsideAReservoir) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  const Bytes mp3 = lame_encode(make_wav(44100, 2, 2.0, 6), "-V 2 -t");
  const std::vector<Bytes> frames = split_frames(mp3);
  ASSERT_GT(frames.size(), 30u);
  for (size_t start : {5u, 11u, 20u}) {
    Bytes audio;
    for (size_t i = start; i < frames.size(); ++i) audio.insert(audio.end(), frames[i].begin(), frames[i].end());
    Bytes fs;
    EXPECT_TRUE(round_trip(audio, &fs)) << start;
    const FrameStats st = frame_stats(fs);
    EXPECT_EQ(st.records, frames.size() - start);
    EXPECT_GE(st.raw, 1u);
    EXPECT_LT(st.raw, st.records);
  }
}

// One record serves the whole input and a frame writes only what it codes.
// After MPEG-1 two-channel frames with CRCs, the records of MPEG-2
// one-channel frames without CRCs keep the last MPEG-1 frame's CRC, scfsi,
// and side information and scale factors of granule 1 and channel 1; a
// granule without window switching keeps the subblock_gain of the granule
// before it. The spectra, in contrast, are cleared for every frame.
TEST(FrameAnalysis, FieldsAFrameDoesNotCodeKeepEarlierValuesButSpectraAreCleared) {
  GeneratorOptions o;
  o.frames = 4;
  o.version = 0;
  o.channels = 2;
  o.crc = 1;
  o.standard_only = true;
  const GeneratedStream first = generate_stream(21, o);
  o.frames = 6;
  o.version = 1;
  o.channels = 1;
  o.crc = 0;
  const GeneratedStream second = generate_stream(22, o);
  Bytes audio = first.bytes;
  audio.insert(audio.end(), second.bytes.begin(), second.bytes.end());
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(audio, frames, literals), L3_DONE);
  const std::vector<FrameRecord> got = frame_records(frames);
  ASSERT_EQ(got.size(), 10u);
  ASSERT_EQ(frame_stats(frames).raw, 0u);

  const FrameRecord& last = got[3];
  const int absent[3][2] = {{0, 1}, {1, 0}, {1, 1}};
  bool had_spectrum = false;
  for (const auto& b : absent)
    for (int i = 0; i < 576; ++i) had_spectrum |= last.spectrum[b[0]][b[1]].v[i] != 0;
  ASSERT_TRUE(had_spectrum) << "the last MPEG-1 frame codes no value in the blocks compared";
  int stale_subblock_gains = 0;
  for (size_t f = 4; f < got.size(); ++f) {
    const FrameRecord& r = got[f];
    EXPECT_EQ(r.crc, last.crc) << f;
    EXPECT_EQ(std::memcmp(r.scfsi, last.scfsi, sizeof r.scfsi), 0) << f;
    for (const auto& b : absent) {
      EXPECT_EQ(std::memcmp(&r.granule[b[0]][b[1]], &last.granule[b[0]][b[1]], sizeof(GranuleInfo)), 0) << f;
      EXPECT_EQ(std::memcmp(&r.scalefac[b[0]][b[1]], &last.scalefac[b[0]][b[1]], sizeof(ScalefacBlock)), 0)
          << f;
      for (int i = 0; i < 576; ++i) ASSERT_EQ(r.spectrum[b[0]][b[1]].v[i], 0) << f << " value " << i;
    }
    const GranuleInfo& g = r.granule[0][0];
    const GranuleInfo& before = got[f - 1].granule[0][0];
    if (!g.window_switching_flag) {
      EXPECT_EQ(std::memcmp(g.subblock_gain, before.subblock_gain, sizeof g.subblock_gain), 0) << f;
      if (before.subblock_gain[0] | before.subblock_gain[1] | before.subblock_gain[2]) ++stale_subblock_gains;
    }
  }
  EXPECT_GT(stale_subblock_gains, 0) << "no long-block granule follows a non-zero subblock_gain";
}
