// SPDX-License-Identifier: BSD-3-Clause
// record_model.cpp - the frame record model (see record_model.h).
#include "model/record_model.h"

#include <cstring>

#include "format/frame_header.h"
#include "format/huffman_bits.h"
#include "format/scale_factor_bands.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "format/stream_format.h"
#include "model/band_step.h"
#include "model/cost_scope.h"
#include "model/granule_fields.h"

namespace l3model {

namespace {
enum FieldId {
  F_LEFTOVER = 0,
  F_MDB,
  F_EFF_MDB,
  F_PRIVATE,
  F_SCFSI,
  F_P23_TOTAL,
  F_RAW,
  F_CRC_STALE,
  F_P23,
  F_GRANULE = 9,  // + GranuleField, + GRANULE_FIELDS for the second granule
  F_TABLE_IN_RANGE = F_GRANULE + 2 * GRANULE_FIELDS,  // + region: the table within its range, after the values
  F_TABLE_AFTER = F_TABLE_IN_RANGE + 3,  // + region: the table of a granule with its sides after the values
  F_REGIONS_AFTER = F_TABLE_AFTER + 3,   // + 0, 1: the region counts of such a long block
  F_COUNT1_TABLE_AFTER = F_REGIONS_AFTER + 2,  // count1table_select of an active granule, after its values
  F_END = F_COUNT1_TABLE_AFTER + 1
};
static_assert(F_END <= RecordModel::FIELDS);

// Tables 0..31 whose range (largest magnitude) another table shares.
bool range_has_choice(int32_t t) {
  if (t < 0 || t >= PAIR_TABLE_COUNT) return false;
  for (int u = 0; u < PAIR_TABLE_COUNT; ++u)
    if (u != t && pair_table_max_value(u) == pair_table_max_value(t)) return true;
  return false;
}
// Granules that code their values in MPEG-2/2.5 frames (and in MPEG-1
// frames up to bitrate index SIDES_AFTER_MAX_BITRATE_INDEX, none at 0) give
// their tables, and the region counts of long blocks, after the values, where
// the values imply them (format/ PairBits: the choices of an encoder that
// counts bits); their values are coded with one fixed table class and bound,
// SIDES_AFTER_VALUE_TABLE (the widest table). There the side information
// taken before the values costs more than the values lose without the
// tables. Index 13 (MPEG-1 up to 256 kbit/s; the values of fixed-table
// blocks know their distance to the end of big_values; model version 8 and
// before stopped at 224 kbit/s, the 256 kbit/s frames of VBR files gain a
// little since): 320k frames lose more without the table class than the
// tables and counts cost (0.2 points).
constexpr int SIDES_AFTER_MAX_BITRATE_INDEX = 13;
constexpr int32_t SIDES_AFTER_VALUE_TABLE = 23;
bool sides_after_values(bool active, bool mpeg1, uint32_t header) {
  return active && (!mpeg1 || header_bitrate_index(header) <= SIDES_AFTER_MAX_BITRATE_INDEX);
}
// The fields that code_small_field takes (0..4), or -1.
int small_field_class(int k) {
  switch (k) {
    case G_WINDOW_SWITCHING_FLAG: return 0;
    case G_BLOCK_TYPE: return 1;
    case G_MIXED_BLOCK_FLAG: return 2;
    case G_PREFLAG: return 3;
    case G_SCALEFAC_SCALE: return 4;
    default: return -1;
  }
}
// What an active granule's table is coded as before its values: the first
// table of its range (0..31), any other number as it is.
int32_t table_range(int32_t t) { return t >= 0 && t < PAIR_TABLE_COUNT ? range_first_table(t) : t; }

// What the time-previous granule of granule gr, channel ch (the one before
// it in time, of the same channel) holds in a per-granule field of the
// records (`granule`, `scalefac`): an MPEG-1 frame's first granule for its
// second, else the previous record's last granule (MPEG-1: the second,
// MPEG-2/2.5: its only one).
template <class T>
const T& time_previous(const T (&cur)[2][2], const T (&prev)[2][2], int gr, int ch, bool mpeg1) {
  return gr == 1 && mpeg1 ? cur[0][ch] : prev[mpeg1 ? 1 : 0][ch];
}
}  // namespace

RecordModel::RecordModel(ZeroedArena& arena, bool fast)
    : fields_(arena),
      range_tree_(arena),
      leftover_full_(arena),
      leftover_part_(arena),
      fast_(fast) {
  if (fast) {
    fast_spectrum_.emplace(arena);
    fast_fields_.emplace(arena);
    sf_cdfs_.emplace(arena);  // last: its pool's tail is the arena's last table
  } else {
    spectrum_.emplace(arena);
    sf_strong_.emplace(arena);
    sf_mixer_.reset(MIXER_WEIGHT_FIFTH);
  }
}

namespace {
// The fast model's classes of a field's difference u = 1..4095: the first
// value and the offset bits of each (class 15: 53 and above).
constexpr int U_CLASS_FIRST[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 17, 21, 29, 37};
constexpr int U_CLASS_BITS[15] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4};
inline int u_class(int64_t u) {
  if (u >= 53) return 15;
  int c = 14;
  while (c > 0 && U_CLASS_FIRST[c] > u) --c;
  return c;
}
}  // namespace

// Codes v: "equal to pred", then "equal to pred2", then the value (its
// difference from pred when `delta`) in a 12-bit tree (the fast model: a
// difference by its class first), or 32 bits.
int32_t RecordModel::code_field(ArithCoder& ac, int32_t v, int32_t pred, int32_t pred2, int fid, int sub,
                                bool delta) {
  FieldModel& f = fields_[fid];
  const bool enc = ac.encoding();
  if (code_bit(ac, v == pred, f.eq[sub])) return pred;
  if (pred2 != pred && code_bit(ac, v == pred2, f.eq2[sub])) return pred2;
  if (!delta && pred >= 0 && pred < NEAR_VALUES) {
    // Small unsigned fields: the value in a tree of its own per prediction.
    if (code_bit(ac, enc && v >= 0 && v < NEAR_VALUES, f.near_small)) {
      Counter* t = f.near[pred];
      int node = 1;
      for (int b = NEAR_BITS - 1; b >= 0; --b) node = node * 2 + code_bit(ac, (v >> b) & 1, t[node]);
      return node - NEAR_VALUES;
    }
  }
  int64_t u = 0;
  bool small = false;
  if (enc) {
    if (delta) {
      const int64_t d = static_cast<int64_t>(v) - pred;
      if (d >= -2048 && d < 2048) {
        small = true;
        u = d >= 0 ? 2 * d : -2 * d - 1;
      }
    } else if (v >= 0 && v < 4096) {
      small = true;
      u = v;
    }
  }
  if (code_bit(ac, small, f.small)) {
    if (fast_ && delta) {
      // The fast model: u (1..4095; 0 is v = pred) in one 16-symbol step on
      // the field's distribution and the field's with `sub`, averaged: a
      // class of u (1..8 alone, then 9-10, 11-12, 13-16, 17-20, 21-28,
      // 29-36, 37-52, 53 and above), the offset in the class in a small
      // tree per class, above 52 u - 53 in the field's 12-bit tree.
      FastField& ff = (*fast_fields_)[fid];
      const int cls = enc ? u_class(u) : 0;
      const int got = enc ? code_symbol<true>(ac, ff.cdf[FastField::ALL], ff.cdf[sub & 3], cls, 15)
                          : code_symbol<false>(ac, ff.cdf[FastField::ALL], ff.cdf[sub & 3], cls, 15);
      if (got < 15) {
        const int bits = U_CLASS_BITS[got];
        const int64_t off = enc ? u - U_CLASS_FIRST[got] : 0;
        int node = 1;
        for (int b = bits - 1; b >= 0; --b) node = node * 2 + code_bit(ac, (off >> b) & 1, ff.offset[got][node]);
        u = U_CLASS_FIRST[got] + (node - (1 << bits));
      } else {
        const int64_t rest = enc ? u - 53 : 0;
        int node = 1;
        for (int b = 11; b >= 0; --b) node = node * 2 + code_bit(ac, (rest >> b) & 1, f.tree[node]);
        u = node - 4096 + 53;
      }
    } else {
      int node = 1;
      for (int b = 11; b >= 0; --b) node = node * 2 + code_bit(ac, (u >> b) & 1, f.tree[node]);
      u = node - 4096;
    }
    if (!delta) return static_cast<int32_t>(u);
    const int64_t d = (u & 1) ? -(u + 1) / 2 : u / 2;
    return static_cast<int32_t>(static_cast<int64_t>(pred) + d);
  }
  return static_cast<int32_t>(ac.code_raw(static_cast<uint32_t>(v), 32));
}

// Scale-factor entries a long block uses.
constexpr int LONG_SF = MPEG1_LONG_BANDS;
namespace {
// State limit of the scale-factor counters: young counters adapt to the
// changing choices of VBR encoders (30 against the default 255: +0.01 points).
constexpr uint32_t SF_COUNTER_LIMIT = 30;

// The scale factor of entry e (a long block's band, 0..21) in granule `gi`
// that keeps the band's quantizer step (long_band_step) of granule `ref`,
// whose entry is `ref_sf`; rounded, 0..15. The two granules' terms are
// taken once a granule: value(ref_sf, e) is ((gain(gi) -
// long_band_step(ref, ref_sf, e) + half) >> shift) less gi's preflag
// addition, half = 2^(shift - 1).
struct StepKept {
  int gains, ref_mul, ref_pre, half, shift, gi_pre;
  StepKept(const GranuleInfo& ref, const GranuleInfo& gi)
      : gains(clamped_global_gain(gi) - clamped_global_gain(ref)),
        ref_mul(ref.scalefac_scale ? 4 : 2),
        ref_pre(ref.preflag ? 1 : 0),
        half(gi.scalefac_scale ? 2 : 1),
        shift(gi.scalefac_scale ? 2 : 1),
        gi_pre(gi.preflag ? 1 : 0) {}
  int value(int ref_sf, int e) const {
    const int v = ((gains + ref_mul * (ref_sf + ref_pre * PRETAB[e]) + half) >> shift) - gi_pre * PRETAB[e];
    return v < 0 ? 0 : v > 15 ? 15 : v;
  }
};
}  // namespace

void RecordModel::code_scalefac(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                bool active) {
  if (fast_) {
    if (ac.encoding())
      code_scalefac_as<true, true>(ac, cur, prev, gr, ch, active);
    else
      code_scalefac_as<false, true>(ac, cur, prev, gr, ch, active);
  } else if (ac.encoding()) {
    code_scalefac_as<true, false>(ac, cur, prev, gr, ch, active);
  } else {
    code_scalefac_as<false, false>(ac, cur, prev, gr, ch, active);
  }
}

// (Specialised per direction: the tree decisions go to the coder's
// encode / decode step directly. FAST: the fast model's one multi-symbol
// step a value.)
template <bool ENC, bool FAST>
void RecordModel::code_scalefac_as(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                   bool active) {
  uint16_t s[SF_ENTRIES], prev_sf[SF_ENTRIES], other[SF_ENTRIES];
  std::memcpy(s, &cur.scalefac[gr][ch], sizeof s);
  std::memcpy(other, &cur.scalefac[gr][0], sizeof other);
  constexpr bool enc = ENC;
  const bool same = enc ? std::memcmp(&cur.scalefac[gr][ch], &prev.scalefac[gr][ch], sizeof s) == 0 : false;
  if (code_bit(ac, same, sf_same_[(active ? 4 : 0) + gr * 2 + ch])) {
    if (!enc) std::memcpy(&cur.scalefac[gr][ch], &prev.scalefac[gr][ch], sizeof s);
    return;
  }
  // Time-previous scale factors of this channel.
  const bool mpeg1 = header_is_mpeg1(cur.header);
  std::memcpy(prev_sf, &time_previous(cur.scalefac, prev.scalefac, gr, ch, mpeg1), sizeof prev_sf);
  const GranuleInfo& gi = cur.granule[gr][ch];
  const int shortb = gi.window_switching_flag && gi.block_type == 2;
  const GranuleInfo& prev_gi = time_previous(cur.granule, prev.granule, gr, ch, mpeg1);
  // The move of global_gain from the time-previous granule, -4..4 (9 classes).
  int gmove = clamped_global_gain(gi) - clamped_global_gain(prev_gi);
  gmove = gmove < -4 ? 0 : gmove > 4 ? 8 : gmove + 4;
  static_assert(SF_GAIN_MOVES == 9);
  // Long blocks fill entries 0..20 only; one flag says that the rest are
  // zero and need no coding (else all 78 are coded).
  int n_coded = SF_ENTRIES;
  if (!shortb) {
    bool tail_zero = true;
    if (enc)
      for (int e = LONG_SF; e < SF_ENTRIES; ++e) tail_zero &= s[e] == 0;
    if (code_bit(ac, tail_zero, sf_tail_[active ? 1 : 0])) {
      n_coded = LONG_SF;
      if (!enc)
        for (int e = LONG_SF; e < SF_ENTRIES; ++e) s[e] = 0;
    }
  }
  // The fast model: an MPEG-1 short block writes entries 39..74 (a mixed
  // block: 0..7 and 48..74); one decision says that all others are zero,
  // and those are not coded.
  int held_from = 0, held_gap = 0, held_to = SF_ENTRIES;  // coded: [0, held_gap) and [held_from, held_to)
  if constexpr (FAST) {
    if (mpeg1 && shortb) {
      const bool mixed = gi.mixed_block_flag != 0;
      const int gap = mixed ? MPEG1_MIXED_LONG_BANDS : 0;
      const int from = 39 + 3 * (mixed ? MPEG1_MIXED_FIRST_SHORT : 0), to = 39 + 3 * MPEG1_SHORT_BANDS;
      bool rest_zero = true;
      if (enc)
        for (int e = 0; e < SF_ENTRIES; ++e)
          if ((e >= gap && e < from) || e >= to) rest_zero &= s[e] == 0;
      if (code_bit(ac, rest_zero, sf_short_rest_[mixed])) {
        held_gap = gap;
        held_from = from;
        held_to = to;
        if (!enc)
          for (int e = 0; e < SF_ENTRIES; ++e)
            if ((e >= gap && e < from) || e >= to) s[e] = 0;
      }
    }
  }
  // The fast model: a long block of the second MPEG-1 granule holds its
  // first granule's values in the groups scfsi shares (the frame does not
  // write them; its flags are known by now): one decision says so, and
  // those entries are not coded.
  bool copies = false;
  uint32_t shared = 0;  // the groups that scfsi shares, a bit each
  if constexpr (FAST) {
    if (mpeg1 && gr == 1 && !shortb)
      for (int g = 0; g < 4; ++g) shared |= static_cast<uint32_t>(cur.scfsi[ch][g] & 1) << g;
    if (shared) {
      const ScalefacBlock& first = cur.scalefac[0][ch];
      bool hold = true;
      if (enc)
        for (int e = 0; e < MPEG1_LONG_BANDS; ++e)
          if (shared >> SCFSI_GROUP_OF_BAND[e] & 1) hold &= s[e] == first.v[e];
      copies = code_bit(ac, hold, sf_copies_);
    }
  }
  const StepKept from_prev(prev_gi, gi), from_ch0(cur.granule[gr][0], gi);
  int run_max = 0;
  for (int e = 0; e < n_coded; ++e) {
    if (mpeg1 && e == (shortb ? 18 : 11)) run_max = 0;
    if ((e >= held_gap && e < held_from) || e >= held_to) {  // zero, not coded (the fast model's short blocks)
      continue;
    }
    if (copies && e < MPEG1_LONG_BANDS && (shared >> SCFSI_GROUP_OF_BAND[e] & 1)) {
      const int val = cur.scalefac[0][ch].v[e];
      s[e] = static_cast<uint16_t>(val);
      run_max = val > run_max ? val : run_max;
      continue;
    }
    const int mbits = run_max == 0 ? 0 : run_max < 2 ? 1 : run_max < 4 ? 2 : run_max < 8 ? 3 : 4;
    int copied = 0;
    if (mpeg1 && gr == 1 && e < MPEG1_LONG_BANDS) copied = cur.scfsi[ch][SCFSI_GROUP_OF_BAND[e]] & 1;
    const int prev_value = prev_sf[e] > 15 ? 15 : prev_sf[e];
    const int below = e > 0 ? (s[e - 1] > 15 ? 15 : s[e - 1]) : 0;
    const int kind = shortb ? 2 : copied;
    // Long blocks: the values that keep the band's quantizer step of the
    // time-previous granule and of channel 0 (16: none).
    const bool step_kept = !shortb && e < 22;
    const int kept_prev = step_kept ? from_prev.value(prev_sf[e], e) : prev_value;
    const int kept_ch0 = step_kept && ch == 1 ? from_ch0.value(other[e], e) : 16;
    // (The entry is the innermost index of every table: the entries of a
    // granule with the same neighbours share pages and cache lines.)
    const size_t step_at = ((kind * SF_STEP_KEPT_VALUES + kept_ch0) * SF_VALUES + kept_prev) * SF_ENTRIES + e;
    const size_t max_at = ((kind * SF_MAX_BITS + mbits) * SF_VALUES + below) * SF_ENTRIES + e;
    int val = enc ? s[e] : 0;
    const int sym = val > 15 ? 15 : val;
    if constexpr (FAST) {
      // The fast model: the value in one 16-symbol step on two
      // distributions averaged, keyed as the trees of the step-kept values
      // and of the group's largest value so far with the band below (the
      // pair that was best as averaged counters), young as the counters.
      constexpr int young = static_cast<int>(SF_COUNTER_LIMIT);
      FirstUseTable<SymbolCdf, SF_CDFS>& cdfs = *sf_cdfs_;
      val = code_symbol<ENC, false, young>(ac, cdfs[SF_CDF_BY_STEP + step_at], cdfs[SF_CDF_BY_MAX + max_at], sym,
                                           SF_VALUES - 1);
    } else {
      StrongScalefacTables& t = *sf_strong_;
      const int ch0_level = ch == 1 ? (other[e] > 3 ? 3 : other[e]) : 4;
      using T = StrongScalefacTables;
      Counter* by_all = t.trees[T::ALL + ((kind * SF_VALUES + prev_value) * SF_VALUES + below) * SF_ENTRIES + e].data();
      Counter* by_prev = t.trees[T::BY_PREV + (kind * SF_VALUES + prev_value) * SF_ENTRIES + e].data();
      Counter* by_left =
          t.trees[T::BY_LEFT + ((kind * SF_VALUES + below) * SF_CH0_LEVELS + ch0_level) * SF_ENTRIES + e].data();
      Counter* by_gain =
          t.trees[T::BY_GAIN + ((kind * SF_VALUES + prev_value) * SF_GAIN_MOVES + gmove) * SF_ENTRIES + e].data();
      Counter* by_step = t.trees[T::BY_STEP + step_at].data();
      Counter* by_max = t.trees[T::BY_MAX + max_at].data();
      const int entry_group = e < 6 ? 0 : e < 11 ? 1 : e < 16 ? 2 : 3;
      // One decision at tree node `node` (0: "the value is zero"): six
      // predictions mixed (all contexts; the time-previous value; the band
      // below with the other channel; the time-previous value with the gain's
      // move; the values that keep the quantizer step of channel 0 and of the
      // time-previous granule; the bits of the group's largest value so far
      // with the band below), refined by an APM.
      const auto decide = [&](int want, int node) __attribute__((always_inline)) {
        const int s0 = by_all[node].stretched(), s1 = by_prev[node].stretched(), s2 = by_left[node].stretched();
        const int s3 = by_gain[node].stretched(), s4 = by_step[node].stretched(), s5 = by_max[node].stretched();
        const auto mix =
            sf_mixer_.mix((kind * SF_TREE_NODES + node) * SF_ENTRY_GROUPS + entry_group, s0, s1, s2, s3, s4, s5);
        const auto refined = t.apm.refine((e * SF_KINDS + kind) * SF_TREE_NODES + node, mix.d);
        const int bit = ac.code_as<ENC>(want, kept_off_ends((mix.p12 * 16 + refined.p16) >> 1));
        by_all[node].update(bit, SF_COUNTER_LIMIT);
        by_prev[node].update(bit, SF_COUNTER_LIMIT);
        by_left[node].update(bit, SF_COUNTER_LIMIT);
        by_gain[node].update(bit, SF_COUNTER_LIMIT);
        by_step[node].update(bit, SF_COUNTER_LIMIT);
        by_max[node].update(bit, SF_COUNTER_LIMIT);
        sf_mixer_.learn(mix, bit, s0, s1, s2, s3, s4, s5);
        t.apm.update(refined, bit);
        return bit;
      };
      int node = SF_TREE_NODES;
      if (!decide(sym == 0, 0)) {
        // 1..15 as sym - 1 in a 4-bit tree.
        node = 1;
#pragma GCC unroll 4
        for (int b = 3; b >= 0; --b) node = node * 2 + decide(((sym - 1) >> b) & 1, node);
        node += 1;
      }
      val = node - SF_TREE_NODES;
    }
    if (val == 15) val = 15 + static_cast<int>(ac.code_raw(static_cast<uint32_t>(enc ? s[e] - 15 : 0), 16));
    if (!enc) s[e] = static_cast<uint16_t>(val);
    run_max = val > run_max ? val : run_max;
  }
  if (!enc) std::memcpy(&cur.scalefac[gr][ch], s, sizeof s);
}

RecordModel::FrameShape::FrameShape(uint32_t header)
    : mpeg1(header_is_mpeg1(header)),
      acceptable(header_acceptable(header)),
      nch(header_channels(header)),
      ngr(header_is_mpeg1(header) ? 2 : 1) {}

// The leftover bit count, as V = B + 1; false when no record can hold it.
// The leftover bits fill the previous frame's main data up to a byte
// boundary (main_data_begin counts bytes), so the count is predicted as the
// bits that the previous record's part2_3 bits leave to the next byte
// (0..7), the previous count second.
bool RecordModel::code_leftover_count(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev) {
  const int32_t to_byte = static_cast<int32_t>(-static_cast<int64_t>(prev.part2_3_total) & 7);
  const int32_t v = code_field(ac, cur.leftover_bits + 1, to_byte + 1, prev.leftover_bits + 1, F_LEFTOVER, 0, true);
  if (v < 0 || v > static_cast<int32_t>(MAX_RECORD_VALUE)) return false;
  cur.leftover_bits = v - 1;
  return true;
}

// "Same header as before", else the 32 bits against the previous header's.
void RecordModel::code_header(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev) {
  const int same = code_bit(ac, cur.header == prev.header, header_same_[last_header_same_]);
  last_header_same_ = same;
  if (same) {
    cur.header = prev.header;
    return;
  }
  uint32_t h = 0;
  int diff = 0;
  for (int b = 31; b >= 0; --b) {
    const int pb = (prev.header >> b) & 1;
    int sub = diff;
    if (b >= 12 && b <= 15) sub = 4 + ((h & 7) & 3);
    const int bit = code_bit(ac, (cur.header >> b) & 1, header_bits_[(b * 2 + pb) * 8 + sub]);
    h = (h << 1) | static_cast<uint32_t>(bit);
    if (bit != pb) diff = 1;
  }
  cur.header = h;
}

// The CRC of a protected frame bit by bit; otherwise a stale value.
void RecordModel::code_crc(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, const FrameShape& shape) {
  if (shape.acceptable && header_has_crc(cur.header)) {
    uint32_t c = 0;
    for (int b = 15; b >= 0; --b)
      c = (c << 1) | static_cast<uint32_t>(code_bit(ac, (cur.crc >> b) & 1, crc_[b][(prev.crc >> b) & 1]));
    cur.crc = static_cast<uint16_t>(c);
  } else {
    cur.crc = static_cast<uint16_t>(code_field(ac, cur.crc, prev.crc, prev.crc, F_CRC_STALE, 0, false));
  }
}

// main_data_begin from the reservoir: the previous frame's data ends
// (slot + effective begin) bytes minus its part2_3 bits before this slot.
void RecordModel::code_main_data_begin(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev) {
  int32_t pred = prev.main_data_begin;
  if (header_acceptable(prev.header) && cur.leftover_bits >= 0) {
    const int64_t bits = 8 * static_cast<int64_t>(prev.effective_main_data_begin) +
                         8 * static_cast<int64_t>(main_data_bytes(prev.header)) - prev.part2_3_total -
                         cur.leftover_bits;
    if (bits >= 0 && bits % 8 == 0 && bits / 8 < 4096) pred = static_cast<int32_t>(bits / 8);
  }
  cur.main_data_begin = code_field(ac, cur.main_data_begin, pred, prev.main_data_begin, F_MDB, cur.raw_main_data & 1, true);
  cur.effective_main_data_begin =
      code_field(ac, cur.effective_main_data_begin, cur.main_data_begin, 0, F_EFF_MDB, cur.raw_main_data & 1, false);
}

// The table of region r: the first table that holds the largest magnitude
// the time-previous values `prev_values` have in the region (bounds from the fields
// `f` coded so far), or the previous table `prev_table` when it has the same
// range (encoders choose among tables of one range by their bit counts).
int32_t RecordModel::guess_table(const GranuleFields& f, uint32_t header, int r, const int16_t* prev_values,
                                 int32_t prev_table) {
  GranuleInfo now;
  f.store(now);
  const SpectrumRegions reg = region_bounds(now, header);
  int top = 0;
  for (int i = reg.start[r]; i < reg.end[r]; ++i) {
    const int m = prev_values[i] < 0 ? -prev_values[i] : prev_values[i];
    top = m > top ? m : top;
  }
  int fit = 0;  // tables 4 and 14 do not exist
  while (fit < 31 && (fit == 4 || fit == 14 || pair_table_max_value(fit) < top)) ++fit;
  const bool same_range =
      prev_table >= 0 && prev_table < 32 && pair_table_max_value(prev_table) == pair_table_max_value(fit);
  return same_range ? prev_table : fit;
}

// The side information of granule gr, channel ch, field by field, predicted
// from the time-previous granule of the channel when written (else the
// previous record's stale value); part2_3_length waits for the values.
void RecordModel::code_granule_fields(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                      bool written, bool mpeg1) {
  GranuleFields f(cur.granule[gr][ch]);
  const GranuleFields stale(prev.granule[gr][ch]);
  const GranuleFields time_prev(time_previous(cur.granule, prev.granule, gr, ch, mpeg1));
  const GranuleFields sides_prev(prev.granule[1][ch]);
  // Granules that code their values: the tables are coded as their ranges
  // here and chosen within the range after the values.
  const bool active = written && !(cur.raw_main_data & 1);
  // The region counts come before the tables: a written granule's table is
  // predicted from the largest time-previous value in its region.
  static constexpr uint8_t order[GRANULE_FIELDS] = {
      G_RESERVED,         G_SAVED_PART2_3_LENGTH, G_PART2_3_LENGTH,   G_BIG_VALUES,        G_GLOBAL_GAIN,
      G_SCALEFAC_COMPRESS, G_WINDOW_SWITCHING_FLAG, G_BLOCK_TYPE,      G_MIXED_BLOCK_FLAG,  G_REGION0_COUNT,
      G_REGION1_COUNT,    G_TABLE_SELECT,         G_TABLE_SELECT + 1, G_TABLE_SELECT + 2,  G_SUBBLOCK_GAIN,
      G_SUBBLOCK_GAIN + 1, G_SUBBLOCK_GAIN + 2,   G_PREFLAG,          G_SCALEFAC_SCALE,    G_COUNT1TABLE_SELECT};
  if (fast_ && !written) {
    // The fast model: a granule the frame does not write (the second of an
    // MPEG-2/2.5 frame, channel 1 of a mono one) keeps the previous
    // record's fields as a rule: one decision for all of them.
    bool kept = true;
    if (ac.encoding())
      for (int k = 0; k < GRANULE_FIELDS; ++k) kept &= k == G_PART2_3_LENGTH || f[k] == stale[k];
    if (code_bit(ac, kept, unwritten_kept_[gr])) {
      for (int k = 0; k < GRANULE_FIELDS; ++k)
        if (k != G_PART2_3_LENGTH) f[k] = stale[k];
      f.store(cur.granule[gr][ch]);
      return;
    }
  }
  int last_eq = 1;
  for (const int k : order) {
    if (k == G_PART2_3_LENGTH) continue;                  // coded after the values
    if (k == G_SCALEFAC_COMPRESS && written) continue;  // coded after the scale factors
    if (k == G_COUNT1TABLE_SELECT && active) continue;  // coded after the values
    int32_t pred = written ? time_prev[k] : stale[k];
    int32_t pred2 = stale[k];
    int32_t v = f[k];
    const bool table = k >= G_TABLE_SELECT && k < G_TABLE_SELECT + 3;
    // The tables of a granule that codes its side information after the
    // values, and the region counts of its long blocks, come there.
    const bool region = k == G_REGION0_COUNT || k == G_REGION1_COUNT;
    if ((table || region) && sides_after_values(active, mpeg1, cur.header)) {
      if (table || !f[G_WINDOW_SWITCHING_FLAG]) continue;
    }
    // The second granule's tables and counts come from the first's unless
    // those are not known yet (coded after its values): then from the
    // previous frame's second granule.
    if ((table || region) && written && gr == 1 && mpeg1 &&
        sides_after_values(active, mpeg1, cur.header))
      pred = sides_prev[k];
    if (written && table) {
      pred2 = pred;
      pred = guess_table(f, cur.header, k - G_TABLE_SELECT, last_spec_[ch], pred);
      if (active) {
        v = table_range(v);
        pred = table_range(pred);
        pred2 = table_range(pred2);
      }
    }
    const int region_count = k == G_REGION0_COUNT ? 0 : k == G_REGION1_COUNT ? 1 : -1;
    int8_t* by_bv = nullptr;
    if (written && region_count >= 0) {
      // Encoders place the regions by big_values (and the block kind): the
      // count last seen with this big_values, else the time-previous one.
      const int32_t bv = f[G_BIG_VALUES] < 0 ? 0 : f[G_BIG_VALUES] > 288 ? 288 : f[G_BIG_VALUES];
      by_bv = &region_by_big_values_[f[G_WINDOW_SWITCHING_FLAG] ? 1 : 0][bv][region_count];
      pred2 = pred;
      if (*by_bv) pred = *by_bv - 1;
    }
    // Lengths and the gain drift: coded as the difference from the prediction.
    const bool delta = k == G_SAVED_PART2_3_LENGTH || k == G_BIG_VALUES || k == G_GLOBAL_GAIN;
    const int sub = (written ? 2 : 0) + last_eq;
    if (active && table) {
      const int64_t gd = static_cast<int64_t>(f[G_GLOBAL_GAIN]) - time_prev[G_GLOBAL_GAIN];
      const int64_t bd = static_cast<int64_t>(f[G_BIG_VALUES]) - time_prev[G_BIG_VALUES];
      const int cls = (gd < 0 ? 0 : gd == 0 ? 1 : 2) * 3 + (bd < -4 ? 0 : bd <= 4 ? 1 : 2);
      v = code_table_range(ac, v, pred, k - G_TABLE_SELECT, cls);
    } else if (small_field_class(k) >= 0 && written && pred >= 0 && pred < 4) {
      const int other = ch == 1 ? GranuleFields(cur.granule[gr][0])[k] : -1;
      v = code_small_field(ac, v, pred, pred2, k, gr, sub, other,
                           k != G_WINDOW_SWITCHING_FLAG && f[G_WINDOW_SWITCHING_FLAG] != 0, last_eq);
    } else {
      v = code_field(ac, v, pred, pred2, F_GRANULE + gr * GRANULE_FIELDS + k, sub, delta);
    }
    last_eq = v == pred;
    if (by_bv && v >= 0 && v < 127) *by_bv = static_cast<int8_t>(v + 1);
    if (active && table && ac.encoding()) continue;  // the encoder keeps the table for the code after the values
    f[k] = v;
  }
  f.store(cur.granule[gr][ch]);
}

// Window switching, block type, mixed blocks, preflag and scalefac_scale
// (field k) of a written granule whose prediction `pred` is 0..3: "as
// predicted", then "channel 0's value" (`other`, -1 for channel 0; for the
// one-bit fields "the other bit value" where channel 0 gives none), each by a
// counter keyed by the field, the prediction, channel 0's value, the
// granule, window switching (as coded so far) and whether the field before
// was as predicted; other values by the field code.
int32_t RecordModel::code_small_field(ArithCoder& ac, int32_t v, int32_t pred, int32_t pred2, int k, int gr, int sub,
                                      int32_t other, bool window_switching, int last_eq) {
  const int ch0_value = other >= 0 && other < 4 ? other : 4;
  Counter* c =
      small_fields_[((((small_field_class(k) * 4 + pred) * 5 + ch0_value) * 2 + gr) * 2 + window_switching) * 2 +
                    last_eq];
  if (code_bit(ac, v == pred, c[0])) return pred;
  const int32_t alt = ch0_value < 4 && other != pred ? other : k == G_BLOCK_TYPE ? -1 : 1 - pred;
  if (alt >= 0 && code_bit(ac, v == alt, c[1])) return alt;
  return code_field(ac, v, pred, pred2, F_GRANULE + gr * GRANULE_FIELDS + k, sub, false);
}

// The range of an active granule's table r (its first table), in a 5-bit
// tree keyed by the region, the predicted range and how the gain and
// big_values moved; other numbers through the field code.
int32_t RecordModel::code_table_range(ArithCoder& ac, int32_t v, int32_t pred, int r, int cls) {
  const bool enc = ac.encoding();
  if (!code_bit(ac, enc && v >= 0 && v < PAIR_TABLE_COUNT, range_in_table_[r]))
    return code_field(ac, v, pred, pred, F_TABLE_IN_RANGE + r, 2, false);
  const int p = pred >= 0 && pred < PAIR_TABLE_COUNT ? pred : 0;
  Counter* t = &range_tree_[((r * 9 + cls) * PAIR_TABLE_COUNT + p) * PAIR_TABLE_COUNT];
  int node = 1;
  for (int b = 4; b >= 0; --b) node = node * 2 + code_bit(ac, (v >> b) & 1, t[node]);
  return node - PAIR_TABLE_COUNT;
}

// The scale-factor sharing flags, coded between the first and the second
// granule's scale factors. Those a frame writes (MPEG-1, each channel's
// four groups): "as in the previous frame" by a counter keyed by the
// channel, the group, the previous frame's flag, this frame's flag of the
// group before, channel 0's flag of the group (channel 1), whether the first
// granule's scale factors of the group repeat the previous frame's second
// granule's, and the granules' window switching; then "the other bit value".
void RecordModel::code_scfsi(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, const FrameShape& shape) {
  const bool enc = ac.encoding();
  for (int c = 0; c < 2; ++c)
    for (int g = 0; g < 4; ++g) {
      const int32_t p = prev.scfsi[c][g];
      if (!(shape.mpeg1 && c < shape.nch) || (p != 0 && p != 1)) {
        cur.scfsi[c][g] = code_field(ac, cur.scfsi[c][g], p, p, F_SCFSI, (shape.mpeg1 && c < shape.nch) ? 1 : 0, false);
        continue;
      }
      const int32_t v = enc ? cur.scfsi[c][g] : 0;
      const int before = g > 0 ? (cur.scfsi[c][g - 1] & 1) : 2;
      const int ch0 = c == 1 ? (cur.scfsi[0][g] & 1) : 2;
      const int kinds = (cur.granule[0][c].window_switching_flag ? 1 : 0) + (cur.granule[1][c].window_switching_flag ? 2 : 0);
      // The first granule's group as in the previous frame's second granule.
      int steady = 1;
      for (int e = 0; e < MPEG1_LONG_BANDS; ++e)
        if (SCFSI_GROUP_OF_BAND[e] == g && cur.scalefac[0][c].v[e] != prev.scalefac[1][c].v[e]) steady = 0;
      Counter* k = scfsi_[((((c * 4 + g) * 2 + p) * 3 + before) * 3 + ch0) * 2 + steady][kinds];
      if (code_bit(ac, v == p, k[0])) {
        cur.scfsi[c][g] = p;
        continue;
      }
      if (code_bit(ac, v == 1 - p, k[1])) {
        cur.scfsi[c][g] = 1 - p;
        continue;
      }
      cur.scfsi[c][g] = code_field(ac, v, p, p, F_SCFSI, 2, false);
    }
}

// count1table_select of an active granule, after its values: predicted as
// the table that codes its count1 quadruples in fewer bits, then as the
// time-previous granule's. `actual`: the encoder's value.
void RecordModel::code_count1_table(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                    bool mpeg1, int32_t actual, const Count1Bits& count1) {
  GranuleInfo& gi = cur.granule[gr][ch];
  const GranuleInfo& time_prev = time_previous(cur.granule, prev.granule, gr, ch, mpeg1);
  const int32_t pred = cheapest_count1_table(count1);
  gi.count1table_select = code_field(ac, ac.encoding() ? actual : 0, pred, time_prev.count1table_select,
                                     F_COUNT1_TABLE_AFTER, 0, false);
}

// The tables of an active granule within their ranges, after its values:
// predicted as the table that codes the region's values in the fewest bits,
// then as the time-previous table of the same range.
void RecordModel::code_tables_in_range(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                       bool mpeg1, const int32_t (&range)[3], const PairBits& pairs) {
  GranuleInfo& gi = cur.granule[gr][ch];
  const GranuleInfo& time_prev = time_previous(cur.granule, prev.granule, gr, ch, mpeg1);
  const SpectrumRegions reg = region_bounds(gi, cur.header);
  for (int r = 0; r < 3; ++r) {
    if (!range_has_choice(range[r])) {
      gi.table_select[r] = range[r];
      continue;
    }
    const int32_t prev_table = time_prev.table_select[r];
    const bool prev_in_range =
        prev_table >= 0 && prev_table < PAIR_TABLE_COUNT && range_first_table(prev_table) == range[r];
    const bool empty = reg.start[r] >= reg.end[r];
    const int32_t pred2 = prev_in_range ? prev_table : range[r];
    const int32_t pred = empty ? pred2 : pairs.cheapest_region_table_in_range(gi, cur.header, r, range[r]);
    const int32_t actual = ac.encoding() ? gi.table_select[r] : 0;
    gi.table_select[r] = code_field(ac, actual, pred, pred2, F_TABLE_IN_RANGE + r, empty ? 0 : 1, false);
  }
}

// The side information of a granule that gives it after its values (see
// sides_after_values): the region counts of a long block, then the tables,
// each predicted as the choice that codes the values in the fewest bits,
// then as the time-previous granule's (an empty region's table: that one,
// then 0).
void RecordModel::code_tables_after(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                    bool mpeg1, bool regions_after, const int32_t (&regions)[2],
                                    const PairBits& pairs) {
  GranuleInfo& gi = cur.granule[gr][ch];
  const GranuleInfo& time_prev = time_previous(cur.granule, prev.granule, gr, ch, mpeg1);
  if (regions_after) {
    // The region counts: predicted as the division that codes the values in
    // the fewest bits, then as the time-previous counts.
    const bool enc = ac.encoding();
    const RegionDivision d = pairs.cheapest_division(cur.header);
    gi.region0_count = code_field(ac, enc ? regions[0] : 0, d.region0_count, time_prev.region0_count,
                                  F_REGIONS_AFTER, 0, false);
    const bool as_predicted = gi.region0_count == d.region0_count;
    const int32_t r1 =
        as_predicted ? d.region1_count : pairs.cheapest_division(cur.header, gi.region0_count).region1_count;
    gi.region1_count =
        code_field(ac, enc ? regions[1] : 0, r1, time_prev.region1_count, F_REGIONS_AFTER + 1, as_predicted ? 0 : 1, false);
  }
  const SpectrumRegions reg = region_bounds(gi, cur.header);
  for (int r = 0; r < 3; ++r) {
    const int32_t prev_table = time_prev.table_select[r];
    const bool empty = reg.start[r] >= reg.end[r];
    int32_t pred = prev_table;
    if (!empty) {
      const int c = pairs.cheapest_region_table(gi, cur.header, r);
      if (c >= 0) pred = c;
    }
    const int32_t actual = ac.encoding() ? gi.table_select[r] : 0;
    gi.table_select[r] =
        code_field(ac, actual, pred, empty ? 0 : prev_table, F_TABLE_AFTER + r, empty ? 0 : 1, false);
  }
}

// scalefac_compress of a written granule, after its scale factors: predicted
// as the value that holds them in the fewest bits, then as the time-previous
// granule's.
void RecordModel::code_scalefac_compress(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                         bool mpeg1) {
  GranuleInfo& gi = cur.granule[gr][ch];
  const int32_t time_prev = time_previous(cur.granule, prev.granule, gr, ch, mpeg1).scalefac_compress;
  uint16_t sf[SF_ENTRIES];
  std::memcpy(sf, &cur.scalefac[gr][ch], sizeof sf);
  const bool intensity_right = !mpeg1 && ch == 1 && header_intensity_bit(cur.header);
  const int32_t fit = intensity_right ? -1 : fitting_scalefac_compress(gi, sf, mpeg1, scfsi_reused_groups(cur, ch), gr);
  const int32_t pred = fit >= 0 ? fit : time_prev;
  gi.scalefac_compress = code_field(ac, gi.scalefac_compress, pred, time_prev,
                                    F_GRANULE + gr * GRANULE_FIELDS + G_SCALEFAC_COMPRESS, fit >= 0 ? 3 : 2, false);
}

// The values of granule gr, channel ch, also left in `v`; `active` when the
// frame codes them in its own main data, `fixed_tables` when its tables come after them.
void RecordModel::code_spectrum(ArithCoder& ac, FrameRecord& cur, int gr, int ch, bool active, bool fixed_tables,
                                int16_t (&v)[576],
                                SpectrumCosts* costs) {
  int16_t other[576];
  std::memcpy(v, &cur.spectrum[gr][ch], sizeof v);
  std::memcpy(other, ch == 1 ? static_cast<const void*>(&cur.spectrum[gr][0]) : last_spec_[1], sizeof other);
  if (fast_)
    fast_spectrum_->code_block(ac, v, cur, gr, ch, active, last_spec_[ch], other, costs);
  else
    spectrum_->code_block(ac, v, cur, gr, ch, active, fixed_tables, last_spec_[ch], older_spec_[ch], other, costs);
  if (!ac.encoding()) std::memcpy(&cur.spectrum[gr][ch], v, sizeof v);
  if (active) {
    std::memcpy(older_spec_[ch], last_spec_[ch], sizeof v);
    std::memcpy(last_spec_[ch], v, sizeof v);
  }
}

// part2_3_length after the values: the Huffman bits of the values plus the
// scale-factor bits that scalefac_compress implies (the previous granule's
// part2 bits the second guess).
void RecordModel::code_part2_3_length(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                                      const FrameShape& shape, const PairBits* pairs, const Count1Bits& count1) {
  const bool active = shape.written(gr, ch) && !(cur.raw_main_data & 1);
  GranuleInfo& gi = cur.granule[gr][ch];
  const int32_t stale = prev.granule[gr][ch].part2_3_length;
  int32_t pred = stale, pred2 = stale;
  int32_t huff = 0;
  if (active) {
    huff = pairs->big_values_bits(gi, cur.header) + count1.in_table[gi.count1table_select & 1];
    const bool intensity_right = ch == 1 && header_intensity_bit(cur.header);
    pred = huff + (shape.mpeg1 ? mpeg1_part2_bits(gi, scfsi_reused_groups(cur, ch), gr)
                               : lsf_part2_bits(gi, intensity_right));
    // A damaged stream can decode any 32-bit length: the part2 bits and
    // this guess are kept modulo 2^32 (a valid length is 12 bits).
    pred2 = static_cast<int32_t>(static_cast<uint32_t>(huff) + static_cast<uint32_t>(last_part2_[ch]));
  } else if (shape.written(gr, ch)) {
    pred = 0;  // raw frame
  }
  gi.part2_3_length = code_field(ac, gi.part2_3_length, pred, pred2, F_P23, active ? 1 : 0, true);
  if (active)
    last_part2_[ch] = static_cast<int32_t>(static_cast<uint32_t>(gi.part2_3_length) - static_cast<uint32_t>(huff));
}

// part2_3_total, predicted as the sum of the written granules' lengths.
void RecordModel::code_part2_3_total(ArithCoder& ac, FrameRecord& cur, const FrameShape& shape) {
  int64_t sum = 0;
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch)
      if (gr < shape.ngr && ch < shape.nch) sum += cur.granule[gr][ch].part2_3_length;
  cur.part2_3_total = code_field(ac, cur.part2_3_total, static_cast<int32_t>(sum), 0, F_P23_TOTAL, 0, true);
}

// The leftover bytes, each in an 8-bit tree.
void RecordModel::code_leftover_bytes(ArithCoder& ac, FrameRecord& cur) {
  const int n = leftover_bytes(cur.leftover_bits);
  const int raw = cur.raw_main_data & 1;
  for (int i = 0; i < n; ++i) {
    const int bits_here = cur.leftover_bits - 8 * i < 8 ? cur.leftover_bits - 8 * i : 8;
    int node = 1;
    const int byte = cur.leftover[i];
    if (bits_here < 8) {
      Counter* t = leftover_part_[raw * 8 + bits_here].data();
      for (int b = 7; b >= 0; --b) node = node * 2 + code_bit(ac, (byte >> b) & 1, t[node]);
    } else {
      // A whole byte: the tree of all whole bytes and the tree after the
      // byte before, averaged in the stretch domain (text-like ancillary
      // data follows its byte before; copied Huffman data does not).
      Counter* t0 = leftover_part_[raw * 8].data();
      Counter* t1 = leftover_full_[raw * 257 + (i > 0 ? cur.leftover[i - 1] : 256)].data();
      for (int b = 7; b >= 0; --b) {
        const int bit = ac.code((byte >> b) & 1, kept_off_ends(averaged_p16(t0[node], t1[node])));
        t0[node].update(bit, Counter::DEFAULT_LIMIT);
        t1[node].update(bit, Counter::DEFAULT_LIMIT);
        node = node * 2 + bit;
      }
    }
    if (!ac.encoding()) cur.leftover[i] = static_cast<uint8_t>(node - 256);
  }
}

bool RecordModel::code(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, RecordCosts* costs) {
  CostScope<RecordCosts> cost(ac, costs);
  cost.count_in(&RecordCosts::header_side);
  if (!code_leftover_count(ac, cur, prev)) return false;
  code_header(ac, cur, prev);
  const FrameShape shape(cur.header);
  code_crc(ac, cur, prev, shape);
  cur.raw_main_data = code_field(ac, cur.raw_main_data, prev.raw_main_data, prev.raw_main_data, F_RAW, 0, false);
  code_main_data_begin(ac, cur, prev);
  cur.private_bits = code_field(ac, cur.private_bits, prev.private_bits, prev.private_bits, F_PRIVATE, 0, false);
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch) code_granule_fields(ac, cur, prev, gr, ch, shape.written(gr, ch), shape.mpeg1);

  cost.count_in(&RecordCosts::scalefac);
  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch) {
      if (gr == 1 && ch == 0) {
        // The flags of the second granule's shared groups, knowing the first granule's scale factors.
        cost.count_in(&RecordCosts::header_side);
        code_scfsi(ac, cur, prev, shape);
        cost.count_in(&RecordCosts::scalefac);
      }
      code_scalefac(ac, cur, prev, gr, ch, shape.written(gr, ch));
      if (shape.written(gr, ch)) {
        cost.count_in(&RecordCosts::header_side);
        code_scalefac_compress(ac, cur, prev, gr, ch, shape.mpeg1);
        cost.count_in(&RecordCosts::scalefac);
      }
    }
  cost.restore();  // the spectrum model takes its own buckets

  for (int gr = 0; gr < 2; ++gr)
    for (int ch = 0; ch < 2; ++ch) {
      int16_t v[576];
      const bool active = shape.written(gr, ch) && !(cur.raw_main_data & 1);
      const bool after = sides_after_values(active, shape.mpeg1, cur.header);
      // An active granule's values are coded knowing only its tables'
      // ranges, or with one fixed table when its sides come after them (the
      // encoder's record holds the tables themselves meanwhile).
      int32_t range[3], tables[3];
      GranuleInfo& gi = cur.granule[gr][ch];
      if (active)
        for (int r = 0; r < 3; ++r) {
          tables[r] = gi.table_select[r];
          range[r] = ac.encoding() ? table_range(tables[r]) : tables[r];
          gi.table_select[r] = after ? SIDES_AFTER_VALUE_TABLE : range[r];
        }
      // Their values do not depend on the regions then: both sides hold 0 meanwhile.
      const bool regions_after = after && !gi.window_switching_flag;
      const int32_t regions[2] = {gi.region0_count, gi.region1_count};
      if (regions_after) gi.region0_count = gi.region1_count = 0;
      // An active granule's count1 table comes after its values (predicted
      // as the cheaper one for them): meanwhile both sides hold table A.
      const int32_t count1_table = gi.count1table_select;
      if (active) gi.count1table_select = 0;
      code_spectrum(ac, cur, gr, ch, active, after, v, costs ? &costs->spectrum : nullptr);
      cost.count_in(&RecordCosts::header_side);
      // The count1 quadruples' bits in both tables, for the count1 table's
      // prediction and part2_3_length's (big_values is known by now).
      const Count1Bits count1 = active ? count1_bits(v, region_bounds(gi, cur.header).count1_start) : Count1Bits{};
      // The big_values pairs' code lengths, summed per band once for the
      // region and table predictions and part2_3_length's.
      std::optional<PairBits> pairs;
      if (active) pairs.emplace(v, static_cast<int32_t>(gi.big_values));
      if (active) {
        code_count1_table(ac, cur, prev, gr, ch, shape.mpeg1, count1_table, count1);
        if (ac.encoding())
          for (int r = 0; r < 3; ++r) gi.table_select[r] = tables[r];
        if (after)
          code_tables_after(ac, cur, prev, gr, ch, shape.mpeg1, regions_after, regions, *pairs);
        else
          code_tables_in_range(ac, cur, prev, gr, ch, shape.mpeg1, range, *pairs);
      }
      code_part2_3_length(ac, cur, prev, gr, ch, shape, pairs ? &*pairs : nullptr, count1);
      cost.restore();
    }
  cost.count_in(&RecordCosts::header_side);
  code_part2_3_total(ac, cur, shape);

  cost.count_in(&RecordCosts::leftover);
  code_leftover_bytes(ac, cur);
  return true;
}

}  // namespace l3model
