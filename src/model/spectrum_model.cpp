// SPDX-License-Identifier: BSD-3-Clause
// spectrum_model.cpp - the spectral value model (see spectrum_model.h).
#include "model/spectrum_model.h"

#include <cstdlib>
#include <cstring>

#include "format/frame_header.h"
#include "format/spectrum_codable.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "model/band_step.h"
#include "model/cost_scope.h"
#include "model/step_scale.h"

namespace l3model {

namespace {

// Magnitude levels 0,1,2,3-4,5-7,8-15,16+ (SpectrumModel::MAG_LEVELS) and
// neighbourhood sum levels 0..5,6-7,8-10,11-15,16-23,24-39,40-63,64-95,96+
// (SUM_LEVELS), as tables up to LEVEL_TOP (the arguments are never
// negative; mag_level_of is read at the capped neighbours directly). The
// sum levels above 40 serve the large values of high-rate files.
constexpr int LEVEL_TOP = 96;
struct LevelTables {
  uint8_t mag[LEVEL_TOP + 1], sum[LEVEL_TOP + 1];
  constexpr LevelTables() : mag{}, sum{} {
    for (int m = 0; m <= LEVEL_TOP; ++m) {
      mag[m] = static_cast<uint8_t>((m >= 1) + (m >= 2) + (m >= 3) + (m >= 5) + (m >= 8) + (m >= 16));
      sum[m] = static_cast<uint8_t>((m >= 1) + (m >= 2) + (m >= 3) + (m >= 4) + (m >= 5) + (m >= 6) + (m >= 8) +
                                    (m >= 11) + (m >= 16) + (m >= 24) + (m >= 40) + (m >= 64) + (m >= 96));
    }
  }
};
constexpr LevelTables level_tables;
constexpr const uint8_t* mag_level_of = level_tables.mag;
inline int mag_level(int m) { return mag_level_of[m < LEVEL_TOP ? m : LEVEL_TOP]; }
inline int mag(int v) { return v < 0 ? -v : v; }
// A magnitude as the bit length of its escape code (0 below
// ESCAPE_MAGNITUDE), capped: the level of a neighbour of an escaped value.
inline int escape_level(int m) {
  if (m < SpectrumModel::ESCAPE_MAGNITUDE) return 0;
  const int len = 32 - __builtin_clz(static_cast<uint32_t>(m - SpectrumModel::ESCAPE_MAGNITUDE + 1));
  return len < SpectrumModel::ESCAPE_LEVELS - 1 ? len : SpectrumModel::ESCAPE_LEVELS - 1;
}
// The same in half steps: the escape level and, from length 2 on, the bit
// below the top one.
inline int escape_half_level(int m) {
  const int len = escape_level(m);
  return len * 2 + (len >= 2 ? ((m - SpectrumModel::ESCAPE_MAGNITUDE + 1) >> (len - 2)) & 1 : 0);
}

// The neighbour arrays hold magnitudes capped at NEIGHBOUR_CAP: every level
// saturates at or below it but the top sum level (96+), which a sum of
// capped magnitudes reaches a little later than the full one would; sums of
// capped magnitudes fit 16 bits.
constexpr int NEIGHBOUR_CAP = 64;
inline uint16_t capped(int m) { return static_cast<uint16_t>(m < NEIGHBOUR_CAP ? m : NEIGHBOUR_CAP); }
// The sum level of a sum of capped magnitudes (four of this block and twice the
// other channel's: below 6 * NEIGHBOUR_CAP + 1) without the clamp.
struct CappedSumLevels {
  uint8_t level[6 * NEIGHBOUR_CAP + 1];
  constexpr CappedSumLevels() : level{} {
    for (int s = 0; s <= 6 * NEIGHBOUR_CAP; ++s) level[s] = level_tables.sum[s < LEVEL_TOP ? s : LEVEL_TOP];
  }
};
constexpr CappedSumLevels capped_sum_level;

struct BandMap {
  uint8_t band[9][576];
  // The band's parts of the per-line contexts (Neighbours::set_lines):
  // band x MAG_LEVELS, band pair.
  uint16_t band_levels[9][576], band_pair[9][576];
};
// Built by the compiler: no first-use pass, no written pages.
consteval BandMap build_band_map() {
  BandMap m{};
  for (int r = 0; r < 9; ++r) {
    int b = 0;
    for (int i = 0; i < 576; ++i) {
      while (b < 21 && i >= sfb_long_bounds[r][b + 1]) ++b;
      m.band[r][i] = static_cast<uint8_t>(b);
      m.band_levels[r][i] = static_cast<uint16_t>(b * SpectrumModel::MAG_LEVELS);
      m.band_pair[r][i] = static_cast<uint16_t>(b >> 1);
    }
  }
  return m;
}
constinit const BandMap BAND_MAP = build_band_map();
const BandMap& band_map() { return BAND_MAP; }

}  // namespace

// Table classes of the big values: with fixed tables the distance to the
// end of big_values, capped; otherwise the table, but the last pair's two
// values take classes of their own (table numbers 4 and 14 are unused).
constexpr int FAR_CLASS = 7;
constexpr int LAST_PAIR_CLASSES[2] = {14, 4};

// Step slot of the unary steps 0..7; the binary tree over 8..15 uses
// slots TREE_SLOT_BASE + node (nodes 1..7).
constexpr uint8_t slot_of_step[SpectrumModel::UNARY_STEPS] = {0, 1, 2, 3, 3, 4, 4, 4};
constexpr int TREE_SLOT_BASE = 4;

// Where the three context inputs and the side models of one value look.
struct SpectrumModel::ValueContext {
  uint32_t group[CONTEXT_INPUTS];  // counter group (slot 0) of each input
  int wset;                        // mixer weight set (slot 0)
  int apm_cx;                      // APM context (slot 0), in units of STEP_SLOTS
  int apm2_cx;                     // neighbour APM context (slot 0), in units of STEP_SLOTS
  const Neighbours* nb;             // and value i's neighbours, for the length code's context
  int i;
  int near;  // the larger of the left neighbour and the time-previous line (capped)
};

// Magnitudes of the neighbours, capped at NEIGHBOUR_CAP, with zero padding:
// mag_now = this block as coded so far (4 in front), mag_prev = the
// time-previous block (2 either side; at this block's quantizer step after
// scale_previous), mag_older = the block before that; mag_other = the other
// channel (not capped: it is scaled first). The per-line parts of the contexts that do
// not depend on this block's values are set up for a whole block at once
// (set_lines): other_scale takes mag_other to this block's quantizer step.
struct SpectrumModel::Neighbours {
  uint16_t mag_now[4 + 576], mag_prev[2 + 576 + 2], mag_other[576], mag_older[576];
  uint32_t other_scale[BANDS];  // per band: the other channel's magnitudes to this block's quantizer step
  // For the length code's contexts (escaped values only): per band the
  // time-previous magnitudes to this block's quantizer step, as
  // scale_previous takes them; this block's values as coded so far and the
  // time-previous block's, both uncapped; the band of each line.
  uint32_t prev_scale[BANDS];
  const int16_t* cur;
  const int16_t* prev;
  const uint8_t* band;
  // Per line: the channel/time input's group less qa; the neighbour APM's
  // context; the energy input's group less its left-sum level; twice the
  // other channel's magnitude at this block's step (capped).
  alignas(16) uint16_t channel_time[576], neighbour_apm[576], energy[576], other2[576];
  // Lines 0..end-1 are coded: set_lines reads mag_other and mag_older there
  // (in whole groups of eight) and mag_prev two lines further, the values'
  // contexts read mag_now there; the rest is never read.
  Neighbours(const int16_t* values, const int16_t* prev_same, const int16_t* older_same, const int16_t* other,
             const uint8_t* band_of, int end)
      : cur(values), prev(prev_same), band(band_of) {
    const int lines = (end + 7) & ~7, prev_lines = lines + 2 < 576 ? lines + 2 : 576;
    std::memset(mag_now, 0, (4 + lines) * sizeof *mag_now);
    mag_prev[0] = mag_prev[1] = mag_prev[2 + prev_lines] = mag_prev[3 + prev_lines] = 0;
    for (int i = 0; i < prev_lines; ++i) mag_prev[2 + i] = capped(mag(prev_same[i]));
    for (int i = 0; i < lines; ++i) {
      mag_other[i] = static_cast<uint16_t>(mag(other[i]));
      mag_older[i] = capped(mag(older_same[i]));
    }
  }
  // The time-previous magnitudes (mag_prev) at this block's quantizer step:
  // band by band by prev_scale (set first), rounded to the nearest (as far
  // as set_lines reads mag_prev: two lines past the last group of eight). Bands
  // whose step did not move keep their magnitudes as they are.
  void scale_previous(const int16_t* prev_same, const uint16_t* bound, int end) {
    const int lines = (end + 7) & ~7, prev_lines = lines + 2 < 576 ? lines + 2 : 576;
    for (int b = 0; b < BANDS && bound[b] < prev_lines; ++b) {
      if (prev_scale[b] == step_ratio(0)) continue;
      const int hi = bound[b + 1] < prev_lines ? bound[b + 1] : prev_lines;
      for (int i = bound[b]; i < hi; ++i) mag_prev[2 + i] = capped(at_step(mag(prev_same[i]), prev_scale[b]));
    }
  }
  // Lines 0..end-1 of the per-line parts (eight at a time: the arrays hold
  // whole groups of eight and the padding of mag_prev covers the last one).
  void set_lines(int end, int row, int ms, int stereo, bool shortb) {
    const int lines = (end + 7) & ~7;
    alignas(16) uint16_t other_at_step[576];  // the other channel at this block's step, capped
    if (ms) {
      // o * scale >> 16 as o * (scale >> 16) + (o * (scale & 65535) >> 16):
      // 32-bit products (o <= 32768, scale < 2^26). Band by band (band 21
      // runs to line 576), so that the scale is one constant per loop.
      const uint16_t* bound = sfb_long_bounds[row];
      for (int b = 0; b < BANDS && bound[b] < lines; ++b) {
        const int hi = bound[b + 1] < lines ? bound[b + 1] : lines;
        const uint32_t sc_hi = other_scale[b] >> 16, sc_lo = other_scale[b] & 65535;
        for (int i = bound[b]; i < hi; ++i) {
          const uint32_t o = mag_other[i];
          other_at_step[i] = capped(static_cast<int>(o * sc_hi + ((o * sc_lo) >> 16)));
        }
      }
    } else {
      for (int i = 0; i < lines; ++i) other_at_step[i] = capped(mag_other[i]);
    }
    const BandMap& bm = band_map();
    using V = Lanes;
    const uint16_t stereo_base = static_cast<uint16_t>(stereo * MAG_LEVELS), short_flag = shortb ? 1 : 0;
    for (int i = 0; i < lines; i += 8) {
      const V p0 = load(mag_prev + 2 + i);
      // The time-previous neighbourhood: five lines weighed 1:2:2:2:1, and twice the line two blocks back.
      const V ps = load(mag_prev + i) + 2 * load(mag_prev + 1 + i) + 2 * p0 + 2 * load(mag_prev + 3 + i) +
                   load(mag_prev + 4 + i) + 2 * load(mag_older + i);
      // The time-previous line's level weighs its neighbours in 2:1:1.
      const V pv = (2 * p0 + load(mag_prev + 1 + i) + load(mag_prev + 3 + i) + 2) >> 2;
      const V nap = (stereo_base + mag_levels(load(other_at_step + i))) * MAG_LEVELS + mag_levels(pv);
      store(neighbour_apm + i, nap);
      store(channel_time + i, nap * (BANDS * MAG_LEVELS) + load(bm.band_levels[row] + i));
      store(energy + i, (sum_levels(ps) * 2 + short_flag) * BAND_PAIRS + load(bm.band_pair[row] + i));
      store(other2 + i, 2 * load(other_at_step + i));
    }
  }

 private:
  // Eight 16-bit lanes (SSE2 on x86-64, plain loops elsewhere).
  typedef uint16_t Lanes __attribute__((vector_size(16)));
  static Lanes load(const uint16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(uint16_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
  // mag_level and sum_level per lane: a comparison is -1 where it holds.
  // The lanes compare as signed (one SSE2 comparison each; unsigned ones
  // take more): magnitudes are capped at 64 and sums stay below 2^15.
  typedef int16_t SignedLanes __attribute__((vector_size(16)));
  static Lanes mag_levels(Lanes u) {
    const SignedLanes& m = reinterpret_cast<const SignedLanes&>(u);
    const SignedLanes r = -((m >= 1) + (m >= 2) + (m >= 3) + (m >= 5) + (m >= 8) + (m >= 16));
    return reinterpret_cast<const Lanes&>(r);
  }
  static Lanes sum_levels(Lanes u) {
    const SignedLanes& s = reinterpret_cast<const SignedLanes&>(u);
    const SignedLanes r = -((s >= 1) + (s >= 2) + (s >= 3) + (s >= 4) + (s >= 5) + (s >= 6) + (s >= 8) + (s >= 11) +
                            (s >= 16) + (s >= 24) + (s >= 40) + (s >= 64) + (s >= 96));
    return reinterpret_cast<const Lanes&>(r);
  }
};

namespace {

// One past the last nonzero value (0: all zero).
int nonzero_end(const int16_t* v) {
  for (int i = 575; i >= 0; --i)
    if (v[i]) return i + 1;
  return 0;
}

// Quantizer step class per band (long blocks: global gain less the scaled
// scale factor; short blocks: global gain only), 0..STEP_CLASSES-1.
void step_classes(const FrameRecord& cur, int gr, int ch, bool shortb, int (&step_of)[SpectrumModel::BANDS],
                  int (&eff_of)[SpectrumModel::BANDS]) {
  const GranuleInfo& gi = cur.granule[gr][ch];
  uint16_t sf[78];
  std::memcpy(sf, &cur.scalefac[gr][ch], sizeof sf);
  const int gain = clamped_global_gain(gi);
  for (int bd = 0; bd < SpectrumModel::BANDS; ++bd) {
    const int eff = shortb ? gain : long_band_step(gi, sf[bd > 20 ? 20 : bd], bd);
    eff_of[bd] = eff;
    const int st = (eff - SpectrumModel::STEP_CLASS_FROM) >> SpectrumModel::STEP_CLASS_SHIFT;
    step_of[bd] = st < 0 ? 0 : st > SpectrumModel::STEP_CLASSES - 1 ? SpectrumModel::STEP_CLASSES - 1 : st;
  }
}

}  // namespace

// The contexts of value i from its neighbours: the two left ones in this
// block, the same line and its neighbours in the time-previous block, the
// same line in the other channel (their per-line parts set up by
// Neighbours::set_lines); `band_wset` / `band_apm` are the weight set and
// APM context of the value's band.
[[gnu::always_inline]] inline SpectrumModel::ValueContext SpectrumModel::value_context(const Neighbours& nb, int i,
                                                                                       int tclass, int bd,
                                                                                       int band_wset, int band_apm) {
  const uint16_t* left_of = nb.mag_now + 4 + i;
  const int a = left_of[-1], b = left_of[-2];
  const int qa = mag_level_of[a];
  const int s4 = a + b + left_of[-3] + left_of[-4];
  ValueContext vc;
  vc.group[0] = ((tclass * BANDS + bd) * MAG_LEVELS + qa) * MAG_LEVELS + mag_level_of[b];
  vc.group[1] = TABLE_BAND_CONTEXTS / STEP_SLOTS + nb.channel_time[i] + qa;
  vc.group[2] = (TABLE_BAND_CONTEXTS + CHANNEL_TIME_CONTEXTS) / STEP_SLOTS +
                capped_sum_level.level[s4 + nb.other2[i]] * (SUM_LEVELS * 2 * BAND_PAIRS) + nb.energy[i];
  vc.wset = band_wset;
  vc.apm_cx = band_apm + qa;
  vc.apm2_cx = nb.neighbour_apm[i];
  vc.nb = &nb;
  vc.i = i;
  const int pv = nb.mag_prev[2 + i];
  vc.near = a > pv ? a : pv;
  return vc;
}

SpectrumModel::SpectrumModel(ZeroedArena& arena)
    : context_counters_(arena),
      value_range_(arena),
      escape_length_(arena),
      apm_(arena),
      neighbour_apm_(arena),
      sign_(arena) {
  neighbour_apm_.prepare(0, NEIGHBOUR_APM_CONTEXTS);  // 155 KB; any value may reach any of its groups
  mixer_.reset(MIXER_WEIGHT_FIFTH);
  quad_mixer_.reset(MIXER_WEIGHT_HALF);
}

template <bool ENC, bool COST>
int SpectrumModel::mixed_decision(ArithCoder& ac, int want, int slot, Counter* const (&groups)[CONTEXT_INPUTS],
                                  int32_t* weights, const ApmSlice& apm_slots,
                                  const ApmSlice& apm2_slots) {
  Counter& a0 = groups[0][slot];
  Counter& a1 = groups[1][slot];
  Counter& a2 = groups[2][slot];
  const int s0 = a0.stretched(), s1 = a1.stretched(), s2 = a2.stretched();
  // (`weights` are those of slot 0's set; slot k's set is k * WEIGHT_GROUPS on.)
  const auto mix = decltype(mixer_)::mix_weights(weights + slot * WEIGHT_GROUPS * decltype(mixer_)::WEIGHTS, s0, s1, s2);
  const auto refined = apm_slots.refine(slot, mix.d);
  const auto refined2 = apm2_slots.refine(slot, mix.d);
  // The two refinements averaged 1:1 (the mix itself takes no part: with
  // the second APM that was 0.1-0.2 points better than 1:1:2), kept off
  // the extremes.
  const int bit = ac.code_as<ENC, COST>(want, kept_off_ends((refined.p16 + refined2.p16) >> 1));
  a0.update(bit, COUNTER_LIMIT);
  a1.update(bit, COUNTER_LIMIT);
  a2.update(bit, COUNTER_LIMIT);
  apm_.update(refined, bit, apm_shift_);
  neighbour_apm_.update(refined2, bit, apm_shift_);
  mixer_.learn(mix, bit, s0, s1, s2);
  return bit;
}

// Node NODE of the tree over 8..15 and the nodes below it, down to a leaf
// (8..15): every node's decision in its own copy, so that its slot is a
// constant.
template <bool ENC, bool COST, int NODE>
int SpectrumModel::tree_node(ArithCoder& ac, int tv, Counter* const (&groups)[CONTEXT_INPUTS], int32_t* weights,
                             const ApmSlice& apm_slots,
                             const ApmSlice& apm2_slots) {
  constexpr int below = NODE >= 4 ? 0 : NODE >= 2 ? 1 : 2;  // tree levels under this node
  const int bit =
      mixed_decision<ENC, COST>(ac, (tv >> below) & 1, TREE_SLOT_BASE + NODE, groups, weights, apm_slots, apm2_slots);
  if constexpr (below == 0)
    return NODE * 2 + bit;
  else
    return bit ? tree_node<ENC, COST, NODE * 2 + 1>(ac, tv, groups, weights, apm_slots, apm2_slots)
               : tree_node<ENC, COST, NODE * 2>(ac, tv, groups, weights, apm_slots, apm2_slots);
}

template <bool ENC, bool COST>
int SpectrumModel::code_magnitude(ArithCoder& ac, int m, int maxmag, const ValueContext& vc) {
  int cap = maxmag < ESCAPE_MAGNITUDE ? maxmag : ESCAPE_MAGNITUDE;
  Counter* const groups[CONTEXT_INPUTS] = {&context_counters_[vc.group[0] * STEP_SLOTS],
                                           &context_counters_[vc.group[1] * STEP_SLOTS],
                                           &context_counters_[vc.group[2] * STEP_SLOTS]};
  const auto apm_slots = apm_.slice(vc.apm_cx * STEP_SLOTS);
  const auto apm2_slots = neighbour_apm_.slice(vc.apm2_cx * STEP_SLOTS);
  int32_t* const weights = mixer_.weights(vc.wset);
  // The escape gate: 15 or more goes straight to the length code, and
  // below that the bound is 14.
  if (maxmag > ESCAPE_MAGNITUDE && vc.near >= ESCAPE_GATE_NEAR) {
    if (mixed_decision<ENC, COST>(ac, m >= ESCAPE_MAGNITUDE, ESCAPE_GATE_SLOT, groups, weights, apm_slots, apm2_slots))
      return code_escaped<ENC, COST>(ac, m, maxmag, *vc.nb, vc.i);
    maxmag = cap = ESCAPE_MAGNITUDE - 1;
  }
  // Unary up to UNARY_STEPS (or the bound).
  const int ucap = cap < UNARY_STEPS ? cap : UNARY_STEPS;
  int k = 0;
#pragma GCC unroll 8
  for (; k < ucap; ++k)
    if (!mixed_decision<ENC, COST>(ac, m > k, slot_of_step[k], groups, weights, apm_slots, apm2_slots)) return k;
  if (k == cap) return k;
  // m >= UNARY_STEPS: min(m, 15) - UNARY_STEPS as three tree-coded bits; 7
  // with a bound above 15 continues in the length code. (The tables bound
  // magnitudes by 1, 2, 3, 5, 7 or >= 15, so the tree always has room; a
  // bound of 8..14 only shortens what the encoder can ask for.)
  const int tv = ENC ? (m > ESCAPE_MAGNITUDE ? ESCAPE_MAGNITUDE : m) - UNARY_STEPS : 0;
  const int node = tree_node<ENC, COST, 1>(ac, tv, groups, weights, apm_slots, apm2_slots);
  k = UNARY_STEPS + node - 8;
  if (k > maxmag) return maxmag;  // only damaged data exceeds the bound
  if (k < ESCAPE_MAGNITUDE || maxmag <= ESCAPE_MAGNITUDE) return k;
  return code_escaped<ENC, COST>(ac, m, maxmag, *vc.nb, vc.i);
}

// Magnitudes from ESCAPE_MAGNITUDE on: r = m - ESCAPE_MAGNITUDE + 1 >= 1 as
// its bit length (unary, capped by the largest length the bound allows;
// each decision averages the counters of two contexts) and
// the bits below the top one; the first two of those through counters, the
// rest at 1/2.
template <bool ENC, bool COST>
int SpectrumModel::code_escaped(ArithCoder& ac, int m, int maxmag, const Neighbours& nb, int i) {
  // The length code's two contexts from the uncapped neighbours: the left
  // ones (the nearest weighed 2:1:1 with the next two) and the time-previous
  // lines (at this block's step, the same line weighed 2:1:1 with its two
  // neighbours) by their escape levels; the mean of the nearest left one
  // (3/8), those time-previous lines (3/8), the second left one and the
  // other channel's line (1/8 each) in half levels.
  const auto left_at = [&nb, i](int k) { return i >= k ? mag(nb.cur[i - k]) : 0; };
  const auto prev_at = [&nb](int j) {
    if (j < 0 || j >= 576) return 0;
    return at_step(mag(nb.prev[j]), nb.prev_scale[nb.band[j]]);
  };
  const int left = left_at(1), left2 = left_at(2);
  const int lefts = (2 * left + left2 + left_at(3) + 2) >> 2;
  const int prevs = (2 * prev_at(i) + prev_at(i - 1) + prev_at(i + 1) + 2) >> 2;
  const int mean = (3 * left + 3 * prevs + left2 + nb.mag_other[i] + 4) >> 3;
  const int ctx0 = escape_level(lefts) * ESCAPE_LEVELS + escape_level(prevs);
  const int ctx1 = ESCAPE_LEVELS * ESCAPE_LEVELS + escape_half_level(mean);
  const int rmax = maxmag - ESCAPE_MAGNITUDE + 1;
  const int maxlen = 32 - __builtin_clz(static_cast<uint32_t>(rmax));
  const int r = ENC ? m - ESCAPE_MAGNITUDE + 1 : 1;
  const int rlen = 32 - __builtin_clz(static_cast<uint32_t>(r));
  // A counter's decision in this direction (its p16 kept within 1..65535, as code_bit does).
  const auto counted = [&ac](int bit, Counter& c) {
    const uint32_t p16 = c.p16();
    bit = ac.code_as<ENC, COST>(bit, p16 ? p16 : 1);
    c.update(bit, Counter::DEFAULT_LIMIT);
    return bit;
  };
  Counter* const lc0 = escape_length_[ctx0][maxlen].data();
  Counter* const lc1 = escape_length_[ctx1][maxlen].data();
  int len = 1;
  while (len < maxlen) {
    Counter& c0 = lc0[len];
    Counter& c1 = lc1[len];
    // The two predictions averaged in the stretch domain (a learned 2-input
    // mix instead: 0.001% smaller, twice the instructions of this path).
    const int bit = ac.code_as<ENC, COST>(rlen > len, kept_off_ends(averaged_p16(c0, c1)));
    c0.update(bit, Counter::DEFAULT_LIMIT);
    c1.update(bit, Counter::DEFAULT_LIMIT);
    if (!bit) break;
    ++len;
  }
  uint32_t v = 1;
  int below = len - 1;  // mantissa bits still to code
  Counter* mc = escape_mantissa_[maxlen][len];
  int node = 1;
  for (int k = 0; k < 2 && below > 0; ++k, --below) {
    const int bit = counted((r >> (below - 1)) & 1, mc[node]);
    node = node * 2 + bit;
    v = v * 2 + static_cast<uint32_t>(bit);
  }
  for (; below > 0; --below) v = v * 2 + static_cast<uint32_t>(ac.code_even_as<ENC, COST>((r >> (below - 1)) & 1));
  const int out = static_cast<int>(v) + ESCAPE_MAGNITUDE - 1;
  return out > maxmag ? maxmag : out;  // only damaged data exceeds the bound
}

template <bool ENC, bool COST>
int SpectrumModel::code_quad_zero(ArithCoder& ac, int zero, int lq, const uint16_t* prev, const uint16_t* other, int bd,
                                  int quads_left) {
  int pq = prev[0] + prev[1] + prev[2] + prev[3], oq = other[0] + other[1] + other[2] + other[3];
  pq = pq > 3 ? 3 : pq;
  oq = oq > 2 ? 2 : oq;
  lq = lq > 2 ? 2 : lq;
  const int ql = quads_left > 15 ? 15 : quads_left;
  Counter& c0 = quad_zero_[0][((pq * 3 + oq) * 3 + lq) * BAND_PAIRS + (bd >> 1)];
  Counter& c1 = quad_zero_[1][(ql * 3 + lq) * 4 + pq];
  const int s0 = c0.stretched(), s1 = c1.stretched();
  const auto mix = quad_mixer_.mix(lq, s0, s1);
  const int bit = ac.code_as<ENC, COST>(zero, kept_off_ends(mix.p12 * 16));
  c0.update(bit, COUNTER_LIMIT);
  c1.update(bit, COUNTER_LIMIT);
  quad_mixer_.learn(mix, bit, s0, s1);
  return bit;
}

template <bool ENC, bool COST>
int SpectrumModel::code_sign(ArithCoder& ac, int neg, int m, int other_value, uint32_t other_scale, int ms, int ch,
                             int bd, int& sign_agree) {
  if (ch == 1 && other_value != 0) {
    // The same line of the first channel: correlated channels share signs.
    // Whether the nearest lower line coded in both channels agreed in sign.
    const int other_mag = mag(other_value);
    const int os = ms ? static_cast<int>((static_cast<uint64_t>(other_mag) * other_scale) >> 16) : other_mag;
    Counter& c = sign_[0].counters[ms][sign_agree][bd >> 2][other_value < 0][mag_level(os)][mag_level(m)];
    // A counter word's top half is 0..65535; the coder takes 1..65535.
    const uint32_t p16 = c.p16();
    neg = ac.code_as<ENC, COST>(neg, p16 ? p16 : 1);
    c.update(neg, Counter::DEFAULT_LIMIT);
    sign_agree = (sign_agree * 2 + ((neg != 0) == (other_value < 0) ? 1 : 0)) & 7;
    return neg;
  }
  return ac.code_even_as<ENC, COST>(neg);
}

void SpectrumModel::code_block(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                               bool fixed_tables, const int16_t* prev_same, const int16_t* older_same, const int16_t* other,
                               SpectrumCosts* costs) {
  if (!ac.encoding() && !ac.cost)
    code_block_as<false, false>(ac, v, cur, gr, ch, active, fixed_tables, prev_same, older_same, other, costs);
  else if (!ac.encoding())
    code_block_as<false, true>(ac, v, cur, gr, ch, active, fixed_tables, prev_same, older_same, other, costs);
  else if (ac.cost)
    code_block_as<true, true>(ac, v, cur, gr, ch, active, fixed_tables, prev_same, older_same, other, costs);
  else
    code_block_as<true, false>(ac, v, cur, gr, ch, active, fixed_tables, prev_same, older_same, other, costs);
}

template <bool ENC, bool COST>
void SpectrumModel::code_block_as(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                                  bool fixed_tables, const int16_t* prev_same, const int16_t* older_same, const int16_t* other,
                                  SpectrumCosts* costs) {
  const GranuleInfo& gi = cur.granule[gr][ch];
  if (blocks_coded_ < APM_FAST_BLOCKS)
    ++blocks_coded_;
  else
    apm_shift_ = APM_SLOW_RATE_SHIFT;
  CostScope<SpectrumCosts, COST> cost(ac, costs);  // (without COST there is no ac.cost)
  cost.count_in(&SpectrumCosts::structure);

  const int last = ENC ? nonzero_end(v) : 0;
  if (!ENC) std::memset(v, 0, 576 * sizeof *v);
  if (code_bit(ac, last == 0, block_zero_[(active ? 4 : 0) + gr * 2 + ch])) return;
  const SpectrumRegions reg = region_bounds(gi, cur.header);
  const bool conform = code_bit(ac, ENC ? spectrum_codable(v, gi, cur.header) : false, conforms_[active ? 1 : 0]);
  const ValueRangeModel::Range range = value_range_.code<ENC>(ac, conform, reg.count1_start, last);
  const int n_big = range.n_big, end = range.end;

  const uint8_t* band = band_map().band[sfb_long_row(cur.header)];
  const bool shortb = gi.window_switching_flag && gi.block_type == 2;
  int step_of[BANDS], eff_of[BANDS];
  step_classes(cur, gr, ch, shortb, step_of, eff_of);
  Neighbours nb(v, prev_same, older_same, other, band, end);
  const int* other_eff = last_eff_[ch ^ 1];
  // Per band, from the steps by which the time-previous block's quantizer
  // step was coarser than this block's: its scale, and the step APM's
  // context (0 where the time-previous step was finer, 1 the same, 2 coarser).
  int step_move[BANDS];
  for (int b = 0; b < BANDS; ++b) {
    nb.other_scale[b] = step_ratio(other_eff[b] - eff_of[b]);
    const int prev_coarser = last_eff_[ch][b] - eff_of[b];
    nb.prev_scale[b] = step_ratio(prev_coarser);
    step_move[b] = prev_coarser < 0 ? 0 : prev_coarser > 0 ? 2 : 1;
  }
  nb.scale_previous(prev_same, sfb_long_bounds[sfb_long_row(cur.header)], end);
  if (active) std::memcpy(last_eff_[ch], eff_of, sizeof eff_of);
  // Mid/side stereo in this frame.
  const int ms = header_ms_stereo(cur.header);
  const int stereo = ms * 2 + ch;
  nb.set_lines(end, sfb_long_row(cur.header), ms, stereo, shortb);
  int band_wset[BANDS], band_apm[BANDS];
  for (int b = 0; b < BANDS; ++b) {
    band_wset[b] = ((b >> 2) * 2 + shortb) * 4 + stereo;
    band_apm[b] = (((ch * 3 + step_move[b]) * STEP_CLASSES + step_of[b]) * 2 + shortb) * MAG_LEVELS;
  }
  // The APM groups a coded value of the block can use: its band's, for every left neighbour level.
  // (end is 0 only in damaged data.)
  const int last_band = end > 0 ? band[end - 1] : -1;
  for (int b = 0; b <= last_band; ++b) apm_.prepare(band_apm[b] * STEP_SLOTS, MAG_LEVELS * STEP_SLOTS);
  int sign_agree = 8;  // the last three agreements of the two channels' signs; 8 = none yet
  // One value: its magnitude (1 where `forced_one`) and its sign.
  const auto code_value = [&](int i, int maxmag, int tclass, bool forced_one) __attribute__((always_inline)) {
    const int bd = band[i];
    cost.count_in(&SpectrumCosts::magnitude);
    const int m = forced_one ? 1
                             : code_magnitude<ENC, COST>(ac, ENC ? mag(v[i]) : 0, maxmag,
                                                   value_context(nb, i, tclass, bd, band_wset[bd], band_apm[bd]));
    nb.mag_now[4 + i] = capped(m);
    if (m) {
      cost.count_in(&SpectrumCosts::sign);
      const int neg = code_sign<ENC, COST>(ac, ENC ? v[i] < 0 : 0, m, other[i], nb.other_scale[bd], ms, ch, bd, sign_agree);
      if (!ENC) {
        const int val = neg ? -m : m;
        v[i] = static_cast<int16_t>(val < -32768 ? -32768 : val > 32767 ? 32767 : val);
      }
    }
    return m;
  };
  if (!conform) {
    for (int i = 0; i < end; ++i) code_value(i, 32768, UNCONSTRAINED_CLASS, false);
    return;
  }
  // The big_values regions, each with its table's bound and class (a
  // region whose table holds only zeros codes nothing). With fixed tables
  // the class is the distance to the end of big_values, 1..FAR_CLASS
  // (the encoder ends big_values at a pair with a magnitude above 1, so
  // the last few lines follow their own statistics); the last pair of a
  // block with its tables takes the two table classes no table uses.
  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;  // checked by the encoder
    const int maxmag = pair_table_max_value(t);
    if (maxmag == 0) continue;
    if (fixed_tables) {
      for (int i = reg.start[r]; i < reg.end[r]; ++i) {
        const int dist = n_big - i;
        code_value(i, maxmag, dist < FAR_CLASS ? dist : FAR_CLASS, false);
      }
      continue;
    }
    for (int i = reg.start[r]; i < reg.end[r]; ++i)
      code_value(i, maxmag, i < n_big - 2 ? t : i == n_big - 1 ? LAST_PAIR_CLASSES[1] : LAST_PAIR_CLASSES[0], false);
  }
  // The count1 region: each quadruple first codes "all four zero"; the
  // quadruple holding the last nonzero value needs no flag (and its values
  // take classes of their own). A nonzero
  // quadruple whose first three values are zero ends in an implied 1, and
  // the last coded value is a 1 (end is one past the last nonzero).
  const int class_base = COUNT1_CLASSES_FROM + (gi.count1table_select & 1) * 8;
  for (int q = n_big; q < end; q += 4) {
    const int quad_end = q + 4 < end ? q + 4 : end;
    if (quad_end < end) {
      int zero = 1;
      if (ENC)
        for (int j = q; j < quad_end; ++j) zero &= v[j] == 0;
      cost.count_in(&SpectrumCosts::magnitude);
      const uint16_t* before = nb.mag_now + q;  // the four values before q (mag_now has 4 in front)
      const int lq = (before[0] != 0) + (before[1] != 0) + (before[2] != 0) + (before[3] != 0);
      if (code_quad_zero<ENC, COST>(ac, zero, lq, nb.mag_prev + 2 + q, nb.mag_other + q, band[q], (end - q) >> 2))
        continue;
    }
    int quad_nz = 0;
    for (int i = q; i < quad_end; ++i)
      quad_nz |= code_value(i, 1, class_base + (i - q) * 2 + (quad_nz ? 1 : 0) + (quad_end == end ? 16 : 0),
                            (i == quad_end - 1 && quad_nz == 0) || i == end - 1);
  }
}

}  // namespace l3model
