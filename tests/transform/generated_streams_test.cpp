// SPDX-License-Identifier: BSD-3-Clause
// Generated Layer III streams full of syntax that common encoders never
// emit: the encoder must take every frame as a parsed frame with exactly the
// fields, scale factors, spectral values and reservoir bits it was made
// from, and the decoder must give the stream back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "format/frame_header.h"
#include "format/spectrum_regions.h"
#include "devkit/memory_runs.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

std::string mismatch(const std::string& what, long long want, long long got) {
  return what + ": want " + std::to_string(want) + ", got " + std::to_string(got);
}

// The first difference between the frame as generated and as parsed, or ""
// when the parse holds everything the frame codes. Blocks of granules and
// channels the frame lacks hold stale values in a parsed record and are not
// compared, nor are scale factors that no bit of the frame carries.
std::string frame_difference(const FrameRecord& want, const FrameRecord& got) {
  const uint32_t h = want.header;
  const bool mpeg1 = header_is_mpeg1(h);
  const int nch = header_channels(h);
#define SAME(what, w, g) \
  if ((w) != (g)) return mismatch(what, w, g)
  SAME("header", want.header, got.header);
  if (header_has_crc(h)) SAME("crc", want.crc, got.crc);
  SAME("raw_main_data", 0, got.raw_main_data);
  SAME("main_data_begin", want.main_data_begin, got.main_data_begin);
  SAME("effective_main_data_begin", want.effective_main_data_begin, got.effective_main_data_begin);
  SAME("private_bits", want.private_bits, got.private_bits);
  SAME("part2_3_total", want.part2_3_total, got.part2_3_total);
  for (int ch = 0; mpeg1 && ch < nch; ++ch)
    for (int b = 0; b < 4; ++b) SAME("scfsi", want.scfsi[ch][b], got.scfsi[ch][b]);
  for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      const GranuleInfo& w = want.granule[gr][ch];
      const GranuleInfo& g = got.granule[gr][ch];
      const std::string at = "granule " + std::to_string(gr) + " channel " + std::to_string(ch) + " ";
      SAME(at + "part2_3_length", w.part2_3_length, g.part2_3_length);
      SAME(at + "big_values", w.big_values, g.big_values);
      SAME(at + "global_gain", w.global_gain, g.global_gain);
      SAME(at + "scalefac_compress", w.scalefac_compress, g.scalefac_compress);
      SAME(at + "window_switching_flag", w.window_switching_flag, g.window_switching_flag);
      SAME(at + "block_type", w.block_type, g.block_type);
      SAME(at + "mixed_block_flag", w.mixed_block_flag, g.mixed_block_flag);
      for (int k = 0; k < 3; ++k) SAME(at + "table_select", w.table_select[k], g.table_select[k]);
      SAME(at + "region0_count", w.region0_count, g.region0_count);
      SAME(at + "region1_count", w.region1_count, g.region1_count);
      SAME(at + "preflag", w.preflag, g.preflag);
      SAME(at + "scalefac_scale", w.scalefac_scale, g.scalefac_scale);
      SAME(at + "count1table_select", w.count1table_select, g.count1table_select);
      for (int k = 0; w.window_switching_flag && k < 3; ++k)
        SAME(at + "subblock_gain", w.subblock_gain[k], g.subblock_gain[k]);
      // MPEG-1 granules without part2_3 bits are skipped by the reader, and
      // scfsi bands of granule 1 copy granule 0's block, which is stale when
      // granule 0 was skipped.
      const bool parsed = !mpeg1 || w.part2_3_length != 0;
      for (int i = 0; parsed && i < 78; ++i) {
        const int band = i < 6 ? 0 : i < 11 ? 1 : i < 16 ? 2 : i < 21 ? 3 : -1;
        if (mpeg1 && gr == 1 && w.block_type != 2 && band >= 0 && want.scfsi[ch][band] &&
            want.granule[0][ch].part2_3_length == 0)
          continue;
        SAME(at + "scalefac " + std::to_string(i), want.scalefac[gr][ch].v[i], got.scalefac[gr][ch].v[i]);
      }
    }
  }
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 576; ++i)
        SAME("spectrum " + std::to_string(gr) + "/" + std::to_string(ch) + "/" + std::to_string(i),
             want.spectrum[gr][ch].v[i], got.spectrum[gr][ch].v[i]);
  SAME("leftover_bits", want.leftover_bits, got.leftover_bits);
  for (int k = 0; k < want.leftover_bits; ++k)
    SAME("leftover bit " + std::to_string(k), want.leftover[k / 8] >> (7 - k % 8) & 1,
         got.leftover[k / 8] >> (7 - k % 8) & 1);
#undef SAME
  return "";
}

struct Shape {
  int version, sampling_frequency, channels;
};

std::vector<Shape> every_shape() {
  std::vector<Shape> out;
  for (int v = 0; v < 3; ++v)
    for (int sf = 0; sf < 3; ++sf)
      for (int ch = 1; ch <= 2; ++ch) out.push_back({v, sf, ch});
  return out;
}

// Encodes a generated stream, checks every record against the frame it came
// from, and decodes it back.
void check_generated(const GeneratedStream& gen, const std::string& label) {
  Bytes frames, literals, back;
  ASSERT_EQ(encode_memory(gen.bytes, frames, literals), L3_DONE) << label;
  const FrameStats st = frame_stats(frames);
  EXPECT_EQ(st.records, gen.frames.size()) << label;
  EXPECT_EQ(st.raw, 0u) << label;
  EXPECT_EQ(st.runs, 1u) << label;
  const std::vector<FrameRecord> got = frame_records(frames);
  ASSERT_EQ(got.size(), gen.frames.size()) << label;
  for (size_t f = 0; f < got.size(); ++f) {
    const std::string diff = frame_difference(gen.frames[f], got[f]);
    EXPECT_EQ(diff, "") << label << " frame " << f;
    if (!diff.empty()) break;
  }
  ASSERT_EQ(decode_memory(frames, literals, back), L3_DONE) << label;
  EXPECT_TRUE(back == gen.bytes) << label << ": decoded stream differs";
}

}  // namespace

// Every version, sample rate and channel count, CRC on, off and mixed, with
// and without the syntax that only this system's readers accept.
TEST(GeneratedStreams, EveryShapeIsParsedAsGeneratedAndRoundTrips) {
  uint32_t seed = 1;
  for (const Shape& s : every_shape()) {
    for (int crc : {-1, 0, 1}) {
      for (bool standard_only : {false, true}) {
        GeneratorOptions o;
        o.version = s.version;
        o.sampling_frequency = s.sampling_frequency;
        o.channels = s.channels;
        o.crc = crc;
        o.standard_only = standard_only;
        o.frames = 24;
        const GeneratedStream gen = generate_stream(seed, o);
        check_generated(gen, "seed " + std::to_string(seed));
        ++seed;
      }
    }
  }
}

// Many seeds with the shape left to the seed, and long streams whose
// reservoir chains cross many frames.
TEST(GeneratedStreams, ManySeedsRoundTrip) {
  for (uint32_t seed = 1000; seed < 1120; ++seed) {
    GeneratorOptions o;
    o.frames = seed % 10 == 0 ? 400 : 16;
    check_generated(generate_stream(seed, o), "seed " + std::to_string(seed));
    if (HasFailure()) break;
  }
}

// Damaged copies still come back byte for byte: streams cut anywhere (inside
// a header, side information or main data), and streams with flipped bytes,
// which turn frames raw, shift the reservoir chain or break the sync.
TEST(GeneratedStreams, DamagedCopiesRoundTrip) {
  std::mt19937 rng(77);
  uint64_t raw = 0;
  for (uint32_t seed = 2000; seed < 2060; ++seed) {
    GeneratorOptions o;
    o.frames = 12;
    const Bytes stream = generate_stream(seed, o).bytes;
    const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(rng() % stream.size()));
    EXPECT_TRUE(round_trip(cut)) << "seed " << seed << " cut at " << cut.size();
    Bytes flipped = stream;
    for (int k = 0; k < 1 + static_cast<int>(seed % 4); ++k)
      flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    Bytes frames;
    EXPECT_TRUE(round_trip(flipped, &frames)) << "seed " << seed << " with flipped bytes";
    raw += frame_stats(frames).raw;
  }
  EXPECT_GT(raw, 0u) << "no flip made a frame raw";
}

// Runs separated by literal bytes: the first frame of each run uses no
// reservoir, and its record carries the previous run's tail as leftover
// bits instead of reservoir bits. With odd seeds a refused candidate
// precedes a second run of 24- and 25-byte frames (MPEG-2, 8 kbit/s,
// 24 kHz), and refusing it fetches bytes beyond the first of them.
TEST(GeneratedStreams, RunsSeparatedByLiteralBytes) {
  for (uint32_t seed = 300; seed < 320; ++seed) {
    GeneratorOptions o;
    o.frames = 10;
    const GeneratedStream a = generate_stream(seed, o);
    o.version = seed % 2 ? 1 : static_cast<int>(seed % 3);
    o.sampling_frequency = 1;
    o.bitrate_index = seed % 2 ? 1 : 0;
    const GeneratedStream b = generate_stream(seed + 1000, o);
    const Bytes junk = {'T', 'A', 'G', 0x00, 0x12, 0x7F, 0x80, 0xFE};  // never a frame header
    Bytes gap(junk.begin(), junk.begin() + 1 + seed % 7);
    if (seed % 2) {
      // A protected MPEG-1 header whose CRC fails: refusing it fetches 38
      // bytes, past the end of the short frames of the next run.
      gap.insert(gap.end(), {0xFF, 0xFA, 0x90, 0x64});
    }
    Bytes audio;
    for (const Bytes* part : std::initializer_list<const Bytes*>{&junk, &a.bytes, &gap, &b.bytes, &junk})
      audio.insert(audio.end(), part->begin(), part->end());
    Bytes frames, literals, back;
    ASSERT_EQ(encode_memory(audio, frames, literals), L3_DONE);
    const FrameStats st = frame_stats(frames);
    EXPECT_EQ(st.runs, 2u) << "seed " << seed;
    EXPECT_EQ(st.raw, 0u) << "seed " << seed;
    const std::vector<FrameRecord> got = frame_records(frames);
    ASSERT_EQ(got.size(), a.frames.size() + b.frames.size()) << "seed " << seed;
    for (size_t f = 0; f < got.size(); ++f) {
      FrameRecord want = f < a.frames.size() ? a.frames[f] : b.frames[f - a.frames.size()];
      if (f == a.frames.size()) {
        // The tail of the first run, not compared here.
        want.leftover_bits = got[f].leftover_bits;
        std::memcpy(want.leftover, got[f].leftover, sizeof want.leftover);
        EXPECT_GE(got[f].leftover_bits, 0) << "seed " << seed;
      }
      EXPECT_EQ(frame_difference(want, got[f]), "") << "seed " << seed << " frame " << f;
    }
    ASSERT_EQ(decode_memory(frames, literals, back), L3_DONE);
    EXPECT_TRUE(back == audio) << "seed " << seed;
  }
}

// The generator's claims hold: over the seeds the round-trip tests use, the
// streams hold every table in every region, every block type, mixed blocks,
// scfsi reuse, the largest escape value, full big_values, a last quadruple
// at 572, both count1 tables, intensity-stereo second channels and
// reservoir chains with and without ancillary bits.
TEST(GeneratedStreams, CoverSyntaxThatEncodersLeaveOut) {
  std::set<std::string> seen;
  for (uint32_t seed = 1000; seed < 1120; ++seed) {
    GeneratorOptions o;
    o.frames = seed % 10 == 0 ? 400 : 16;
    const GeneratedStream gen = generate_stream(seed, o);
    for (const FrameRecord& r : gen.frames) {
      const uint32_t h = r.header;
      const bool mpeg1 = header_is_mpeg1(h);
      const int nch = header_channels(h);
      seen.insert("rate " + std::to_string(header_version_index(h)) + "/" +
                  std::to_string(header_sampling_frequency(h)));
      seen.insert(header_has_crc(h) ? "crc" : "no crc");
      if (r.main_data_begin > 0) seen.insert("reservoir");
      if (r.leftover_bits == 0) seen.insert("no ancillary bits");
      if (r.leftover_bits > 8) seen.insert("ancillary bits");
      for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
          const GranuleInfo& g = r.granule[gr][ch];
          if (g.part2_3_length == 0) continue;
          const SpectrumRegions reg = region_bounds(g, h);
          for (int k = 0; k < 3; ++k)
            if (reg.end[k] > reg.start[k])
              seen.insert("table " + std::to_string(g.table_select[k]) + " region " + std::to_string(k));
          if (g.window_switching_flag)
            seen.insert("window switching block_type " + std::to_string(g.block_type) +
                        (g.mixed_block_flag ? " mixed" : ""));
          if (!g.window_switching_flag && g.region0_count + g.region1_count == 20) seen.insert("regions 20");
          if (g.big_values == 288) seen.insert("big_values 288");
          if (mpeg1 && gr == 1 && g.block_type != 2 && r.scfsi[ch][0] && r.scfsi[ch][3]) seen.insert("scfsi");
          if (!mpeg1 && ch == 1 && header_intensity_bit(h)) seen.insert("intensity stereo channel 1");
          int last = -1;
          for (int i = 0; i < 576; ++i) {
            if (r.spectrum[gr][ch].v[i] != 0) last = i;
            if (std::abs(r.spectrum[gr][ch].v[i]) == 15 + 8191) seen.insert("escape 8206");
          }
          if (last >= 2 * g.big_values) seen.insert("count1 table " + std::to_string(g.count1table_select));
          if (last >= 572 && g.big_values < 286) seen.insert("quadruple at 572");
        }
      }
    }
  }
  std::vector<std::string> wanted = {
      "crc", "no crc", "reservoir", "no ancillary bits", "ancillary bits", "regions 20", "big_values 288",
      "scfsi", "intensity stereo channel 1", "escape 8206", "count1 table 0", "count1 table 1",
      "quadruple at 572", "window switching block_type 2 mixed"};
  for (int v = 0; v < 3; ++v)
    for (int sf = 0; sf < 3; ++sf) wanted.push_back("rate " + std::to_string(v) + "/" + std::to_string(sf));
  for (int bt = 0; bt < 4; ++bt) wanted.push_back("window switching block_type " + std::to_string(bt));
  for (int t = 0; t < 32; ++t) {
    if (t == 4 || t == 14) continue;
    for (int k = 0; k < 3; ++k) wanted.push_back("table " + std::to_string(t) + " region " + std::to_string(k));
  }
  for (const std::string& w : wanted) EXPECT_TRUE(seen.count(w)) << "never generated: " << w;
}

// An independent decoder accepts the streams that keep to the standards:
// no message and every frame decoded.
TEST(GeneratedStreams, StandardStreamsDecodeWithMpg123) {
  if (run_command("command -v mpg123 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mpg123 is not installed; skipping the check with an independent decoder";
  const std::string dir = scratch_dir();
  uint32_t seed = 500;
  for (const Shape& s : every_shape()) {
    GeneratorOptions o;
    o.version = s.version;
    o.sampling_frequency = s.sampling_frequency;
    o.channels = s.channels;
    o.standard_only = true;
    o.frames = 20;
    const GeneratedStream gen = generate_stream(seed, o);
    const std::string base = dir + "/gen" + std::to_string(seed);
    write_file(base + ".mp3", gen.bytes);
    const int rc = run_command("mpg123 -s '" + base + ".mp3' >'" + base + ".pcm' 2>'" + base + ".log'");
    EXPECT_EQ(rc, 0) << "seed " << seed;
    const Bytes log = read_file(base + ".log");
    const std::string text(log.begin(), log.end());
    for (const char* bad : {"error", "Illegal", "Note:", "Warning", "rewind"})
      EXPECT_EQ(text.find(bad), std::string::npos) << "seed " << seed << ": " << text;
    // mpg123 writes 16-bit samples, 1152 per frame and channel for MPEG-1,
    // 576 otherwise.
    const size_t per_frame = (s.version == 0 ? 1152u : 576u) * 2u * static_cast<size_t>(s.channels);
    EXPECT_EQ(read_file(base + ".pcm").size(), gen.frames.size() * per_frame) << "seed " << seed;
    ++seed;
  }
}
