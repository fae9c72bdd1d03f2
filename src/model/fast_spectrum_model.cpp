// SPDX-License-Identifier: BSD-3-Clause
// fast_spectrum_model.cpp - the fast model's spectral value model (see
// fast_spectrum_model.h).
#include "model/fast_spectrum_model.h"

#include <cstring>

#include "format/frame_header.h"
#include "format/spectrum_codable.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "model/band_step.h"
#include "model/step_cap.h"
#include "model/step_scale.h"
#include "model/symbol_cdf.h"

namespace l3model {

namespace {

using FSM = FastSpectrumModel;

// Neighbour magnitudes are capped at CAP; sums of up to eight of them index
// the sum levels directly.
constexpr int CAP = 64;
inline uint16_t capped(int m) { return static_cast<uint16_t>(m < CAP ? m : CAP); }
inline int mag(int v) { return v < 0 ? -v : v; }

struct Levels {
  uint8_t mag[CAP + 1];
  uint8_t sum[8 * CAP + 1];
  constexpr Levels() : mag{}, sum{} {
    for (int m = 0; m <= CAP; ++m)
      mag[m] = static_cast<uint8_t>((m >= 1) + (m >= 2) + (m >= 3) + (m >= 5) + (m >= 8) + (m >= 16));
    for (int s = 0; s <= 8 * CAP; ++s)
      sum[s] = static_cast<uint8_t>((s >= 1) + (s >= 2) + (s >= 3) + (s >= 4) + (s >= 5) + (s >= 6) + (s >= 8) +
                                    (s >= 11) + (s >= 16) + (s >= 24) + (s >= 40) + (s >= 64) + (s >= 96));
  }
};
constexpr Levels levels;
// The levels as the contexts' indices take them: the left neighbourhood's
// and the time-previous neighbourhood's sum levels, twice the other
// channel's line's level and the time-previous line's level, each times
// its place value.
struct ScaledLevels {
  uint16_t left_sum[8 * CAP + 1];
  uint16_t prev_sum[8 * CAP + 1];
  uint16_t other[2 * CAP + 1];
  uint16_t prev[CAP + 1];
  constexpr ScaledLevels() : left_sum{}, prev_sum{}, other{}, prev{} {
    for (int s = 0; s <= 8 * CAP; ++s) {
      left_sum[s] = static_cast<uint16_t>(levels.sum[s] * (FSM::SUM_LEVELS * 2 * FSM::BAND_PAIRS));
      prev_sum[s] = static_cast<uint16_t>(levels.sum[s] * 2 * FSM::BAND_PAIRS);
    }
    for (int o = 0; o <= 2 * CAP; ++o)
      other[o] = static_cast<uint16_t>(levels.mag[o >> 1] * (FSM::LEVELS * FSM::BAND_QUADS * FSM::LEVELS));
    for (int m = 0; m <= CAP; ++m) prev[m] = static_cast<uint16_t>(levels.mag[m] * (FSM::BAND_QUADS * FSM::LEVELS));
  }
};
constexpr ScaledLevels scaled;

// A magnitude's class: 0..EXACT - 1 as they are, then two classes per bit
// length (the bit below the top one): 8-11, 12-15, 16-23, 24-31, ...
inline int mag_class(int m) {
  if (m < FSM::EXACT) return m;
  const int len = 32 - __builtin_clz(static_cast<uint32_t>(m));
  return FSM::EXACT + (len - FSM::EXACT_BITS - 1) * 2 + ((m >> (len - 2)) & 1);
}
// The smallest magnitude of class c, and the bits below it.
inline int class_low(int c) {
  if (c < FSM::EXACT) return c;
  const int len = FSM::EXACT_BITS + 1 + ((c - FSM::EXACT) >> 1);
  return (1 << (len - 1)) | (((c - FSM::EXACT) & 1) << (len - 2));
}
inline int class_bits(int c) { return c < FSM::EXACT ? 0 : FSM::EXACT_BITS - 1 + ((c - FSM::EXACT) >> 1); }

struct BandMap {
  uint8_t band[9][576];
  BandMap() {
    for (int r = 0; r < 9; ++r) {
      int b = 0;
      for (int i = 0; i < 576; ++i) {
        while (b < 21 && i >= sfb_long_bounds[r][b + 1]) ++b;
        band[r][i] = static_cast<uint8_t>(b);
      }
    }
  }
};
const BandMap& band_map() {
  static const BandMap m;
  return m;
}

int nonzero_end(const int16_t* v) {
  for (int i = 575; i >= 0; --i)
    if (v[i]) return i + 1;
  return 0;
}

// The n bits below a class (2 <= n <= 15: class_bits of a class from EXACT
// on) in one coder step: the top one 0 with the fixed probability
// LOW_HALF / 32 (a magnitude's lower half of its class is the likelier,
// about 0.55-0.65 in music), the others at 1/2. For n of 2..11 a
// multi-symbol step whose parts are LOW_HALF (upper half: 32 - LOW_HALF)
// times 2^(11 - n) of the coder's 15-bit total, so that the decoder divides
// by a constant; more than 11 bits in equal parts.
constexpr int LOW_HALF = 18;
static_assert(FSM::EXACT_BITS >= 3, "a class from EXACT on has at least two bits below it");
template <bool ENC>
[[gnu::always_inline]] inline int code_class_bits(ArithCoder& ac, int bits, int n) {
  const uint32_t target = ac.begin_symbol<ENC>();
  if (n > 11) {
    const int shift = ArithCoder::SYMBOL_BITS - n;
    if (!ENC) bits = static_cast<int>(target >> shift);
    ac.end_symbol<ENC>(static_cast<uint32_t>(bits) << shift, static_cast<uint32_t>(bits + 1) << shift);
    return bits;
  }
  const int shift = 11 - n, half = 1 << (n - 1);
  const uint32_t split = static_cast<uint32_t>(half * LOW_HALF) << shift;  // where the upper half starts
  if (!ENC) {
    // (Both halves' quotients, one taken: no branch on a coded bit.)
    const int lower = static_cast<int>((target >> shift) / LOW_HALF);
    const int upper = half + static_cast<int>((((target - split) & 0x7FFF) >> shift) / (32 - LOW_HALF));
    bits = target < split ? lower : upper;
  }
  const int up = bits >> (n - 1);  // 1 in the upper half
  const uint32_t lo = static_cast<uint32_t>(bits * LOW_HALF + up * (bits - half) * (32 - 2 * LOW_HALF)) << shift;
  ac.end_symbol<ENC>(lo, lo + (static_cast<uint32_t>(LOW_HALF + up * (32 - 2 * LOW_HALF)) << shift));
  return bits;
}

// A counter's p16 for the coder (the counter word's top half is 0..65535).
inline uint32_t coder_p16(const Counter& c) {
  const uint32_t p = c.p16();
  return p ? p : 1;
}

}  // namespace

#if !defined(L3_FAST_SPECTRUM_AVX2_COPY)
#if defined(L3_AVX2_TARGET)
// (Instantiated in fast_spectrum_model_avx2.cpp, for AVX2.)
extern template void FastSpectrumModel::code_block_as<true, true>(ArithCoder&, int16_t*, const FrameRecord&, int, int,
                                                                   bool, const int16_t*, const int16_t*, SpectrumCosts*);
extern template void FastSpectrumModel::code_block_as<false, true>(ArithCoder&, int16_t*, const FrameRecord&, int, int,
                                                                    bool, const int16_t*, const int16_t*,
                                                                    SpectrumCosts*);
#endif

FastSpectrumModel::FastSpectrumModel(ZeroedArena& arena)
    : class_cdf_(arena), value_range_(arena), sign_(arena) {}

void FastSpectrumModel::code_block(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                                   const int16_t* prev_same, const int16_t* other,
                                   SpectrumCosts* costs) {
#if defined(L3_AVX2_TARGET)
  if (use_avx2()) {
    if (ac.encoding())
      code_block_as<true, true>(ac, v, cur, gr, ch, active, prev_same, other, costs);
    else
      code_block_as<false, true>(ac, v, cur, gr, ch, active, prev_same, other, costs);
    return;
  }
#endif
  if (ac.encoding())
    code_block_as<true, false>(ac, v, cur, gr, ch, active, prev_same, other, costs);
  else
    code_block_as<false, false>(ac, v, cur, gr, ch, active, prev_same, other, costs);
}
#endif

template <bool ENC, bool AVX2>
void FastSpectrumModel::code_block_as(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                                      const int16_t* prev_same, const int16_t* other,
                                      SpectrumCosts* costs) {
  const GranuleInfo& gi = cur.granule[gr][ch];
  uint64_t* const saved_cost = ac.cost;
  const bool cost_stats = ENC && costs && saved_cost;
  if (cost_stats) ac.cost = &costs->structure;

  const int last = ENC ? nonzero_end(v) : 0;
  if (!ENC) std::memset(v, 0, 576 * sizeof *v);
  if (code_bit(ac, last == 0, block_zero_[(active ? 4 : 0) + gr * 2 + ch])) {
    ac.cost = saved_cost;
    return;
  }
  const SpectrumRegions reg = region_bounds(gi, cur.header);
  const bool conform = code_bit(ac, ENC ? spectrum_codable(v, gi, cur.header) : false, conforms_[active ? 1 : 0]);
  const ValueRangeModel::Range range = value_range_.code<ENC>(ac, conform, reg.count1_start, last);
  const int n_big = range.n_big, end = range.end;

  const int row = sfb_long_row(cur.header);
  const uint8_t* band = band_map().band[row];
  const uint16_t* bound = sfb_long_bounds[row];
  const bool shortb = gi.window_switching_flag && gi.block_type == 2;
  // Quantizer steps per band (long blocks: the gain less the scaled scale
  // factor; short blocks: the gain), and the time-previous block's and the
  // other channel's magnitudes taken to them.
  int eff[BANDS];
  {
    const int gain = clamped_global_gain(gi);
    for (int b = 0; b < BANDS; ++b) eff[b] = shortb ? gain : long_band_step(gi, cur.scalefac[gr][ch].v[b > 20 ? 20 : b], b);
  }
  const int ms = header_ms_stereo(cur.header);
  const int lines = end + 2 < 576 ? end + 2 : 576;
  // This block's magnitudes coded so far (capped; four zeros before line
  // 0), the time-previous block's at this block's steps (two zeros each
  // side), twice the other channel's at them, the contexts per line, and the
  // time-previous block's level about each line.
  // (All of them, with the sums below, in one object: one base for the
  // value loop's loads.)
  struct Lines {
    uint16_t mag_now[4 + 576], mag_prev[2 + 576 + 2], other_twice[576], prev_sum[576], prev_mid[576];
  };
  alignas(32) Lines lines_;
  uint16_t(&mag_now)[4 + 576] = lines_.mag_now;
  uint16_t(&mag_prev)[2 + 576 + 2] = lines_.mag_prev;
  uint16_t(&other_twice)[576] = lines_.other_twice;
  std::memset(mag_now, 0, (4 + end) * sizeof *mag_now);
  mag_prev[0] = mag_prev[1] = mag_prev[2 + lines] = mag_prev[3 + lines] = 0;
  // (The steps' ratios and least capped magnitudes filled in line by line
  // per band, then one pass over the lines each, which the compiler
  // vectorises: the bands are too short for loops of their own.)
  {
    alignas(32) uint32_t prev_ratio[576], prev_reach[576], other_ratio[576], other_reach[576];
    for (int b = 0; b < BANDS && bound[b] < lines; ++b) {
      const int hi = bound[b + 1] < lines ? bound[b + 1] : lines;
      const int ohi = hi < end ? hi : end;
      const int pk = step_cap_index(last_eff_[ch][b] - eff[b]);
      const int ok = ms ? step_cap_index(last_eff_[ch ^ 1][b] - eff[b]) : OTHER_SCALE_RANGE;
      const uint32_t pr = step_cap_table<CAP>.ratio[pk], pc = step_cap_table<CAP>.reach[pk];
      const uint32_t orr = step_cap_table<CAP>.ratio[ok], oc = step_cap_table<CAP>.reach[ok];
      for (int i = bound[b]; i < hi; ++i) {
        prev_ratio[i] = pr;
        prev_reach[i] = pc;
      }
      for (int i = bound[b]; i < ohi; ++i) {
        other_ratio[i] = orr;
        other_reach[i] = oc;
      }
    }
    for (int i = 0; i < lines; ++i) mag_prev[2 + i] = capped_at_step<CAP>(mag(prev_same[i]), prev_ratio[i], prev_reach[i]);
    for (int i = 0; i < end; ++i)
      other_twice[i] = static_cast<uint16_t>(2 * capped_at_step<CAP>(mag(other[i]), other_ratio[i], other_reach[i]));
  }
  if (active) std::memcpy(last_eff_[ch], eff, sizeof eff);
  // The time-previous neighbourhood's two sums per line (1:2:2:2:1 about
  // the line, and 1:2:1 rounded to a magnitude), over the big values
  // (the count1 values do not read them); a plain loop the compiler
  // vectorises.
  uint16_t(&prev_sum)[576] = lines_.prev_sum;
  uint16_t(&prev_mid)[576] = lines_.prev_mid;
  for (int i = 0; i < n_big; ++i) {
    const uint16_t* p = mag_prev + i;  // lines i-2 .. i+2 at p[0..4]
    prev_sum[i] = static_cast<uint16_t>(p[0] + 2 * (p[1] + p[2] + p[3]) + p[4]);
    prev_mid[i] = static_cast<uint16_t>((2 * p[2] + p[1] + p[3] + 2) >> 2);
  }
  // The parts of the two contexts' indices that depend on the band only
  // (the rest is added line by line from the neighbourhoods, by the
  // scaled level tables).
  uint16_t energy_base[BANDS], chan_base[BANDS];
  for (int b = 0; b < BANDS; ++b) {
    energy_base[b] = static_cast<uint16_t>((shortb ? BAND_PAIRS : 0) + (b >> 1));
    chan_base[b] = static_cast<uint16_t>(ENERGY_CONTEXTS + ((ms * 2 + ch) * LEVELS * LEVELS * BAND_QUADS + (b >> 2)) * LEVELS);
  }

  int sign_agree = 8;
  // (The distributions' base in a local: the distributions' updates store
  // through vector types that may alias anything, which would otherwise
  // reload the table's pointer each value.)
  SymbolCdf* const cdf = class_cdf_.data();
  // One magnitude of bound maxmag, whose class is top (stop: the class
  // step's last symbol for it).
  // (a: the left neighbour's capped magnitude, left4: the four left
  // neighbours' sum, both carried from line to line by next_line.)
  const auto code_magnitude = [&](int i, int m, int maxmag, int top, int stop, int a, int left4)
                                  __attribute__((always_inline)) {
    const int bd = band[i];
    const int ot = other_twice[i];
    const uint32_t cb = scaled.left_sum[left4 + ot] + scaled.prev_sum[prev_sum[i]] + energy_base[bd];
    const uint32_t cc = chan_base[bd] + scaled.other[ot] + scaled.prev[prev_mid[i]] + levels.mag[a];
    SymbolCdf& B = cdf[cb];
    SymbolCdf& C = cdf[cc];
    const int mc = ENC ? mag_class(m) : 0;
    // The class in one multi-symbol step (symbols 0..SYMBOL_TOP - 1 the
    // classes, SYMBOL_TOP "that class or above"), the classes above the
    // table's bound folded into the bound.
    const int folded = ENC ? (mc < stop ? mc : stop) : 0;
    int sym;
    if constexpr (AVX2)
      sym = code_symbol_avx2<ENC>(ac, B, C, folded, stop);
    else
      sym = code_symbol<ENC>(ac, B, C, folded, stop);
    // Classes above the symbols' range in unary steps, one counter each.
    int c = sym;
    if (c == SYMBOL_TOP)
      while (c < top) {
        Counter& ct = class_escape_[c];
        const int bit = ac.code_as<ENC>(mc > c, coder_p16(ct));
        ct.update(bit, COUNTER_LIMIT);
        if (!bit) break;
        ++c;
      }
    int val = class_low(c);
    int nbits = class_bits(c);
    if (nbits == 0) return val;
    // The bits below the class, most significant first: where none of
    // them can take the value past the bound, in one step that gives the
    // lower half of the class its fixed larger share; else bit by bit at
    // 1/2, a bit that would pass the bound known to be 0.
    if (val + (1 << nbits) - 1 <= maxmag) return val + code_class_bits<ENC>(ac, ENC ? m - val : 0, nbits);
    for (int k = nbits - 1; k >= 0; --k) {
      const int one = 1 << k;
      if (val + one > maxmag) continue;
      if (ac.code_even_as<ENC>(ENC ? (m >> k) & 1 : 0)) val += one;
    }
    return val;
  };
  const auto code_sign = [&](int i, int m) __attribute__((always_inline)) {
    const int neg = ENC ? v[i] < 0 : 0;
    const int other_value = other[i];
    if (ch == 1 && other_value != 0) {
      const int bd = band[i];
      Counter& c = sign_[0].counters[ms][sign_agree][bd >> 2][other_value < 0][levels.mag[other_twice[i] >> 1]]
                                    [levels.mag[capped(m)]];
      const int bit = ac.code_as<ENC>(neg, coder_p16(c));
      c.update(bit, Counter::DEFAULT_LIMIT);
      sign_agree = (sign_agree * 2 + ((bit != 0) == (other_value < 0) ? 1 : 0)) & 7;
      return bit;
    }
    return ac.code_even_as<ENC>(neg);
  };
  // (wide: m may be 32768, outside the tables' bounds, whose positive
  // value is kept at 32767.)
  const auto store = [&](int i, int m, bool wide) __attribute__((always_inline)) {
    mag_now[4 + i] = capped(m);
    if (m) {
      if (cost_stats) ac.cost = &costs->sign;
      const int neg = code_sign(i, m);
      if (!ENC) {
        const int val = (m ^ -neg) + neg;  // (neg ? -m : m)
        v[i] = static_cast<int16_t>(wide && val > 32767 ? 32767 : val);
      }
    }
  };
  // The left neighbourhood's state at line i (from mag_now), and its step
  // past line i of capped magnitude cm.
  struct Left {
    int a, left4;
  };
  const auto left_at = [&](int i) {
    const uint16_t* ap = mag_now + 4 + i;
    return Left{ap[-1], ap[-1] + ap[-2] + ap[-3] + ap[-4]};
  };
  const auto next_line = [&](Left& l, int i, int m) __attribute__((always_inline)) {
    const int cm = capped(m);
    l.left4 += cm - mag_now[i];  // (line i - 4 leaves the window)
    l.a = cm;
  };
  if (cost_stats) ac.cost = &costs->magnitude;
  const auto last_symbol = [](int top) { return top < SYMBOL_TOP ? top : SYMBOL_TOP; };
  if (!conform) {
    const int top = mag_class(32768), stop = last_symbol(top);
    Left l = left_at(0);
    for (int i = 0; i < end; ++i) {
      if (cost_stats) ac.cost = &costs->magnitude;
      const int m = code_magnitude(i, ENC ? mag(v[i]) : 0, 32768, top, stop, l.a, l.left4);
      store(i, m, true);
      next_line(l, i, m);
    }
    ac.cost = saved_cost;
    return;
  }
  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    const int maxmag = pair_table_max_value(t);
    if (maxmag == 0) continue;
    const int top = mag_class(maxmag), stop = last_symbol(top);
    Left l = left_at(reg.start[r]);
    for (int i = reg.start[r]; i < reg.end[r]; ++i) {
      if (cost_stats) ac.cost = &costs->magnitude;
      const int m = code_magnitude(i, ENC ? mag(v[i]) : 0, maxmag, top, stop, l.a, l.left4);
      store(i, m, false);
      next_line(l, i, m);
    }
  }
  // Count1 quadruples: "all four zero" (not for the last one), then each
  // value by one counter; a nonzero quadruple whose first three values are
  // zero ends in an implied 1, and the last coded value is a 1.
  const int table = gi.count1table_select & 1;
  // A count1 value's context bits from the neighbour lines (time-previous
  // line nonzero, other channel's line nonzero: 4 and 2), set up in one
  // loop the compiler vectorises.
  uint16_t(&count1_near)[576] = lines_.prev_sum;  // (the big values' sums are no longer read)
  for (int i = n_big; i < end; ++i)
    count1_near[i] = static_cast<uint16_t>((mag_prev[2 + i] != 0) * 4 + (other_twice[i] != 0) * 2);
  for (int q = n_big; q < end; q += 4) {
    const int quad_end = q + 4 < end ? q + 4 : end;
    const int last_quad = quad_end == end;
    if (cost_stats) ac.cost = &costs->magnitude;
    if (!last_quad) {
      int zero = 1;
      if (ENC) {  // (not the last quadruple: all four values are in the block)
        uint64_t four;
        std::memcpy(&four, v + q, sizeof four);
        zero = four == 0;
      }
      const uint16_t* ab = mag_now + q;  // the four values before q
      int lq = (ab[0] != 0) + (ab[1] != 0) + (ab[2] != 0) + (ab[3] != 0);
      lq = lq > 2 ? 2 : lq;
      int pq = mag_prev[2 + q] + mag_prev[3 + q] + mag_prev[4 + q] + mag_prev[5 + q];
      pq = pq > 3 ? 3 : pq;
      int oq = other_twice[q] + other_twice[q + 1] + other_twice[q + 2] + other_twice[q + 3];
      oq = oq == 0 ? 0 : oq <= 2 ? 1 : 2;
      const int left = (end - q) >> 2;
      const int ql = left < 2 ? 0 : left < 3 ? 1 : 2;
      Counter& c = quad_zero_[(((pq * 3 + oq) * 3 + lq) * 3 + ql) * BAND_PAIRS + (band[q] >> 1)];
      const int bit = ac.code_as<ENC>(zero, coder_p16(c));
      c.update(bit, COUNTER_LIMIT);
      if (bit) continue;
    }
    int quad_nz = 0;
    for (int i = q; i < quad_end; ++i) {
      if (cost_stats) ac.cost = &costs->magnitude;
      int m;
      if ((i == quad_end - 1 && quad_nz == 0) || i == end - 1) {
        m = 1;
      } else {
        Counter& c = count1_value_[(((table * 4 + (i - q)) * 2 + (quad_nz ? 1 : 0)) * 2 + last_quad) * 8 +
                                    count1_near[i] + (mag_now[3 + i] != 0)];
        m = ac.code_as<ENC>(ENC ? v[i] != 0 : 0, coder_p16(c));
        c.update(m, COUNTER_LIMIT);
      }
      quad_nz |= m;
      store(i, m, false);
    }
  }
  ac.cost = saved_cost;
}

}  // namespace l3model
