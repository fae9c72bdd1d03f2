// SPDX-License-Identifier: BSD-3-Clause
// Decoding untrusted frame and literal streams: records the encoder cannot
// produce, truncations and random damage stop decoding with exit code 5,
// never touch memory outside the buffers, and write only what was rebuilt.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "format/frame_record.h"
#include "format/stream_format.h"
#include "devkit/memory_runs.h"
#include "support/test_support.h"

namespace {

// The audio and the two streams it encodes to; the tests copy the streams before they change them,
// so one Pair serves a whole test.
struct Pair {
  Bytes audio, frames, literals;
  std::vector<size_t> bodies;  // frame-stream offset of every record body
};

// Encodes a synthetic WAV with lame, so the callers check have_lame() first. The body offsets let
// a test patch a field of a chosen record without parsing the stream again.
Pair make_pair() {
  Pair p;
  p.audio = lame_encode(make_wav(44100, 2, 1.5, 17), "-b 128 -p");
  EXPECT_EQ(encode_memory(p.audio, p.frames, p.literals), L3_DONE);
  for (const RecordPlace& r : record_places(p.frames)) p.bodies.push_back(r.body);
  return p;
}

// Record bodies follow varints and can start at any address, so memcpy is used rather than a cast
// pointer. The caller keeps at + 4 within b.
void put_i32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
void put_i16(Bytes& b, size_t at, int16_t v) { std::memcpy(&b[at], &v, 2); }

size_t common_prefix(const Bytes& a, const Bytes& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

TEST(DamagedStreams, RecordsTheEncoderCannotProduceStopDecoding) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  const Pair p = make_pair();
  ASSERT_GT(p.bodies.size(), 40u);
  // Byte offsets into a record body: a GranuleInfo takes 80 bytes and each granule has two
  // channels, so granule 1, channel 0 starts at 58 + 160 = 218. All offsets here are literal
  // numbers and must follow the layout of FrameRecord.
  const size_t granule00 = 58, granule10 = 58 + 2 * 80;
  struct Case {
    const char* what;
    size_t offset;  // within the body
    int32_t value;
    int width;  // 4 or 2 bytes; 0: every 16-bit entry of the four scale-factor blocks
  };
  const Case cases[] = {
      {"table_select 1000", granule00 + 36, 1000, 4},
      {"table_select 4", granule00 + 36, 4, 4},
      {"big_values 500", granule00 + 12, 500, 4},
      {"part2_3_length 100000", granule00 + 8, 100000, 4},
      {"part2_3_length -5", granule10 + 8, -5, 4},
      {"main_data_begin 5000", 6, 5000, 4},
      {"raw_main_data 7", 54, 7, 4},
      {"header of a Layer II frame", 0, static_cast<int32_t>(0xFFFD9064), 4},
      {"scalefac_compress 99", granule00 + 20, 99, 4},
      {"count1table_select 2", granule00 + 76, 2, 4},
      {"global_gain 256", granule00 + 16, 256, 4},
      {"scale factors wider than their lengths", 378, 4000, 0},
      {"spectral value beyond every table", 1002 + 2 * 3, 30000, 2},
      {"count1 value 2", 1002 + 2 * 575, 2, 2},
  };
  // Well inside the run, with more than 25 records before it: the prefix check below then still
  // demands (30 - 25) * 417 = 2085 unchanged bytes, allowing for audio the decoder had not yet
  // written out.
  const size_t k = 30;  // the record that is damaged
  for (const Case& c : cases) {
    Bytes frames = p.frames;
    const size_t at = p.bodies[k] + c.offset;
    if (c.width == 4) {
      put_i32(frames, at, c.value);
    } else if (c.width == 0) {
      // Four blocks of 78 entries fill 624 bytes, from offset 378 up to 1002, where the spectral
      // values begin.
      for (size_t i = 0; i < 4 * 78; ++i) put_i16(frames, at + 2 * i, static_cast<int16_t>(c.value));
    } else {
      put_i16(frames, at, static_cast<int16_t>(c.value));
    }
    Bytes back;
    EXPECT_TRUE(l3_is_damage(decode_memory(frames, p.literals, back))) << c.what;
    // The frames before the damaged one come out as they were.
    EXPECT_GE(common_prefix(back, p.audio), (k - 25) * 417) << c.what;
    EXPECT_LE(back.size(), p.audio.size()) << c.what;
  }
}

TEST(DamagedStreams, TruncatedStreamsStopWithExitCode5) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  const Pair p = make_pair();
  // Three bytes hold the marker value but not the count after it; bodies[10] leaves a record's
  // leading varint without its body.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{5}, size_t{2000}, p.bodies[10], p.frames.size() - 1}) {
    Bytes frames(p.frames.begin(), p.frames.begin() + static_cast<long>(cut));
    Bytes back;
    EXPECT_TRUE(l3_is_damage(decode_memory(frames, p.literals, back))) << "frame stream cut at " << cut;
    EXPECT_LE(back.size(), p.audio.size());
  }
  for (size_t cut : {size_t{0}, size_t{1}, p.literals.size() - 1}) {
    Bytes lits(p.literals.begin(), p.literals.begin() + static_cast<long>(cut));
    Bytes back;
    EXPECT_TRUE(l3_is_damage(decode_memory(p.frames, lits, back))) << "literal stream cut at " << cut;
  }
  // The uncut pair must decode, which ties the failures above to the cuts.
  Bytes back;
  EXPECT_EQ(decode_memory(p.frames, p.literals, back), L3_DONE);
  EXPECT_EQ(back, p.audio);
}

TEST(DamagedStreams, ARecordBeforeAnyMarkerIsDamage) {
  Bytes frames = {0x80};
  // A body of full length, zero-filled, so that the stream is not merely too short.
  frames.resize(1 + FRAME_BODY_BYTES);
  Bytes back;
  EXPECT_TRUE(l3_is_damage(decode_memory(frames, {}, back)));
  EXPECT_TRUE(back.empty());
}

TEST(DamagedStreams, RandomDamageTerminatesWithBoundedOutput) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  const Pair p = make_pair();
  // The fixed seed repeats the same edits on each run, but the generator carries on from trial to
  // trial, so a failing trial needs the ones before it.
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes frames = p.frames;
    Bytes lits = p.literals;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      Bytes& target = (rng() % 4 == 0) ? lits : frames;
      // An earlier edit may have cut this stream to nothing, and the modulo below would then
      // divide by zero.
      if (target.empty()) continue;
      const size_t at = rng() % target.size();
      switch (rng() % 3) {
        case 0: target[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: target[at] = static_cast<uint8_t>(rng()); break;
        // Since at is below the size, this always shortens the stream, possibly to empty.
        default: target.resize(at); break;
      }
    }
    Bytes back;
    const int rc = decode_memory(frames, lits, back);
    // Success is allowed too: a changed literal byte, for example, just comes out as different
    // audio.
    EXPECT_TRUE(rc == L3_DONE || l3_is_damage(rc)) << trial;
    // Every audio byte comes from a literal or from a frame of at most 1441 bytes.
    EXPECT_LE(back.size(), lits.size() + (frames.size() / FRAME_BODY_BYTES + 1) * 1441) << trial;
  }
}
