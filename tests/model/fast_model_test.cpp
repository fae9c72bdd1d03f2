// SPDX-License-Identifier: BSD-3-Clause
// The fast model (model version 11) beside model version 10: exact round
// trips of real, conformance and generated streams through the version
// byte, its coded form distinct from model 10's (and model 10's unchanged
// by its presence), and damaged or mislabelled fast-model data refused
// without a crash; second granules whose scfsi-shared scale factors differ
// from the first granule's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "devkit/memory_runs.h"
#include "format/frame_record.h"
#include "format/frame_stream_items.h"
#include "format/scale_factor_bands.h"
#include "model/frame_stream_coder.h"
#include "support/frame_coding.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

constexpr uint8_t FAST = l3model::FAST_MODEL_VERSION;

// Split, pack with the fast model, unpack by the version byte, compare the
// frame stream and the rebuilt MP3.
void check_fast(const Bytes& audio, const std::string& what, size_t piece = 65536) {
  check_frame_round_trip(audio, what, piece, FAST);
}

}  // namespace

TEST(FastModel, LameFilesRoundTrip) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed";
  struct Case {
    int rate, channels;
    double seconds;
    const char* args;
  };
  // CBR and VBR, mono, MPEG-2 and -2.5, joint stereo (mid/side), 320k with
  // escaped values and CRC, and both sides of the highest bitrate whose
  // tables come after the values.
  const Case cases[] = {{44100, 2, 6.0, "-b 128"}, {44100, 2, 3.0, "-V 2"},  {44100, 1, 2.0, "-b 64"},
                        {22050, 2, 2.0, "-b 48"},  {11025, 1, 2.0, "-b 16"}, {44100, 2, 2.0, "-b 320 -p"},
                        {44100, 2, 2.0, "-b 256"}, {44100, 2, 2.0, "-m j -V 0"}};
  for (const Case& c : cases) {
    const Bytes mp3 = lame_encode(make_wav(c.rate, c.channels, c.seconds, 5), c.args);
    ASSERT_FALSE(mp3.empty()) << c.args;
    check_fast(mp3, c.args);
  }
}

TEST(FastModel, ConformanceGeneratedAndEdgeStreamsRoundTrip) {
  for (const std::string& path : conformance_streams()) check_fast(read_file(path), path);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    GeneratorOptions opt;
    opt.frames = 24;
    Bytes audio = generate_stream(seed, opt).bytes;
    audio.insert(audio.begin(), {'I', 'D', '3', 1, 2});
    const GeneratedStream g2 = generate_stream(seed + 100, opt);
    audio.push_back(0x55);
    audio.insert(audio.end(), g2.bytes.begin(), g2.bytes.end());
    check_fast(audio, "generated seed " + std::to_string(seed));
  }
  check_fast({}, "empty");
  check_fast(Bytes(1000, 0x11), "junk");
  check_fast(generate_stream(7, GeneratorOptions{.frames = 1}).bytes, "one frame");
  check_fast(generate_stream(8, GeneratorOptions{.frames = 30}).bytes, "byte pieces", 1);
}

TEST(FastModel, VersionsAreDistinctAndTheDefaultIsUntouched) {
  Bytes frames, lits;
  ASSERT_EQ(encode_memory(generate_stream(9, GeneratorOptions{.frames = 60}).bytes, frames, lits), 0);
  Bytes v10, v10_again, fast, fast_again;
  ASSERT_TRUE(pack_frames(frames, v10, 65536));
  ASSERT_TRUE(pack_frames(frames, fast, 65536, nullptr, nullptr, FAST));
  // A fast-model packer between two default ones changes nothing of theirs.
  ASSERT_TRUE(pack_frames(frames, v10_again, 4096, nullptr, nullptr, l3model::MODEL_VERSION));
  ASSERT_TRUE(pack_frames(frames, fast_again, 4096, nullptr, nullptr, FAST));
  EXPECT_TRUE(v10 == v10_again);
  EXPECT_TRUE(fast == fast_again);
  EXPECT_FALSE(v10 == fast);
  // Each decodes with its own version only: the other version's decoder
  // reports damage or gives other frames, never the input.
  Bytes back;
  EXPECT_EQ(unpack_frames(fast, back, 65536, SIZE_MAX, FAST), 0);
  EXPECT_TRUE(back == zero_gaps(frames));
  Bytes wrong;
  const long r = unpack_frames(fast, wrong, 65536, 64u << 20, l3model::MODEL_VERSION);
  EXPECT_TRUE(r < 0 || wrong != zero_gaps(frames));
  // A packer of a version this build does not write is not ok.
  Bytes none;
  EXPECT_FALSE(l3model::FramePacker({&none, bytes_sink_write}, nullptr, 12).ok());
  EXPECT_FALSE(l3model::FramePacker({&none, bytes_sink_write}, nullptr, 9).ok());
}

TEST(FastModel, DamagedCodedInputIsRefusedNotCrashing) {
  Bytes frames, lits, coded;
  ASSERT_EQ(encode_memory(generate_stream(5, GeneratorOptions{.frames = 80}).bytes, frames, lits), 0);
  ASSERT_TRUE(pack_frames(frames, coded, 65536, nullptr, nullptr, FAST));
  std::mt19937 rng(43);
  int damaged_seen = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Bytes bad;
    if (trial < 20) {  // random bytes
      bad.resize(rng() % 4000);
      for (auto& b : bad) b = static_cast<uint8_t>(rng());
    } else if (trial < 40) {  // truncated
      bad.assign(coded.begin(), coded.begin() + static_cast<long>(rng() % coded.size()));
    } else {  // flipped bits
      bad = coded;
      for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    Bytes out;
    const long r = unpack_frames(bad, out, 65536, 64u << 20, FAST);
    if (r < 0) ++damaged_seen;
    if (trial >= 20 && trial < 40) {
      EXPECT_EQ(r, -1) << "a truncated stream must be reported, trial " << trial;
    }
  }
  EXPECT_GT(damaged_seen, 20);
}

// The fast model leaves out the second granule's entries in the groups
// scfsi shares when they hold the first granule's values (a frame does not
// write them): records whose shared entries differ (as a granule without
// part2_3_length leaves them) must still come back exactly, next to records
// whose entries hold.
TEST(FastModel, ScfsiSharedEntriesThatDifferRoundTrip) {
  Bytes frames, lits;
  ASSERT_EQ(encode_memory(generate_stream(21, GeneratorOptions{.frames = 40, .version = 0, .channels = 2,
                                                               .standard_only = true})
                              .bytes,
                          frames, lits),
            0);
  const Bytes untouched = frames;
  int changed = 0, record_index = 0;
  FrameStreamItem item;
  for (size_t pos = 0; read_frame_stream_item(frames.data(), frames.size(), pos, item); pos = item.next) {
    if (!item.head.record || item.head.payload_bytes < FRAME_BODY_BYTES) continue;
    FrameRecord r{};
    std::memcpy(record_body(r), frames.data() + item.payload, FRAME_BODY_BYTES);
    if (record_index++ % 2 == 1) continue;  // every other record keeps its shared entries
    for (int ch = 0; ch < 2; ++ch) {
      const GranuleInfo& g = r.granule[1][ch];
      if (g.window_switching_flag && g.block_type == 2) continue;
      for (int e = 0; e < MPEG1_LONG_BANDS; ++e) {
        if (!(r.scfsi[ch][SCFSI_GROUP_OF_BAND[e]] & 1) || e % 3 != 0) continue;
        const uint16_t other = static_cast<uint16_t>((r.scalefac[0][ch].v[e] + 1 + e % 5) % 16);
        std::memcpy(frames.data() + item.payload + body_offset(offsetof(FrameRecord, scalefac)) +
                        (2 + ch) * sizeof(ScalefacBlock) + 2 * static_cast<size_t>(e),
                    &other, sizeof other);
        ++changed;
      }
    }
  }
  ASSERT_GT(changed, 0);  // the fixture has shared groups to change
  for (const Bytes* stream : {&untouched, static_cast<const Bytes*>(&frames)}) {
    Bytes coded, back;
    ASSERT_TRUE(pack_frames(*stream, coded, 65536, nullptr, nullptr, FAST));
    EXPECT_EQ(unpack_frames(coded, back, 65536, SIZE_MAX, FAST), 0);
    EXPECT_TRUE(back == zero_gaps(*stream));
  }
}

// The fast model codes the fields of a granule the frame does not write
// (the second of an MPEG-2 frame, channel 1 of a mono frame) in one
// decision when they repeat the previous record's: records whose unwritten
// fields change from one record to the next must still come back exactly.
TEST(FastModel, UnwrittenGranulesWithChangingFieldsRoundTrip) {
  struct Case {
    const char* what;
    GeneratorOptions options;
    int gr, ch;  // the unwritten granule changed
  };
  const Case cases[] = {
      {"MPEG-2, second granule", GeneratorOptions{.frames = 30, .version = 1, .channels = 2}, 1, 0},
      {"MPEG-1 mono, channel 1", GeneratorOptions{.frames = 30, .version = 0, .channels = 1}, 0, 1},
  };
  for (const Case& c : cases) {
    Bytes frames, lits;
    ASSERT_EQ(encode_memory(generate_stream(31, c.options).bytes, frames, lits), 0) << c.what;
    int records = 0;
    FrameStreamItem item;
    for (size_t pos = 0; read_frame_stream_item(frames.data(), frames.size(), pos, item); pos = item.next) {
      if (!item.head.record || item.head.payload_bytes < FRAME_BODY_BYTES || records++ % 3 == 2) continue;
      // Every field but part2_3_length (coded after the values) moves.
      GranuleInfo g{};
      uint8_t* at = frames.data() + item.payload + body_offset(offsetof(FrameRecord, granule)) +
                    (2 * static_cast<size_t>(c.gr) + static_cast<size_t>(c.ch)) * sizeof(GranuleInfo);
      std::memcpy(&g, at, sizeof g);
      g.global_gain = 100 + records;
      g.big_values = records % 7;
      g.region0_count = records % 16;
      std::memcpy(at, &g, sizeof g);
    }
    ASSERT_GT(records, 10) << c.what;
    Bytes coded, back;
    ASSERT_TRUE(pack_frames(frames, coded, 65536, nullptr, nullptr, FAST)) << c.what;
    EXPECT_EQ(unpack_frames(coded, back, 65536, SIZE_MAX, FAST), 0) << c.what;
    EXPECT_TRUE(back == zero_gaps(frames)) << c.what;
  }
}

// The fast model leaves out the entries an MPEG-1 short block does not
// write (all but 39..74; a mixed block's 0..7 too) when they are zero:
// short blocks that hold other entries (a damaged record) must still come
// back exactly.
TEST(FastModel, ShortBlockEntriesOutsideTheBlockRoundTrip) {
  Bytes frames, lits;
  ASSERT_EQ(encode_memory(generate_stream(41, GeneratorOptions{.frames = 60, .version = 0}).bytes, frames, lits), 0);
  int short_blocks = 0;
  FrameStreamItem item;
  for (size_t pos = 0; read_frame_stream_item(frames.data(), frames.size(), pos, item); pos = item.next) {
    if (!item.head.record || item.head.payload_bytes < FRAME_BODY_BYTES) continue;
    FrameRecord r{};
    std::memcpy(record_body(r), frames.data() + item.payload, FRAME_BODY_BYTES);
    for (int gr = 0; gr < 2; ++gr)
      for (int ch = 0; ch < 2; ++ch) {
        const GranuleInfo& g = r.granule[gr][ch];
        if (!g.window_switching_flag || g.block_type != 2 || short_blocks++ % 2 == 1) continue;
        // An entry below the short ones (in a mixed block's gap when mixed) and one past them.
        for (const int e : {g.mixed_block_flag ? 20 : 5, 76}) {
          const uint16_t value = static_cast<uint16_t>(1 + short_blocks % 15);
          std::memcpy(frames.data() + item.payload + body_offset(offsetof(FrameRecord, scalefac)) +
                          (2 * static_cast<size_t>(gr) + static_cast<size_t>(ch)) * sizeof(ScalefacBlock) +
                          2 * static_cast<size_t>(e),
                      &value, sizeof value);
        }
      }
  }
  ASSERT_GT(short_blocks, 1);  // the fixture has short blocks, changed and kept
  Bytes coded, back;
  ASSERT_TRUE(pack_frames(frames, coded, 65536, nullptr, nullptr, FAST));
  EXPECT_EQ(unpack_frames(coded, back, 65536, SIZE_MAX, FAST), 0);
  EXPECT_TRUE(back == zero_gaps(frames));
}
