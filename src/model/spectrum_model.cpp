// spectrum_model.cpp - the spectral value model (see spectrum_model.h).
#include "model/spectrum_model.h"

#include <cstdlib>
#include <cstring>

#include "bitstream/frame_header.h"
#include "bitstream/spectrum_regions.h"
#include "bitstream/spectrum_tables.h"

namespace l3model {

namespace {

const uint8_t pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Magnitude classes 0,1,2,3-4,5-7,8-15,16+ and sum classes 0..5,6-7,8-10,
// 11-15,16-23,24-39,40+, as tables (the arguments are never negative).
constexpr uint8_t q7_of[17] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6};
constexpr uint8_t qs_of[41] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 7, 7, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9,
                               9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11};
inline int q7(int m) { return q7_of[m < 16 ? m : 16]; }
inline int qs(int s) { return qs_of[s < 40 ? s : 40]; }
inline int mag(int v) { return v < 0 ? -v : v; }

// Largest magnitude table t can code (0 for the tables without code words).
inline int table_max(int t) {
  const int xlen = pair_table_dims[t][0];
  if (xlen == 0) return 0;
  return xlen - 1 + ((1 << pair_table_dims[t][2]) - 1);
}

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

}  // namespace

int32_t huffman_bits(const int16_t* v, const GranuleInfo& gi, uint32_t header) {
  const SpectrumRegions reg = region_bounds(gi, header);
  int32_t bits = 0;
  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    if (pair_table_dims[t][0] == 0) continue;
    const int ylen = pair_table_dims[t][1], lin = pair_table_dims[t][2];
    for (int i = reg.start[r]; i + 1 < reg.end[r] + 1 && i < 575; i += 2) {
      const int x = mag(v[i]), y = mag(v[i + 1]);
      const int xc = x > 15 ? 15 : x, yc = y > 15 ? 15 : y;
      const int idx = xc * ylen + yc;
      bits += pair_code_length[t][idx > 255 ? 255 : idx] + (x > 0) + (y > 0);
      if (lin) bits += (x >= 15 ? lin : 0) + (y >= 15 ? lin : 0);
    }
  }
  int last = 0;
  for (int i = 575; i >= reg.count1_start; --i)
    if (v[i]) {
      last = i + 1;
      break;
    }
  const int sel = gi.count1table_select & 1;
  for (int i = reg.count1_start; i < last; i += 4) {
    int pattern = 0, ones = 0;
    for (int k = 0; k < 4; ++k) {
      const int nz = i + k < 576 && v[i + k] != 0;
      pattern = pattern * 2 + nz;
      ones += nz;
    }
    bits += count1_source_hlen[sel][pattern] + ones;
  }
  return bits;
}

void SpectrumModel::reset() {
  for (auto& c : c_) c = Counter{};
  for (auto& c : zero_) c = Counter{};
  for (auto& c : conform_) c = Counter{};
  for (auto& r : len_)
    for (auto& c : r) c = Counter{};
  for (auto& q : glen_)
    for (auto& r : q)
      for (auto& c : r) c = Counter{};
  for (auto& q : gman_)
    for (auto& r : q)
      for (auto& c : r) c = Counter{};
  mixer_.reset(65536 * 2 / 10);
  for (auto& h : sign_)
    for (auto& g : h)
      for (auto& b : g)
        for (auto& a : b)
          for (auto& r : a)
            for (auto& c : r) c = Counter{};
  for (auto& r : quad_)
    for (auto& c : r) c = Counter{};
  quad_mixer_.reset(65536 / 2);
  apm_.reset();
}

// Context slot of the unary steps 0..7; the binary tree over 8..15 uses
// slots TREE_SLOT + node (nodes 1..7).
constexpr uint8_t kq_of[8] = {0, 1, 2, 3, 3, 4, 4, 4};
constexpr int TREE_SLOT = 4;
constexpr int TREE_FROM = 8;

template <bool ENC>
int SpectrumModel::code_magnitude(ArithCoder& ac, int m, int maxmag, const uint32_t* cx, int wset, int apm_cx,
                                  int gctx) {
  const int cap = maxmag < UNARY ? maxmag : UNARY;
  Counter* const c0 = &c_[cx[0] * KQ];
  Counter* const c1 = &c_[cx[1] * KQ];
  Counter* const c2 = &c_[cx[2] * KQ];
  const auto apm_slots = apm_.slice(apm_cx * KQ);
  // One decision mixed from the three context counters of slot kk, refined
  // by the APM, then every stage updated.
  auto mixed = [&](int want, int kk) __attribute__((always_inline)) -> int {
    Counter& a0 = c0[kk];
    Counter& a1 = c1[kk];
    Counter& a2 = c2[kk];
    const int s0 = stretch(a0.p12()), s1 = stretch(a1.p12()), s2 = stretch(a2.p12());
    const auto mix = mixer_.mix(wset + kk * 24, s0, s1, s2);
    const auto refined = apm_slots.refine(kk, mix.d);
    int p16 = (mix.p12 * 16 + refined.p16) >> 1;
    p16 = p16 < 32 ? 32 : p16 > 65535 - 32 ? 65535 - 32 : p16;
    const int bit = ac.code_as<ENC>(want, static_cast<uint32_t>(p16));
    a0.update(bit, 250);
    a1.update(bit, 250);
    a2.update(bit, 250);
    apm_.update(refined, bit);
    mixer_.learn(mix, bit, s0, s1, s2);
    return bit;
  };
  // Unary up to TREE_FROM (or the bound).
  const int ucap = cap < TREE_FROM ? cap : TREE_FROM;
  int k = 0;
  for (; k < ucap; ++k)
    if (!mixed(m > k, kq_of[k])) return k;
  if (k == cap) return k;
  // m >= TREE_FROM: min(m, 15) - TREE_FROM as three tree-coded bits; 7 with
  // a bound above 15 continues in the length code below. (The tables bound
  // magnitudes by 1, 2, 3, 5, 7 or >= 15, so the tree always has room; a
  // bound of 8..14 only shortens what the encoder can ask for.)
  {
    const int tv = ENC ? (m > UNARY ? UNARY : m) - TREE_FROM : 0;
    int node = 1;
    for (int b = 2; b >= 0; --b) node = node * 2 + mixed((tv >> b) & 1, TREE_SLOT + node);
    k = TREE_FROM + node - 8;
    if (k > maxmag) return maxmag;  // only damaged data exceeds the bound
    if (k < UNARY || maxmag <= UNARY) return k;
  }
  // Magnitudes above UNARY: r = m - UNARY + 1 >= 1 as its bit length (unary,
  // capped by the largest length the bound allows) and the bits below the
  // top one; the first two of those through counters, the rest at 1/2.
  const int rmax = maxmag - UNARY + 1;
  const int maxlen = 32 - __builtin_clz(static_cast<uint32_t>(rmax));
  const int r = ENC ? m - UNARY + 1 : 1;
  const int rlen = 32 - __builtin_clz(static_cast<uint32_t>(r));
  Counter* lc = glen_[gctx][maxlen];
  int len = 1;
  while (len < maxlen) {
    if (!code_bit(ac, rlen > len, lc[len])) break;
    ++len;
  }
  uint32_t v = 1;
  int nb = len - 1;
  Counter* mc = gman_[maxlen][len];
  int node = 1;
  for (int i = 0; i < 2 && nb > 0; ++i, --nb) {
    const int bit = code_bit(ac, (r >> (nb - 1)) & 1, mc[node]);
    node = node * 2 + bit;
    v = v * 2 + static_cast<uint32_t>(bit);
  }
  if (nb > 0) v = (v << nb) | ac.code_raw(static_cast<uint32_t>(r), nb);
  const int out = static_cast<int>(v) + UNARY - 1;
  return out > maxmag ? maxmag : out;  // only damaged data exceeds the bound
}

int SpectrumModel::code_quad_zero(ArithCoder& ac, int zero, int lq, const int16_t* prev, const int16_t* other, int bd,
                                  int quads_left) {
  int pq = 0, oq = 0;
  for (int j = 0; j < 4; ++j) {
    pq += mag(prev[j]);
    oq += mag(other[j]);
  }
  pq = pq > 3 ? 3 : pq;
  oq = oq > 2 ? 2 : oq;
  lq = lq > 2 ? 2 : lq;
  const int ql = quads_left > 15 ? 15 : quads_left;
  Counter& c0 = quad_[0][((pq * 3 + oq) * 3 + lq) * 11 + (bd >> 1)];
  Counter& c1 = quad_[1][(ql * 3 + lq) * 4 + pq];
  const int s0 = stretch(c0.p12()), s1 = stretch(c1.p12());
  const auto mix = quad_mixer_.mix(lq, s0, s1);
  int p16 = mix.p12 * 16;
  p16 = p16 < 32 ? 32 : p16 > 65535 - 32 ? 65535 - 32 : p16;
  const int bit = ac.code(zero, static_cast<uint32_t>(p16));
  c0.update(bit, 250);
  c1.update(bit, 250);
  quad_mixer_.learn(mix, bit, s0, s1);
  return bit;
}

void SpectrumModel::code_block(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                               const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs) {
  if (ac.encoding())
    code_block_as<true>(ac, v, cur, gr, ch, active, prev_same, other, costs);
  else
    code_block_as<false>(ac, v, cur, gr, ch, active, prev_same, other, costs);
}

template <bool ENC>
void SpectrumModel::code_block_as(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                                  const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs) {
  const GranuleInfo& gi = cur.granule[gr][ch];
  constexpr bool enc = ENC;
  uint64_t* saved_cost = ac.cost;
  if (costs && saved_cost) ac.cost = &costs->structure;

  int last = 0;
  if (enc)
    for (int i = 575; i >= 0; --i)
      if (v[i]) {
        last = i + 1;
        break;
      }
  const int zctx = (active ? 4 : 0) + gr * 2 + ch;
  if (!code_bit(ac, last == 0, zero_[zctx])) {
    // Regions and their magnitude bounds.
    const SpectrumRegions reg = region_bounds(gi, cur.header);
    bool conform = true;
    if (enc) {
      if (gi.big_values < 0 || gi.big_values > 288) conform = false;
      for (int r = 0; r < 3 && conform; ++r) {
        if (reg.start[r] >= reg.end[r]) continue;
        const int t = gi.table_select[r];
        if (t < 0 || t > 31) {
          conform = false;
          break;
        }
        const int mx = table_max(t);
        for (int i = reg.start[r]; i < reg.end[r]; ++i)
          if (mag(v[i]) > mx) {
            conform = false;
            break;
          }
      }
      for (int i = reg.count1_start; i < 576 && conform; ++i)
        if (mag(v[i]) > 1) conform = false;
    }
    conform = code_bit(ac, conform, conform_[active ? 1 : 0]);
    int n_big = 576, end = 576;
    if (conform) {
      n_big = reg.count1_start;
      int e = enc ? (last > n_big ? last - n_big : 0) : 0;
      int node = 1;
      for (int b = 9; b >= 0; --b) {
        const int bit = code_bit(ac, (e >> b) & 1, len_[0][node]);
        node = node * 2 + bit;
      }
      e = node - 1024;
      if (n_big + e > 576) {  // only damaged data gets here
        e = 576 - n_big;
      }
      end = n_big + e;
    } else {
      int node = 1;
      const int l1 = enc ? last - 1 : 0;
      for (int b = 9; b >= 0; --b) {
        const int bit = code_bit(ac, (l1 >> b) & 1, len_[1][node]);
        node = node * 2 + bit;
      }
      end = node - 1024 + 1;
      if (end > 576) end = 576;
      n_big = end;
    }
    if (!enc)
      for (int i = 0; i < 576; ++i) v[i] = 0;

    const uint8_t* band = band_map().band[sfb_long_row(cur.header)];
    const bool shortb = gi.window_switching_flag && gi.block_type == 2;
    const int sfmult = gi.scalefac_scale ? 4 : 2;
    // Quantizer step class per band (long blocks: global gain less the
    // scaled scale factor; short blocks: global gain only).
    int step_of[BANDS];
    {
      uint16_t sf[78];
      std::memcpy(sf, &cur.scalefac[gr][ch], sizeof sf);
      const int gain = gi.global_gain < 0 ? 0 : gi.global_gain > 1023 ? 1023 : gi.global_gain;
      for (int bd = 0; bd < BANDS; ++bd) {
        int eff = gain;
        if (!shortb) {
          const int sfb = bd > 20 ? 20 : bd;
          eff -= sfmult * (sf[sfb] + (gi.preflag ? pretab[bd] : 0));
        }
        const int st = (eff - 90) >> 2;
        step_of[bd] = st < 0 ? 0 : st > 31 ? 31 : st;
      }
    }
    // Magnitudes with zero padding: am = this block as coded so far (4 in
    // front), pm = the time-previous block (2 either side), om = the other channel.
    uint16_t am[4 + 576], pm[2 + 576 + 2], om[576];
    std::memset(am, 0, sizeof am);
    pm[0] = pm[1] = pm[578] = pm[579] = 0;
    for (int i = 0; i < 576; ++i) {
      pm[2 + i] = static_cast<uint16_t>(mag(prev_same[i]));
      om[i] = static_cast<uint16_t>(mag(other[i]));
    }
    int region = 0;
    uint32_t cx[NCTX];
    // In the count1 region each quadruple first codes "all four zero"; the
    // quadruple holding the last nonzero value needs no flag. A nonzero
    // quadruple whose first three values are zero ends in an implied 1.
    int quad_end = 0, quad_nz = 0;
    // Mid/side stereo in this frame: header mode 1 (joint) with mode_extension bit 5.
    const int ms = ((cur.header >> 6) & 3) == 1 && ((cur.header >> 5) & 1);
    int sign_agree = 8;  // the last three agreements of the two channels' signs; 8 = none yet
    for (int i = 0; i < end; ++i) {
      if (conform && i >= n_big && ((i - n_big) & 3) == 0) {
        quad_end = i + 4 < end ? i + 4 : end;
        quad_nz = 0;
        if (quad_end < end) {
          int zero = 1;
          if (enc)
            for (int j = i; j < quad_end; ++j) zero &= v[j] == 0;
          if (costs && saved_cost) ac.cost = &costs->magnitude;
          const int lq = (am[i] != 0) + (am[i + 1] != 0) + (am[i + 2] != 0) + (am[i + 3] != 0);
          if (code_quad_zero(ac, zero, lq, prev_same + i, other + i, band[i], (end - i) >> 2)) {
            i = quad_end - 1;
            continue;
          }
        }
      }
      int maxmag, tclass;
      if (!conform) {
        maxmag = 32768;
        tclass = 32;
      } else if (i < n_big) {
        while (region < 2 && i >= reg.end[region]) ++region;
        tclass = gi.table_select[region] & 31;  // checked by the encoder
        maxmag = table_max(tclass);
      } else {
        maxmag = 1;
        tclass = 33 + (((gi.count1table_select & 1) * 4 + ((i - n_big) & 3)) * 2 + (quad_nz ? 1 : 0));
      }
      int m = enc ? mag(v[i]) : 0;
      if (maxmag == 0) continue;
      const uint16_t* ap = am + 4 + i;
      const uint16_t* pp = pm + 2 + i;
      const int a = ap[-1];
      const int b = ap[-2];
      const int s4 = a + b + ap[-3] + ap[-4];
      const int p0 = pp[0];
      const int pn = pp[-1] + pp[1];
      const int ps = p0 + pn + pp[-2] + pp[2];
      const int o = om[i];
      const int bd = band[i];
      const int step = step_of[bd];
      const int qa = q7(a), qb = q7(b), qp = q7(p0);
      // Context bases (kq = 0) and strides per kq step.
      int base = 0;
      cx[0] = base + (((tclass * BANDS + bd) * Q7 + qa) * Q7 + qb);
      base += C1 / KQ;
      cx[1] = base + (((((ms * 2 + ch) * Q7 + q7(o)) * Q7 + qp) * BANDS + bd) * Q7 + qa);
      base += C3 / KQ;
      cx[2] = base + (((qs(s4) * QS + qs(ps)) * 2 + shortb) * 11 + (bd >> 1));
      const int wset = ((bd >> 2) * 2 + shortb) * 2 + ch;
      if (costs && saved_cost) ac.cost = &costs->magnitude;
      // Forced ones: the end of a nonzero quadruple whose first three are
      // zero, and the last coded count1 value (end is one past the last nonzero).
      if (conform && i >= n_big && maxmag == 1 && ((i == quad_end - 1 && quad_nz == 0) || i == end - 1))
        m = 1;
      else
        {
          const int apm_cx = ((ch * 32 + step) * 2 + shortb) * Q7 + qa, gctx = qs(2 * a + b + 2 * p0 + o);
          m = code_magnitude<ENC>(ac, m, maxmag, cx, wset, apm_cx, gctx);
        }
      quad_nz |= m;
      am[4 + i] = static_cast<uint16_t>(m);
      if (m) {
        if (costs && saved_cost) ac.cost = &costs->sign;
        int neg;
        if (ch == 1 && other[i] != 0) {
          // The same line of the first channel: correlated channels share signs.
          // Whether the nearest lower line coded in both channels agreed in sign.
          Counter& c = sign_[ms][sign_agree][bd >> 2][other[i] < 0][q7(o)][q7(m)];
          // A counter word's top half is 0..65535; the coder takes 1..65535.
          const uint32_t p16 = c.p16();
          neg = ac.code_as<ENC>(enc ? v[i] < 0 : 0, p16 ? p16 : 1);
          c.update(neg, 255);
        } else {
          neg = ac.code_as<ENC>(enc ? v[i] < 0 : 0, 32768);
        }
        if (ch == 1 && other[i] != 0) sign_agree = (sign_agree * 2 + ((neg != 0) == (other[i] < 0) ? 1 : 0)) & 7;
        if (!enc) {
          const int val = neg ? -m : m;
          v[i] = static_cast<int16_t>(val < -32768 ? -32768 : val > 32767 ? 32767 : val);
        }
      }
    }
  } else if (!enc) {
    for (int i = 0; i < 576; ++i) v[i] = 0;
  }
  ac.cost = saved_cost;
}

}  // namespace l3model
