// SPDX-License-Identifier: BSD-3-Clause
// frame_generator.cpp - random valid Layer III streams for the round-trip
// tests (see frame_generator.h).
//
// Bit counts are worked out here from first principles: the scale-factor
// lengths come from this file's own copies of the MPEG-1 slen table and the
// MPEG-2 nr_of_sfb table and scalefac_compress rule, and the Huffman bits from
// pair_code_length, linbits, sign bits and count1_code_table. If any of the
// project's tables or writers disagreed, part2_3_length would not match the
// bits written and the readers would refuse or mis-parse the frames.
#include "support/frame_generator.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "bitstream/scale_factors.h"
#include "bitstream/side_info.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "core/codec_state.h"
#include "format/stream_format.h"

namespace {

// MPEG-1 scale-factor lengths by scalefac_compress.
constexpr int SLEN1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr int SLEN2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// MPEG-2 scale-factor band counts: [table index][block kind: long, short,
// mixed][part].
constexpr int NR_OF_SFB[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

struct LsfLayout {
  int slen[4];
  int table;
  int preflag;
};

// The MPEG-2 scalefac_compress rule, for the normal table and for the
// intensity-stereo table of the second channel (which uses c >> 1).
LsfLayout lsf_layout(int c, bool intensity_channel) {
  if (intensity_channel) {
    const int i = c >> 1;
    if (i < 180) return {{i / 36, (i % 36) / 6, i % 6, 0}, 3, 0};
    if (i < 244) {
      const int d = i - 180;
      return {{d >> 4, (d >> 2) & 3, d & 3, 0}, 4, 0};
    }
    const int d = i - 244;
    return {{d / 3, d % 3, 0, 0}, 5, 0};
  }
  if (c < 400) return {{(c >> 4) / 5, (c >> 4) % 5, (c & 15) >> 2, c & 3}, 0, 0};
  if (c < 500) {
    const int d = c - 400;
    return {{(d >> 2) / 5, (d >> 2) % 5, d & 3, 0}, 1, 0};
  }
  const int d = c - 500;
  return {{d / 3, d % 3, 0, 0}, 2, 1};
}

class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  // Uniform in [lo, hi].
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(gen_) < p; }

 private:
  std::mt19937 gen_;
};

// A code table for a region: 0 now and then, otherwise any table that has
// code words (every number but 0, 4 and 14).
int pick_table(Rng& rng) {
  if (rng.chance(0.08)) return 0;
  for (;;) {
    const int t = rng.range(1, 31);
    if (t != 4 && t != 14) return t;
  }
}

// A scale factor of `s` bits, its largest value now and then.
uint16_t pick_scalefac(Rng& rng, int s) {
  if (s == 0) return 0;
  const int top = (1 << s) - 1;
  return static_cast<uint16_t>(rng.chance(0.2) ? top : rng.range(0, top));
}

// A magnitude for table t, mostly zero or small, sometimes up to the
// largest the table can code (15 + 2^linbits - 1 with linbits).
int pick_magnitude(Rng& rng, int t, double zero_share) {
  const int xlen = pair_table_dims[t][0];
  const int linbits = pair_table_dims[t][2];
  const int top = linbits ? 15 + (1 << linbits) - 1 : xlen - 1;
  if (rng.chance(zero_share)) return 0;
  const int kind = rng.range(0, 9);
  if (kind < 5) return std::min(top, rng.range(1, 2));
  if (kind < 8) return rng.range(1, std::min(top, 15));
  if (kind < 9) return rng.range(1, top);
  return top;
}

int pair_bits(int t, int x, int y) {
  const int ylen = pair_table_dims[t][1];
  const int linbits = pair_table_dims[t][2];
  const int ax = std::abs(x), ay = std::abs(y);
  const int hlen = pair_code_length[t][std::min(ax, 15) * ylen + std::min(ay, 15)];
  if (hlen == 0) throw std::logic_error("no code word for a generated pair");
  int bits = hlen;
  if (linbits && ax >= 15) bits += linbits;
  if (linbits && ay >= 15) bits += linbits;
  return bits + (ax != 0) + (ay != 0);
}

int quad_index(int v, int w, int x, int y) { return (v & 3) << 6 | (w & 3) << 4 | (x & 3) << 2 | (y & 3); }

struct StreamShape {
  int version;  // 0, 1, 2
  int sampling_frequency;
  int channels;
  int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
};

uint32_t make_header(Rng& rng, const StreamShape& s, const GeneratorOptions& o) {
  static constexpr uint32_t VERSION_BITS[3] = {3, 2, 0};  // bits 20-19
  const bool crc = o.crc < 0 ? rng.chance(0.5) : o.crc != 0;
  uint32_t h = 0x7FFu << 21;
  h |= VERSION_BITS[s.version] << 19;
  h |= 1u << 17;  // Layer III
  h |= (crc ? 0u : 1u) << 16;
  h |= static_cast<uint32_t>(o.bitrate_index ? o.bitrate_index : rng.range(1, 14)) << 12;
  h |= static_cast<uint32_t>(s.sampling_frequency) << 10;
  h |= static_cast<uint32_t>(rng.range(0, 1)) << 9;  // padding
  h |= static_cast<uint32_t>(rng.range(0, 1)) << 8;  // private bit
  h |= static_cast<uint32_t>(s.mode) << 6;
  // mode_extension only means something in joint stereo; its bit 4 selects
  // the intensity-stereo scale-factor table of the second MPEG-2 channel.
  if (s.mode == 1) h |= static_cast<uint32_t>(rng.range(0, 3)) << 4;
  h |= static_cast<uint32_t>(rng.range(0, 3)) << 2;  // copyright, original
  int emphasis = rng.range(0, 3);
  if (o.standard_only && emphasis == 2) emphasis = 0;
  h |= static_cast<uint32_t>(emphasis);
  return h;
}

// Side-information fields of one granule and channel that do not depend on
// the bit budget.
void pick_side_info(Rng& rng, GranuleInfo& g, int version, bool standard_only) {
  const bool mpeg1 = version == 0;
  g.global_gain = rng.range(0, 255);
  g.scalefac_compress = mpeg1 ? rng.range(0, 15) : rng.range(0, 511);
  g.window_switching_flag = rng.chance(0.35);
  if (g.window_switching_flag) {
    g.block_type = rng.chance(0.4) ? 2 : rng.range(standard_only ? 1 : 0, 3);
    // MPEG-2.5 has no standard, and decoders disagree on the implied
    // region0_count of its mixed blocks (5 here, as for MPEG-2).
    const bool mixed_allowed = !standard_only || (g.block_type == 2 && version != 2);
    g.mixed_block_flag = mixed_allowed ? rng.range(0, 1) : 0;
    g.table_select[0] = pick_table(rng);
    g.table_select[1] = pick_table(rng);
    g.table_select[2] = 0;
    for (int k = 0; k < 3; ++k) g.subblock_gain[k] = rng.range(0, 7);
    g.region0_count = (!mpeg1 && g.block_type == 2) ? 5 : 7;
    g.region1_count = 22;
  } else {
    g.block_type = 0;
    g.mixed_block_flag = 0;
    for (int k = 0; k < 3; ++k) g.table_select[k] = pick_table(rng);
    if (rng.chance(0.15)) {
      g.region0_count = rng.range(13, 15);  // sum exactly 20
      g.region1_count = 20 - g.region0_count;
    } else {
      g.region0_count = rng.range(0, 15);
      g.region1_count = rng.range(0, std::min(7, 20 - g.region0_count));
    }
  }
  g.preflag = mpeg1 ? rng.range(0, 1) : 0;
  g.scalefac_scale = rng.range(0, 1);
  g.count1table_select = rng.range(0, 1);
  const int shape = rng.range(0, 9);
  g.big_values = shape == 0 ? 0 : shape == 1 ? 288 : rng.range(1, 288);
}

// Scale factors of one MPEG-1 granule and channel; returns their bits.
int fill_mpeg1_scalefacs(Rng& rng, const GranuleInfo& g, int gr, const int32_t (&scfsi)[4],
                         const ScalefacBlock& granule0, ScalefacBlock& sf) {
  static constexpr int BAND_START[5] = {0, 6, 11, 16, 21};
  sf = ScalefacBlock{};
  const int s1 = SLEN1[g.scalefac_compress], s2 = SLEN2[g.scalefac_compress];
  int bits = 0;
  if (g.block_type == 2) {
    int first_short = 0;
    if (g.mixed_block_flag) {
      for (int sfb = 0; sfb < 8; ++sfb) sf.v[sfb] = pick_scalefac(rng, s1);
      bits += 8 * s1;
      first_short = 3;
    }
    for (int sfb = first_short; sfb < 12; ++sfb) {
      const int s = sfb < 6 ? s1 : s2;
      for (int w = 0; w < 3; ++w) sf.v[39 + 3 * sfb + w] = pick_scalefac(rng, s);
      bits += 3 * s;
    }
    return bits;
  }
  for (int b = 0; b < 4; ++b) {
    const bool reuse = gr == 1 && scfsi[b];
    for (int sfb = BAND_START[b]; sfb < BAND_START[b + 1]; ++sfb) {
      if (reuse) {
        sf.v[sfb] = granule0.v[sfb];
      } else {
        const int s = sfb < 11 ? s1 : s2;
        sf.v[sfb] = pick_scalefac(rng, s);
        bits += s;
      }
    }
  }
  return bits;
}

// Scale factors of one MPEG-2 / 2.5 granule and channel; sets preflag and
// returns their bits.
int fill_lsf_scalefacs(Rng& rng, GranuleInfo& g, bool intensity_channel, ScalefacBlock& sf) {
  sf = ScalefacBlock{};
  const LsfLayout lay = lsf_layout(g.scalefac_compress, intensity_channel);
  g.preflag = lay.preflag;
  const int kind = g.block_type == 2 ? (g.mixed_block_flag ? 2 : 1) : 0;
  int idx = 0, bits = 0;
  for (int part = 0; part < 4; ++part) {
    const int n = NR_OF_SFB[lay.table][kind][part];
    for (int i = 0; i < n; ++i) sf.v[idx++] = pick_scalefac(rng, lay.slen[part]);
    bits += n * lay.slen[part];
  }
  return bits;
}

// Spectral values of one granule and channel within `budget` bits; returns
// the bits they take. May lower big_values to fit.
int fill_spectrum(Rng& rng, GranuleInfo& g, uint32_t header, SpectrumBlock& sp, int budget) {
  sp = SpectrumBlock{};
  static constexpr double ZERO_SHARE[4] = {0.97, 0.85, 0.6, 0.3};
  const double zero_share = ZERO_SHARE[rng.range(0, 3)];
  const SpectrumRegions reg = region_bounds(g, header);

  // Big values, pair by pair in stream order, with the running bit count.
  std::vector<int> pair_end_bits;  // bits after pair k
  int bits = 0;
  for (int r = 0; r < 3; ++r) {
    const int t = g.table_select[r];
    for (int i = reg.start[r]; i < reg.end[r]; i += 2) {
      if (t != 0) {
        int x = pick_magnitude(rng, t, zero_share), y = pick_magnitude(rng, t, zero_share);
        if (x && rng.chance(0.5)) x = -x;
        if (y && rng.chance(0.5)) y = -y;
        sp.v[i] = static_cast<int16_t>(x);
        sp.v[i + 1] = static_cast<int16_t>(y);
        bits += pair_bits(t, x, y);
      }
      pair_end_bits.push_back(bits);
    }
  }
  if (bits > budget) {
    // Keep the longest prefix of pairs that fits; no count1 part then.
    int pairs = 0;
    while (pairs < static_cast<int>(pair_end_bits.size()) && pair_end_bits[pairs] <= budget) ++pairs;
    for (int i = 2 * pairs; i < 576; ++i) sp.v[i] = 0;
    g.big_values = pairs;
    return pairs ? pair_end_bits[pairs - 1] : 0;
  }

  // Count1 quadruples from N on; none may start after value 572.
  const int n = 2 * g.big_values;
  const int max_quads = (576 - n) / 4;
  int quads = rng.chance(0.15) ? max_quads : rng.range(0, max_quads);
  for (int q = 0; q < quads; ++q) {
    int v[4];
    for (int& e : v) e = rng.chance(zero_share) ? 0 : (rng.chance(0.5) ? 1 : -1);
    const int len = count1_code_table[g.count1table_select][quad_index(v[0], v[1], v[2], v[3])] >> 10;
    if (len == 0) throw std::logic_error("no count1 code for a generated quadruple");
    if (bits + len > budget) {
      quads = q;
      break;
    }
    for (int k = 0; k < 4; ++k) sp.v[n + 4 * q + k] = static_cast<int16_t>(v[k]);
    bits += len;
  }
  return bits;
}

// Copies `count` bits that run downward from bit position `from` of the
// output bit buffer into `bits`, in stream order, from index `at` on.
void take_out_bits(CodecState& s, int32_t from, int count, std::vector<uint8_t>& bits, size_t at) {
  for (int k = 0; k < count; ++k) {
    const int32_t p = from - 1 - k;
    bits[at + static_cast<size_t>(k)] = (s.out_bit_buffer[p >> 3] >> (p & 7)) & 1;
  }
}

void clear_out_buffer(CodecState& s) {
  std::memset(s.out_bit_area, 0, sizeof s.out_bit_area);
  s.out_bit_buffer = s.out_bit_area + BUFFER_SLACK;
}

// Where the writers work: well inside the output bit buffer.
constexpr int32_t WRITE_START = 8 * 24576;

uint16_t frame_crc(uint32_t header, const std::vector<uint8_t>& side_info) {
  uint16_t crc = 0xFFFF;
  auto feed = [&](uint8_t byte) {
    for (int b = 7; b >= 0; --b) {
      const int f = ((byte >> b) & 1) ^ (crc >> 15);
      crc = static_cast<uint16_t>(crc << 1);
      if (f) crc ^= 0x8005;
    }
  };
  feed(static_cast<uint8_t>(header >> 8));
  feed(static_cast<uint8_t>(header));
  for (uint8_t b : side_info) feed(b);
  return crc;
}

}  // namespace

GeneratedStream generate_stream(uint32_t seed, const GeneratorOptions& o) {
  TestState state(Mode::Decode);  // the writers' scratch space
  CodecState& s = *state;
  Rng rng(seed);

  StreamShape shape;
  shape.version = o.version >= 0 ? o.version : rng.range(0, 2);
  shape.sampling_frequency = o.sampling_frequency >= 0 ? o.sampling_frequency : rng.range(0, 2);
  shape.channels = o.channels ? o.channels : rng.range(1, 2);
  shape.mode = shape.channels == 1 ? 3 : rng.range(0, 2);
  const bool mpeg1 = shape.version == 0;
  const int ngr = mpeg1 ? 2 : 1;
  const int nch = shape.channels;
  const int max_begin = mpeg1 ? 511 : 255;

  GeneratedStream out;
  out.frames.resize(static_cast<size_t>(o.frames));
  std::vector<int> slot_start(static_cast<size_t>(o.frames) + 1, 0);
  for (int f = 0; f < o.frames; ++f) {
    std::memset(static_cast<void*>(&out.frames[f]), 0, sizeof(FrameRecord));
    out.frames[f].header = make_header(rng, shape, o);
    slot_start[f + 1] = slot_start[f] + main_data_bytes(out.frames[f].header);
  }

  // The main-data stream: all slots back to back, one entry per bit. Bits
  // that no frame's main data covers are ancillary data, drawn at random.
  std::vector<uint8_t> md(static_cast<size_t>(slot_start[o.frames]) * 8);
  for (auto& b : md) b = static_cast<uint8_t>(rng.range(0, 1));
  std::vector<std::vector<uint8_t>> side_info(static_cast<size_t>(o.frames));
  std::vector<int> main_start(static_cast<size_t>(o.frames));  // in bits
  int prev_end = 0;                                             // in bits

  for (int f = 0; f < o.frames; ++f) {
    FrameRecord& r = out.frames[f];
    const uint32_t h = r.header;
    const bool intensity = header_intensity_bit(h);

    for (int gr = 0; gr < ngr; ++gr)
      for (int ch = 0; ch < nch; ++ch) pick_side_info(rng, r.granule[gr][ch], shape.version, o.standard_only);
    r.private_bits = rng.range(0, (1 << (mpeg1 ? (nch == 1 ? 5 : 3) : nch)) - 1);
    if (mpeg1) {
      for (int ch = 0; ch < nch; ++ch) {
        const bool short_blocks = r.granule[0][ch].block_type == 2 || r.granule[1][ch].block_type == 2;
        const bool all = rng.chance(0.2);
        for (int b = 0; b < 4; ++b) r.scfsi[ch][b] = (o.standard_only && short_blocks) ? 0 : all || rng.chance(0.4);
      }
    }

    // Bits available: from the earliest byte the main data may start at (not
    // before the previous frame's main data ends, not further back than
    // main_data_begin reaches; the first frame uses no reservoir) to the end
    // of this frame's slot.
    const int lo = f == 0 ? 0 : std::max((prev_end + 7) / 8, slot_start[f] - max_begin);
    const int available = (slot_start[f + 1] - lo) * 8;
    const int units = ngr * nch;
    const int fill = rng.range(0, 4);
    const int target = fill == 0 ? available / 20 : fill == 4 ? available : rng.range(0, available);
    std::vector<int> budget(static_cast<size_t>(units));
    {
      std::vector<int> weight(static_cast<size_t>(units));
      int sum = 0;
      for (int& w : weight) sum += (w = rng.range(1, 8));
      for (int u = 0; u < units; ++u)
        budget[u] = std::min(4095, static_cast<int>(static_cast<int64_t>(target) * weight[u] / sum));
    }

    int total = 0;
    for (int gr = 0; gr < ngr; ++gr) {
      for (int ch = 0; ch < nch; ++ch) {
        GranuleInfo& g = r.granule[gr][ch];
        const int b = budget[gr * nch + ch];
        const bool intensity_channel = !mpeg1 && intensity && ch == 1;
        int32_t scfsi[4];
        std::memcpy(scfsi, r.scfsi[ch], sizeof scfsi);
        auto scalefacs = [&] {
          return mpeg1 ? fill_mpeg1_scalefacs(rng, g, gr, scfsi, r.scalefac[0][ch], r.scalefac[gr][ch])
                       : fill_lsf_scalefacs(rng, g, intensity_channel, r.scalefac[0][ch]);
        };
        int sf_bits = scalefacs();
        if (sf_bits > b) {
          // No room for scale factors: a scalefac_compress with lengths 0.
          // (For an intensity-stereo second channel: entry 0 or 180 of its
          // table.)
          g.scalefac_compress = intensity_channel ? rng.range(0, 1) + (rng.chance(0.5) ? 360 : 0) : 0;
          sf_bits = scalefacs();
          if (sf_bits != 0) throw std::logic_error("scale factors without lengths take bits");
        }
        const int sp_bits = fill_spectrum(rng, g, h, r.spectrum[gr][ch], b - sf_bits);
        g.part2_3_length = sf_bits + sp_bits;
        total += g.part2_3_length;
      }
    }
    r.part2_3_total = total;

    // Where the main data starts, in whole bytes of the main-data stream.
    const int hi = std::min(slot_start[f], (slot_start[f + 1] * 8 - total) / 8);
    if (hi < lo) throw std::logic_error("generated main data does not fit");
    const int pick = rng.range(0, 3);
    const int start = pick == 0 ? lo : pick == 1 ? hi : rng.range(lo, hi);
    r.main_data_begin = slot_start[f] - start;
    r.effective_main_data_begin = f == 0 ? 0 : r.main_data_begin;
    main_start[f] = start * 8;

    // The project's writers produce the bits.
    s.rec = r;
    s.direction = DIR_WRITE;
    s.no_prev_frame_out = f == 0;
    clear_out_buffer(s);
    s.out_bitpos = WRITE_START;
    if (code_side_info(s) != SIDE_INFO_OK) throw std::logic_error("generated side information refused");
    const int si = side_info_bytes(h);
    if (s.out_bitpos != WRITE_START - 8 * si) throw std::logic_error("side information of the wrong size");
    side_info[f].resize(static_cast<size_t>(si));
    for (int i = 0; i < si; ++i) side_info[f][i] = s.out_bit_buffer[WRITE_START / 8 - 1 - i];

    clear_out_buffer(s);
    s.out_bitpos = WRITE_START;
    if (mpeg1) {
      mpeg1_main_data(s);
    } else {
      lsf_main_data(s);
    }
    take_out_bits(s, WRITE_START, total, md, static_cast<size_t>(main_start[f]));
    prev_end = main_start[f] + total;
  }

  // Reservoir bits of each record: from the previous frame's main-data end
  // up to this frame's main-data start.
  for (int f = 1; f < o.frames; ++f) {
    FrameRecord& r = out.frames[f];
    const int prev = main_start[f - 1] + out.frames[f - 1].part2_3_total;
    r.leftover_bits = main_start[f] - prev;
    std::memset(r.leftover, 0, sizeof r.leftover);
    for (int k = 0; k < r.leftover_bits; ++k)
      r.leftover[k / 8] = static_cast<uint8_t>(r.leftover[k / 8] | md[static_cast<size_t>(prev + k)] << (7 - k % 8));
  }
  if (o.frames > 0) out.frames[0].leftover_bits = -1;

  for (int f = 0; f < o.frames; ++f) {
    const uint32_t h = out.frames[f].header;
    for (int s = 24; s >= 0; s -= 8) out.bytes.push_back(static_cast<uint8_t>(h >> s));
    if (header_has_crc(h)) {
      const uint16_t crc = frame_crc(h, side_info[f]);
      out.frames[f].crc = crc;
      out.bytes.push_back(static_cast<uint8_t>(crc >> 8));
      out.bytes.push_back(static_cast<uint8_t>(crc));
    }
    out.bytes.insert(out.bytes.end(), side_info[f].begin(), side_info[f].end());
    for (int i = slot_start[f]; i < slot_start[f + 1]; ++i) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte << 1 | md[static_cast<size_t>(8 * i + k)]);
      out.bytes.push_back(byte);
    }
  }
  return out;
}

std::vector<FrameRecord> frame_records(const Bytes& frames) {
  std::vector<FrameRecord> out;
  for (const RecordPlace& place : record_places(frames)) {
    FrameRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.leftover_bits = place.leftover_bits;
    const size_t n = record_payload_bytes(r.leftover_bits);
    std::memcpy(record_body(r), frames.data() + place.body, n);
    out.push_back(r);
  }
  return out;
}
