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

// A magnitude's class: 0..3 as they are, then two classes per bit length
// (the bit below the top one), 4-5, 6-7, 8-11, 12-15, 16-23, ...
inline int mag_class(int m) {
  if (m < FSM::EXACT) return m;
  const int len = 32 - __builtin_clz(static_cast<uint32_t>(m));
  return FSM::EXACT + (len - 3) * 2 + ((m >> (len - 2)) & 1);
}
// The smallest magnitude of class c, and the bits below it.
inline int class_low(int c) {
  if (c < FSM::EXACT) return c;
  const int len = 3 + ((c - FSM::EXACT) >> 1);
  return (1 << (len - 1)) | (((c - FSM::EXACT) & 1) << (len - 2));
}
inline int class_bits(int c) { return c < FSM::EXACT ? 0 : 1 + ((c - FSM::EXACT) >> 1); }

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
  alignas(16) uint16_t mag_now[4 + 576], mag_prev[2 + 576 + 2], other_twice[576];
  alignas(16) uint16_t energy[576], chan[576], prev_level[576];
  std::memset(mag_now, 0, (4 + end) * sizeof *mag_now);
  mag_prev[0] = mag_prev[1] = mag_prev[2 + lines] = mag_prev[3 + lines] = 0;
  uint32_t other_scale[BANDS];
  for (int b = 0; b < BANDS && bound[b] < lines; ++b) {
    const int hi = bound[b + 1] < lines ? bound[b + 1] : lines;
    const uint32_t ps = step_ratio(last_eff_[ch][b] - eff[b]);
    if (ps == step_ratio(0))
      for (int i = bound[b]; i < hi; ++i) mag_prev[2 + i] = capped(mag(prev_same[i]));
    else
      for (int i = bound[b]; i < hi; ++i) mag_prev[2 + i] = capped(at_step(mag(prev_same[i]), ps));
    const uint32_t os = ms ? step_ratio(last_eff_[ch ^ 1][b] - eff[b]) : step_ratio(0);
    other_scale[b] = os;
    const int ohi = hi < end ? hi : end;
    if (os == step_ratio(0))
      for (int i = bound[b]; i < ohi; ++i) other_twice[i] = static_cast<uint16_t>(2 * capped(mag(other[i])));
    else
      for (int i = bound[b]; i < ohi; ++i)
        other_twice[i] = static_cast<uint16_t>(2 * capped(at_step(mag(other[i]), os)));
  }
  if (active) std::memcpy(last_eff_[ch], eff, sizeof eff);
  // The energy context's part that does not depend on this block's values.
  const int short_flag = shortb ? 1 : 0;
  // (Lines of big values only: the count1 values do not read them.)
  for (int i = 0; i < n_big; ++i) {
    const uint16_t* p = mag_prev + i;  // lines i-2 .. i+2 at p[0..4]
    const int ps = p[0] + 2 * (p[1] + p[2] + p[3]) + p[4];
    energy[i] = static_cast<uint16_t>((levels.sum[ps] * 2 + short_flag) * BAND_PAIRS + (band[i] >> 1));
    const int pv = (2 * p[2] + p[1] + p[3] + 2) >> 2;
    prev_level[i] = levels.mag[pv];
    chan[i] = static_cast<uint16_t>(
        (((ms * 2 + ch) * LEVELS + levels.mag[other_twice[i] >> 1]) * LEVELS + prev_level[i]) * BAND_QUADS +
        (band[i] >> 2));
  }

  int sign_agree = 8;
  // One magnitude of bound maxmag.
  const auto code_magnitude = [&](int i, int m, int maxmag) __attribute__((always_inline)) {
    const uint16_t* ap = mag_now + 4 + i;
    const int a = ap[-1], b = ap[-2];
    const int qa = levels.mag[a];
    const int top = mag_class(maxmag);
    const uint32_t cb =
        levels.sum[a + b + ap[-3] + ap[-4] + other_twice[i]] * (SUM_LEVELS * 2 * BAND_PAIRS) + energy[i];
    const uint32_t cc = ENERGY_CONTEXTS + chan[i] * LEVELS + qa;
    SymbolCdf& B = class_cdf_[cb];
    SymbolCdf& C = class_cdf_[cc];
    const int mc = ENC ? mag_class(m) : 0;
    // The class in one multi-symbol step (symbols 0..SYMBOL_TOP - 1 the
    // classes, SYMBOL_TOP "that class or above"), the classes above the
    // table's bound folded into the bound.
    const int stop = top < SYMBOL_TOP ? top : SYMBOL_TOP;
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
    // The bits below the class, most significant first; a bit that would
    // take the value past the bound is known to be 0.
    Counter* const mt = mantissa_[c][qa];
    int node = 1;
    for (int k = nbits - 1; k >= 0; --k) {
      const int one = 1 << k;
      if (val + one > maxmag) continue;
      const int want = ENC ? (m >> k) & 1 : 0;
      int bit;
      if (node < MANTISSA_NODES) {
        Counter& ct = mt[node];
        bit = ac.code_as<ENC>(want, coder_p16(ct));
        ct.update(bit, COUNTER_LIMIT);
        node = node * 2 + bit;
      } else {
        bit = ac.code_even_as<ENC>(want);
      }
      if (bit) val += one;
    }
    return val;
  };
  const auto code_sign = [&](int i, int m) __attribute__((always_inline)) {
    const int neg = ENC ? v[i] < 0 : 0;
    const int other_value = other[i];
    if (ch == 1 && other_value != 0) {
      const int bd = band[i];
      const int other_mag = mag(other_value);
      const int os = ms ? static_cast<int>((static_cast<uint64_t>(other_mag) * other_scale[bd]) >> 16) : other_mag;
      Counter& c = sign_[0].counters[ms][sign_agree][bd >> 2][other_value < 0][levels.mag[capped(os)]]
                                    [levels.mag[capped(m)]];
      const int bit = ac.code_as<ENC>(neg, coder_p16(c));
      c.update(bit, Counter::DEFAULT_LIMIT);
      sign_agree = (sign_agree * 2 + ((bit != 0) == (other_value < 0) ? 1 : 0)) & 7;
      return bit;
    }
    return ac.code_even_as<ENC>(neg);
  };
  const auto store = [&](int i, int m) __attribute__((always_inline)) {
    mag_now[4 + i] = capped(m);
    if (m) {
      if (cost_stats) ac.cost = &costs->sign;
      const int neg = code_sign(i, m);
      if (!ENC) {
        const int val = neg ? -m : m;
        v[i] = static_cast<int16_t>(val < -32768 ? -32768 : val > 32767 ? 32767 : val);
      }
    }
  };
  if (cost_stats) ac.cost = &costs->magnitude;
  if (!conform) {
    for (int i = 0; i < end; ++i) {
      if (cost_stats) ac.cost = &costs->magnitude;
      store(i, code_magnitude(i, ENC ? mag(v[i]) : 0, 32768));
    }
    ac.cost = saved_cost;
    return;
  }
  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    const int maxmag = pair_table_max_value(t);
    if (maxmag == 0) continue;
    for (int i = reg.start[r]; i < reg.end[r]; ++i) {
      if (cost_stats) ac.cost = &costs->magnitude;
      store(i, code_magnitude(i, ENC ? mag(v[i]) : 0, maxmag));
    }
  }
  // Count1 quadruples: "all four zero" (not for the last one), then each
  // value by one counter; a nonzero quadruple whose first three values are
  // zero ends in an implied 1, and the last coded value is a 1.
  const int table = gi.count1table_select & 1;
  for (int q = n_big; q < end; q += 4) {
    const int quad_end = q + 4 < end ? q + 4 : end;
    const int last_quad = quad_end == end;
    if (cost_stats) ac.cost = &costs->magnitude;
    if (!last_quad) {
      int zero = 1;
      if (ENC)
        for (int j = q; j < quad_end; ++j) zero &= v[j] == 0;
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
        Counter& c = count1_value_[((((((table * 4 + (i - q)) * 2 + (quad_nz ? 1 : 0)) * 2 + last_quad) * 2 +
                                      (mag_prev[2 + i] != 0)) * 2 + (other_twice[i] != 0)) * 2) +
                                    (mag_now[3 + i] != 0)];
        m = ac.code_as<ENC>(ENC ? v[i] != 0 : 0, coder_p16(c));
        c.update(m, COUNTER_LIMIT);
      }
      quad_nz |= m;
      store(i, m);
    }
  }
  ac.cost = saved_cost;
}

}  // namespace l3model
