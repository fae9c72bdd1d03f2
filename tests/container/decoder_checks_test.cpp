// SPDX-License-Identifier: BSD-3-Clause
// The decoder's checks on untrusted frame and literal streams, one at a time:
// for every cause of damage, the smallest change to a sound pair that trips
// exactly that check, the cause reported and the audio written before it;
// and the container variants that the encoder never writes but the decoder
// accepts, each giving the same audio as the canonical form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "devkit/memory_runs.h"
#include "format/frame_header.h"
#include "format/stream_format.h"
#include "format/frame_record.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

// Writes v as a varint: the shortest form followed by `pad` redundant zero
// groups, 10 bytes at most.
void put_varint(Bytes& out, uint64_t v, int pad = 0) {
  uint8_t b[10];
  int len = encode_varint(v, b);
  if (pad > 0 && len < 10) {
    b[len - 1] &= 0x7F;
    for (int i = 0; i < pad && len < 10; ++i) b[len++] = 0;
    b[len - 1] |= 0x80;
  }
  out.insert(out.end(), b, b + len);
}

// A sound pair taken apart: literal bytes, one run of frame records with its
// tail, literal bytes. A case changes one field of one record or of the tail
// and puts the two streams back together.
struct Parts {
  Bytes before;  // literal bytes before the run
  std::vector<FrameRecord> records;
  uint64_t run_length = 0;
  int32_t tail_bits = 0;  // the tail's leftover bit count B
  Bytes tail_bytes;       // its ceil(B/8) leftover bytes
  Bytes after;            // literal bytes after the run

  // Pads every varint with `pad` zero groups and gives both run markers the
  // first value `marker`; the defaults give the encoder's form.
  Bytes frame_stream(int pad = 0, uint64_t marker = ESCAPE_MARKER) const {
    Bytes out;
    put_varint(out, marker, pad);
    put_varint(out, 2 * before.size() + 1, pad);
    for (const FrameRecord& r : records) put_record(out, r, pad);
    put_varint(out, marker, pad);
    put_varint(out, 2 * after.size() + 2, pad);
    return out;
  }

  static void put_record(Bytes& out, const FrameRecord& r, int pad = 0) {
    put_varint(out, static_cast<uint64_t>(r.leftover_bits + 1), pad);
    const uint8_t* body = reinterpret_cast<const uint8_t*>(&r) + 4;  // after leftover_bits
    out.insert(out.end(), body, body + FRAME_BODY_BYTES + leftover_bytes(r.leftover_bits));
  }

  size_t end_marker_bytes() const {
    Bytes m;
    put_varint(m, ESCAPE_MARKER);
    put_varint(m, 2 * after.size() + 2);
    return m.size();
  }

  // Literal-stream offset just past the run length.
  size_t run_length_end() const {
    Bytes v;
    put_varint(v, run_length);
    return before.size() + v.size();
  }

  Bytes literal_stream(int pad = 0) const {
    Bytes out = before;
    put_varint(out, run_length, pad);
    put_varint(out, static_cast<uint64_t>(tail_bits), pad);
    out.insert(out.end(), tail_bytes.begin(), tail_bytes.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
  }

  // The pair cut cleanly before record k: the run stops there and its tail
  // carries no bits.
  Parts cut_before(size_t k) const {
    Parts p = *this;
    p.records.resize(k);
    p.run_length = 0;
    for (const FrameRecord& r : p.records) p.run_length += static_cast<uint64_t>(frame_bytes(r.header));
    p.tail_bits = 0;
    p.tail_bytes.clear();
    p.after.clear();
    return p;
  }
};

uint64_t read_varint(const Bytes& b, size_t& pos) {
  uint64_t v = 0;
  const int n = decode_varint(b.data() + pos, b.size() - pos, v);
  EXPECT_GT(n, 0) << "no whole varint at literal-stream byte " << pos;
  pos = n > 0 ? pos + static_cast<size_t>(n) : b.size();
  return v;
}

struct Decoded {
  int rc;
  Damage damage;
  Bytes audio;
};

Decoded decode(const Bytes& frames, const Bytes& literals) {
  Decoded d{};
  RunReport report;
  d.rc = decode_memory(frames, literals, d.audio, &report);
  d.damage = report.damage;
  return d;
}

Decoded decode(const Parts& p) { return decode(p.frame_stream(), p.literal_stream()); }

// Six (or `frames`) MPEG-1 frames at 128 kbit/s, two channels, no CRC
// (slots of 381 or 382 bytes), with reservoir use, between a few literal bytes.
struct Base {
  Bytes audio;
  Parts parts;
};

Base make_base(int frame_count = 6) {
  Base b;
  GeneratorOptions o;
  o.frames = frame_count;
  o.version = 0;
  o.sampling_frequency = 0;
  o.channels = 2;
  o.crc = 0;
  o.bitrate_index = 9;
  o.standard_only = true;
  const GeneratedStream gen = generate_stream(9, o);
  const Bytes before = {'I', 'D', 'x'}, after = {'e', 'n', 'd', 0};
  b.audio = before;
  b.audio.insert(b.audio.end(), gen.bytes.begin(), gen.bytes.end());
  b.audio.insert(b.audio.end(), after.begin(), after.end());

  Bytes frames, literals;
  EXPECT_EQ(encode_memory(b.audio, frames, literals), L3_DONE);
  Parts& p = b.parts;
  p.before = before;
  p.after = after;
  p.records = frame_records(frames);
  size_t pos = before.size();
  p.run_length = read_varint(literals, pos);
  p.tail_bits = static_cast<int32_t>(read_varint(literals, pos));
  const size_t n = static_cast<size_t>(leftover_bytes(p.tail_bits));
  p.tail_bytes.assign(literals.begin() + static_cast<long>(pos), literals.begin() + static_cast<long>(pos + n));
  // Taken apart and put together again, the pair is the encoder's own.
  EXPECT_EQ(p.records.size(), static_cast<size_t>(frame_count));
  EXPECT_EQ(frame_stats(frames).raw, 0u);
  EXPECT_EQ(p.frame_stream(), frames);
  EXPECT_EQ(p.literal_stream(), literals);
  return b;
}

size_t common_prefix(const Bytes& a, const Bytes& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

GranuleInfo& granule(Parts& p, size_t k, int gr, int ch) { return p.records[k].granule[gr][ch]; }

// Bits between the main-data start of record k (k > 0, not the first of its
// run) and the top of the bytes not yet written out, when no frame has left
// yet: the slots of the frames before it, less its main_data_begin.
int64_t room_above_main_data(const Parts& p, size_t k) {
  int64_t slots = 0;
  for (size_t i = 0; i < k; ++i) slots += main_data_bytes(p.records[i].header);
  return 8 * (slots - p.records[k].main_data_begin);
}

}  // namespace

// Every check the decoder makes, tripped on its own. Each case names the
// cause it must report and the audio that must come out: what was rebuilt
// before the damage, as if the pair had ended cleanly there, and nothing of
// the damaged item or beyond.
TEST(DecoderChecks, EachCheckReportsItsOwnCause) {
  const Base base = make_base();
  ASSERT_FALSE(HasFailure());
  const Parts& sound = base.parts;
  {
    const Decoded d = decode(sound);
    ASSERT_EQ(d.rc, L3_DONE);
    ASSERT_EQ(d.damage, DAMAGE_NONE);
    ASSERT_EQ(d.audio, base.audio);
  }
  const size_t k = 3;  // the damaged record of most cases
  // Granules of record k to damage: one without and one with window
  // switching, one that holds part2_3 bits and non-zero spectral pairs.
  int long_gr = -1, long_ch = 0, short_gr = -1, short_ch = 0, coded_gr = -1, coded_ch = 0;
  for (int gr = 0; gr < 2; ++gr) {
    for (int ch = 0; ch < 2; ++ch) {
      const GranuleInfo& g = sound.records[k].granule[gr][ch];
      if (!g.window_switching_flag && long_gr < 0) long_gr = gr, long_ch = ch;
      if (g.window_switching_flag && short_gr < 0) short_gr = gr, short_ch = ch;
      // Granule 0: its scale factors are all coded, none shared through scfsi.
      if (gr == 0 && g.part2_3_length > 0 && g.big_values > 0 && g.big_values < 288 &&
          g.table_select[0] != 0 && coded_gr < 0)
        coded_gr = gr, coded_ch = ch;
    }
  }
  ASSERT_GE(long_gr, 0) << "record " << k << " has no long-block granule; pick another seed";
  ASSERT_GE(short_gr, 0) << "record " << k << " has no window-switching granule; pick another seed";
  ASSERT_GE(coded_gr, 0) << "record " << k << " has no granule with coded pairs; pick another seed";
  ASSERT_GT(sound.records[1].main_data_begin, 0) << "record 1 uses no reservoir; pick another seed";
  ASSERT_FALSE(sound.tail_bytes.empty()) << "the run's tail carries no bits; pick another seed";

  using Edit = std::function<void(Parts&)>;
  auto long_field = [&](int32_t GranuleInfo::*field, int32_t v) -> Edit {
    return [=](Parts& p) { granule(p, k, long_gr, long_ch).*field = v; };
  };
  auto short_field = [&](int32_t GranuleInfo::*field, int32_t v) -> Edit {
    return [=](Parts& p) { granule(p, k, short_gr, short_ch).*field = v; };
  };

  struct Case {
    std::string what;
    Damage want;
    Parts expect;  // decoding this pair gives the audio that must come out
    Edit edit;     // applied to the parts, or
    std::function<void(Bytes& frames, Bytes& literals)> edit_bytes;  // to the streams
  };
  const Parts nothing_out = [&] {
    Parts p = sound.cut_before(0);
    p.before.clear();
    return p;
  }();
  const Parts before_only = sound.cut_before(0);
  const Parts whole_run = sound.cut_before(sound.records.size());
  const Parts at_k = sound.cut_before(k);

  const Case cases[] = {
      // ---- premature ends ----
      {"empty frame stream", DAMAGE_FRAMES_TRUNCATED, nothing_out, nullptr,
       [](Bytes& f, Bytes&) { f.clear(); }},
      {"frame stream ends inside record 3's body", DAMAGE_FRAMES_TRUNCATED, at_k, nullptr,
       [&](Bytes& f, Bytes&) { f.resize(record_places(f)[k].body + 100); }},
      {"frame stream ends after the last record", DAMAGE_FRAMES_TRUNCATED, whole_run, nullptr,
       [&](Bytes& f, Bytes&) { f.resize(f.size() - sound.end_marker_bytes()); }},
      {"frame stream ends inside the end marker", DAMAGE_FRAMES_TRUNCATED, whole_run, nullptr,
       [](Bytes& f, Bytes&) { f.pop_back(); }},
      {"literal stream ends inside the literal bytes before the run", DAMAGE_LITERALS_TRUNCATED,
       [&] {
         Parts p = nothing_out;
         p.before = {sound.before[0]};
         return p;
       }(),
       nullptr, [](Bytes&, Bytes& l) { l.resize(1); }},
      {"literal stream ends inside the run length", DAMAGE_LITERALS_TRUNCATED, before_only, nullptr,
       [&](Bytes&, Bytes& l) { l.resize(sound.run_length_end() - 1); }},
      {"literal stream ends before the tail's bit count, no literal bytes after the run",
       DAMAGE_LITERALS_TRUNCATED, whole_run,
       [](Parts& p) { p.after.clear(); },
       [&](Bytes&, Bytes& l) { l.resize(sound.run_length_end()); }},
      {"literal stream ends inside the tail's bytes, no literal bytes after the run",
       DAMAGE_LITERALS_TRUNCATED, whole_run,
       [](Parts& p) { p.after.clear(); },
       [](Bytes&, Bytes& l) { l.pop_back(); }},
      {"literal stream ends inside the literal bytes after the run", DAMAGE_LITERALS_TRUNCATED,
       [&] {
         Parts p = sound;
         p.after.pop_back();
         return p;
       }(),
       nullptr,
       [](Bytes&, Bytes& l) { l.pop_back(); }},

      // ---- varints ----
      {"frame-stream varint of ten groups without an end", DAMAGE_VARINT_TOO_LONG, nothing_out, nullptr,
       [](Bytes& f, Bytes&) { f.assign(10, 0x00); }},
      {"frame-stream varint of 65 bits (tenth group 2)", DAMAGE_VARINT_TOO_LONG, nothing_out, nullptr,
       [](Bytes& f, Bytes&) {
         f.assign(9, 0x00);
         f.push_back(0x82);
       }},
      {"run length of 65 bits", DAMAGE_VARINT_TOO_LONG, before_only, nullptr,
       [&](Bytes&, Bytes& l) {
         Bytes v(9, 0x7F);
         v.push_back(0x83);
         const auto at = l.begin() + static_cast<long>(sound.before.size());
         l.erase(at, l.begin() + static_cast<long>(sound.run_length_end()));
         l.insert(l.begin() + static_cast<long>(sound.before.size()), v.begin(), v.end());
       }},

      // ---- markers ----
      {"a record before the first marker", DAMAGE_NO_START_MARKER, nothing_out, nullptr,
       [&](Bytes& f, Bytes&) {
         Bytes rec;
         Parts::put_record(rec, sound.records[0]);
         f.insert(f.begin(), rec.begin(), rec.end());
       }},
      {"marker value 0", DAMAGE_BAD_MARKER, nothing_out, nullptr,
       [](Bytes& f, Bytes&) { f[3] = 0x80; }},

      // ---- header and side information of record 3 ----
      {"Layer II header", DAMAGE_BAD_HEADER, at_k, [&](Parts& p) { p.records[k].header ^= 3u << 17; }, nullptr},
      {"bitrate_index 15", DAMAGE_BAD_HEADER, at_k, [&](Parts& p) { p.records[k].header |= 15u << 12; }, nullptr},
      {"sampling_frequency 3", DAMAGE_BAD_HEADER, at_k, [&](Parts& p) { p.records[k].header |= 3u << 10; },
       nullptr},
      {"reserved version 01", DAMAGE_BAD_HEADER, at_k,
       [&](Parts& p) { p.records[k].header = (p.records[k].header & ~(3u << 19)) | (1u << 19); }, nullptr},
      {"no syncword", DAMAGE_BAD_HEADER, at_k, [&](Parts& p) { p.records[k].header &= ~(1u << 31); }, nullptr},
      {"raw flag 2", DAMAGE_BAD_FIELD, at_k, [&](Parts& p) { p.records[k].raw_main_data = 2; }, nullptr},
      {"main_data_begin 512", DAMAGE_BAD_FIELD, at_k, [&](Parts& p) { p.records[k].main_data_begin = 512; },
       nullptr},
      {"private_bits 8 (3 bits)", DAMAGE_BAD_FIELD, at_k, [&](Parts& p) { p.records[k].private_bits = 8; },
       nullptr},
      {"scfsi 2", DAMAGE_BAD_FIELD, at_k, [&](Parts& p) { p.records[k].scfsi[1][3] = 2; }, nullptr},
      {"part2_3_length 4096", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::part2_3_length, 4096), nullptr},
      {"part2_3_length -5", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::part2_3_length, -5), nullptr},
      {"big_values 289", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::big_values, 289), nullptr},
      {"big_values -1", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::big_values, -1), nullptr},
      {"global_gain 256", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::global_gain, 256), nullptr},
      {"scalefac_compress 16", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::scalefac_compress, 16), nullptr},
      {"window_switching_flag 2", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::window_switching_flag, 2),
       nullptr},
      {"block_type 4", DAMAGE_BAD_FIELD, at_k, short_field(&GranuleInfo::block_type, 4), nullptr},
      {"mixed_block_flag 2", DAMAGE_BAD_FIELD, at_k, short_field(&GranuleInfo::mixed_block_flag, 2), nullptr},
      {"subblock_gain 8", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) { granule(p, k, short_gr, short_ch).subblock_gain[2] = 8; }, nullptr},
      {"region0_count 16", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) {
         GranuleInfo& g = granule(p, k, long_gr, long_ch);
         g.region0_count = 16;
         g.region1_count = 0;
       },
       nullptr},
      {"region1_count 8", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) {
         GranuleInfo& g = granule(p, k, long_gr, long_ch);
         g.region0_count = 0;
         g.region1_count = 8;
       },
       nullptr},
      {"region counts 15 + 6", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) {
         GranuleInfo& g = granule(p, k, long_gr, long_ch);
         g.region0_count = 15;
         g.region1_count = 6;
       },
       nullptr},
      {"table_select 32", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) { granule(p, k, long_gr, long_ch).table_select[0] = 32; }, nullptr},
      {"table_select 4", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) { granule(p, k, long_gr, long_ch).table_select[1] = 4; }, nullptr},
      {"table_select 14 in region 2", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) { granule(p, k, long_gr, long_ch).table_select[2] = 14; }, nullptr},
      {"preflag 2", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::preflag, 2), nullptr},
      {"scalefac_scale 2", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::scalefac_scale, 2), nullptr},
      {"count1table_select 2", DAMAGE_BAD_FIELD, at_k, long_field(&GranuleInfo::count1table_select, 2), nullptr},
      {"raw record with saved_part2_3_length 4096", DAMAGE_BAD_FIELD, at_k,
       [&](Parts& p) {
         FrameRecord& r = p.records[k];
         r.raw_main_data = 1;
         for (auto& gr : r.granule)
           for (GranuleInfo& g : gr) g.part2_3_length = 0;
         r.granule[1][1].saved_part2_3_length = 4096;
       },
       nullptr},

      // ---- where the main data goes ----
      {"raw record with a part2_3_length of 1", DAMAGE_RAW_PART2_3, at_k,
       [&](Parts& p) {
         FrameRecord& r = p.records[k];
         r.raw_main_data = 1;
         for (auto& gr : r.granule) {
           for (GranuleInfo& g : gr) {
             g.saved_part2_3_length = g.part2_3_length;
             g.part2_3_length = 0;
           }
         }
         r.granule[1][1].part2_3_length = 1;
       },
       nullptr},
      {"first record of the run with main_data_begin 1", DAMAGE_FIRST_RECORD_RESERVOIR, before_only,
       [](Parts& p) { p.records[0].main_data_begin = 1; }, nullptr},
      {"part2_3 data one bit longer than the slot plus the reservoir", DAMAGE_PART2_3_OVERFLOW, at_k,
       [&](Parts& p) {
         FrameRecord& r = p.records[k];
         const int32_t total = 8 * (main_data_bytes(r.header) + r.main_data_begin) + 1;
         for (int gr = 0; gr < 2; ++gr)
           for (int ch = 0; ch < 2; ++ch) r.granule[gr][ch].part2_3_length = total / 4;
         r.granule[0][0].part2_3_length += total % 4;
       },
       nullptr},
      {"record 1's main data starts above the bytes not yet written out", DAMAGE_RESERVOIR_RANGE,
       sound.cut_before(1), [](Parts& p) { p.records[1].main_data_begin = 511; }, nullptr},
      {"record 1's leftover bits reach one bit into bytes written out", DAMAGE_RESERVOIR_RANGE,
       sound.cut_before(1),
       [](Parts& p) {
         FrameRecord& r = p.records[1];
         r.leftover_bits = static_cast<int32_t>(room_above_main_data(p, 1)) + 1;
         std::memset(r.leftover, 0xA5, sizeof r.leftover);
       },
       nullptr},
      {"record 1 with the largest leftover, 32767 bits", DAMAGE_RESERVOIR_RANGE, sound.cut_before(1),
       [](Parts& p) {
         FrameRecord& r = p.records[1];
         r.leftover_bits = 32767;
         std::memset(r.leftover, 0xA5, sizeof r.leftover);
       },
       nullptr},

      // ---- scale factors and spectral values of record 3 ----
      {"scale factors wider than their lengths", DAMAGE_BAD_MAIN_DATA, at_k,
       [&](Parts& p) {
         for (int i = 0; i < 78; ++i) p.records[k].scalefac[coded_gr][coded_ch].v[i] = 0xFFFF;
       },
       nullptr},
      {"spectral value beyond every table (15 + 8191 + 1)", DAMAGE_BAD_MAIN_DATA, at_k,
       [&](Parts& p) { p.records[k].spectrum[coded_gr][coded_ch].v[0] = 15 + 8191 + 1; }, nullptr},
      {"count1 value 2", DAMAGE_BAD_MAIN_DATA, at_k,
       [&](Parts& p) { p.records[k].spectrum[coded_gr][coded_ch].v[575] = 2; }, nullptr},
      {"non-zero value in a region coded with table 0", DAMAGE_BAD_MAIN_DATA, at_k,
       [&](Parts& p) {
         p.records[k].granule[coded_gr][coded_ch].table_select[0] = 0;
         p.records[k].spectrum[coded_gr][coded_ch].v[0] = 1;
       },
       nullptr},

      // ---- the run's tail ----
      {"tail bit count 32768", DAMAGE_TAIL_COUNT, whole_run,
       [](Parts& p) {
         p.tail_bits = 32768;
         p.tail_bytes.assign(4096, 0xA5);
       },
       nullptr},
      // No frame of the run has left yet (its slots hold far fewer than
      // FLUSH_LAG bytes), so the bytes not yet written out are its slots.
      {"tail one bit longer than the slots not yet written out", DAMAGE_TAIL_BOUND, whole_run,
       [](Parts& p) {
         int64_t slots = 0;
         for (const FrameRecord& r : p.records) slots += main_data_bytes(r.header);
         p.tail_bits = static_cast<int32_t>(8 * slots + 1);
         p.tail_bytes.assign(static_cast<size_t>(slots + 1), 0xA5);
       },
       nullptr},
      // Written out, these bits would reach far past the top of the output
      // bit buffer.
      {"tail of 20000 bits after a run of a single frame", DAMAGE_TAIL_BOUND, sound.cut_before(1),
       [](Parts& p) {
         p.records.resize(1);
         p.run_length = static_cast<uint64_t>(frame_bytes(p.records[0].header));
         p.tail_bits = 20000;
         p.tail_bytes.assign(2500, 0xA5);
       },
       nullptr},
  };

  for (const Case& c : cases) {
    Parts p = sound;
    if (c.edit) c.edit(p);
    Bytes frames = p.frame_stream();
    Bytes literals = p.literal_stream();
    if (c.edit_bytes) c.edit_bytes(frames, literals);
    const Decoded d = decode(frames, literals);
    EXPECT_TRUE(l3_is_damage(d.rc)) << c.what;
    EXPECT_EQ(d.damage, c.want) << c.what;
    const Decoded want = decode(c.expect);
    ASSERT_EQ(want.rc, L3_DONE) << c.what;
    // That audio is the sound pair's, up to the bits that the damaged item
    // would have supplied: the reservoir and leftover bits of the frames just
    // before it (its main_data_begin reaches back at most 511 slot bytes,
    // across at most two heads, from the previous frame).
    EXPECT_GE(common_prefix(want.audio, base.audio) + 418 + 511 + 2 * 36, want.audio.size()) << c.what;
    EXPECT_TRUE(d.audio == want.audio) << c.what << ": " << d.audio.size() << " bytes written, "
                                        << want.audio.size() << " expected, first difference at "
                                        << common_prefix(d.audio, want.audio);
  }
}

// The encoder writes only the shortest varints, the marker value 32769 and
// nothing after the end marker or the last literal byte; the decoder also
// accepts the variants below, and each gives the audio of the canonical pair.
TEST(DecoderChecks, LenientFormsDecodeLikeTheCanonicalForm) {
  const Base base = make_base();
  ASSERT_FALSE(HasFailure());
  const Parts& p = base.parts;
  struct Case {
    const char* what;
    Bytes frames, literals;
  };
  Bytes frames_and_junk = p.frame_stream();
  frames_and_junk.insert(frames_and_junk.end(), 100, 0xFF);
  Bytes literals_and_junk = p.literal_stream();
  literals_and_junk.insert(literals_and_junk.end(), {0x00, 0x81, 0xFF});
  Parts recomputed = p;
  for (FrameRecord& r : recomputed.records) {
    r.crc = 0xBEEF;
    r.effective_main_data_begin = 300;
    r.part2_3_total = -7;
  }
  const Case cases[] = {
      {"every varint with one redundant zero group", p.frame_stream(1), p.literal_stream(1)},
      {"every varint stretched to 10 bytes", p.frame_stream(10), p.literal_stream(10)},
      {"run markers with the value 32770", p.frame_stream(0, ESCAPE_MARKER + 1), p.literal_stream()},
      {"run markers with the value 2^64 - 1", p.frame_stream(0, ~uint64_t{0}), p.literal_stream()},
      {"bytes after the end marker", frames_and_junk, p.literal_stream()},
      {"bytes after the last literal byte", p.frame_stream(), literals_and_junk},
      {"CRC, effective main_data_begin and part2_3 total fields the decoder recomputes",
       recomputed.frame_stream(), recomputed.literal_stream()},
  };
  const Bytes canonical_frames = p.frame_stream(), canonical_literals = p.literal_stream();
  for (const Case& c : cases) {
    ASSERT_TRUE(c.frames != canonical_frames || c.literals != canonical_literals) << c.what;
    const Decoded d = decode(c.frames, c.literals);
    EXPECT_EQ(d.rc, L3_DONE) << c.what;
    EXPECT_EQ(d.damage, DAMAGE_NONE) << c.what;
    EXPECT_TRUE(d.audio == base.audio) << c.what;
  }
}

// A run's length comes after its frames in the literal stream and is read
// when the run closes. Frames that left the ring while the run was open went
// out whole, so a length below the bytes already written out is damage of
// its own; a length that cuts only frames still waiting is the audio ending
// inside the run's last frames (the pending frames are cut, as for a file
// cut inside its last frame); a longer length changes nothing.
TEST(DecoderChecks, RunLengthIsCheckedWhenTheRunCloses) {
  // 40 slots of about 382 bytes: the first frames leave the ring (FLUSH_LAG)
  // long before the run closes.
  const Base base = make_base(40);
  ASSERT_FALSE(HasFailure());
  const Parts& sound = base.parts;
  const size_t before = sound.before.size(), after = sound.after.size();
  const uint64_t frames_total = sound.run_length;
  auto with_length = [&](uint64_t n) {
    Parts p = sound;
    p.run_length = n;
    return decode(p);
  };
  // With a length of 0 every byte written out of the run is too many: the
  // audio is what left the ring before the run closed.
  const Decoded zero = with_length(0);
  ASSERT_EQ(zero.damage, DAMAGE_RUN_LENGTH);
  ASSERT_EQ(zero.rc, L3_ERROR_RUN_LENGTH);
  const uint64_t written = zero.audio.size() - before;
  ASSERT_GT(written, 8192u - 1441u);
  ASSERT_LT(written, frames_total - 8192u + 1441u);
  EXPECT_TRUE(std::equal(zero.audio.begin(), zero.audio.end(), base.audio.begin()));

  auto sound_cut_to = [&](uint64_t n) {
    // The sound pair's audio with the run cut to n bytes.
    Bytes a(base.audio.begin(), base.audio.begin() + static_cast<long>(before + n));
    a.insert(a.end(), base.audio.end() - static_cast<long>(after), base.audio.end());
    return a;
  };
  struct Case {
    const char* what;
    uint64_t length;
    int rc;
    Bytes audio;
  };
  const Case cases[] = {
      {"one byte below what was written out", written - 1, L3_ERROR_RUN_LENGTH, zero.audio},
      {"exactly what was written out: every pending frame is cut", written, L3_DONE, sound_cut_to(written)},
      {"one byte short: the last frame is cut", frames_total - 1, L3_DONE, sound_cut_to(frames_total - 1)},
      {"the frames' own length", frames_total, L3_DONE, base.audio},
      {"longer than the frames", frames_total + 1000, L3_DONE, base.audio},
      {"the largest varint", ~uint64_t{0}, L3_DONE, base.audio},
  };
  for (const Case& c : cases) {
    const Decoded d = with_length(c.length);
    EXPECT_EQ(d.rc, c.rc) << c.what;
    EXPECT_TRUE(d.audio == c.audio) << c.what << ": " << d.audio.size() << " bytes written, " << c.audio.size()
                                    << " expected, first difference at " << common_prefix(d.audio, c.audio);
  }
}
