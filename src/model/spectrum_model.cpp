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

inline int q7(int m) { return m < 3 ? m : m < 5 ? 3 : m < 8 ? 4 : m < 16 ? 5 : 6; }
inline int qs(int s) { return s < 6 ? s : s < 8 ? 6 : s < 11 ? 7 : s < 16 ? 8 : s < 24 ? 9 : s < 40 ? 10 : 11; }
inline int kq(int k) { return k < 3 ? k : k < 5 ? 3 : k < 8 ? 4 : 5; }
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
  for (auto& r : esc_len_)
    for (auto& c : r) c = Counter{};
  for (auto& s : w_)
    for (auto& w : s) w = 65536 * 2 / 10;
  apm_.init(apm_t_, APM_CTX);
}

int SpectrumModel::code_magnitude(ArithCoder& ac, int m, int maxmag, const uint32_t* cx, int wset, int apm_cx) {
  const int cap = maxmag < 15 ? maxmag : 15;
  int k = 0;
  for (; k < cap; ++k) {
    const int kk = kq(k);
    Counter* cs[6];
    int st[INPUTS];
    int32_t* w = w_[wset + kk * 12];
    int64_t dot = 0;
    for (int j = 0; j < 6; ++j) {
      cs[j] = &c_[cx[j] * KQ + kk];
      st[j] = stretch(cs[j]->p12());
      dot += static_cast<int64_t>(st[j]) * w[j];
    }
    st[6] = 256;
    dot += 256 * static_cast<int64_t>(w[6]);
    dot >>= 16;
    if (dot > 2047) dot = 2047;
    if (dot < -2047) dot = -2047;
    const int pm = squash(static_cast<int>(dot));
    const int pa = apm_.p(pm, apm_cx + kk * (Q7 * Q7));
    int p16 = (pm * 16 + pa) >> 1;
    if (p16 < 32) p16 = 32;
    if (p16 > 65535 - 32) p16 = 65535 - 32;
    const int bit = ac.code(m > k, static_cast<uint32_t>(p16));
    for (int j = 0; j < 6; ++j) cs[j]->update(bit, 250);
    apm_.update(bit);
    const int err = ((bit << 12) - pm);
    for (int j = 0; j < INPUTS; ++j) {
      const int32_t nw = w[j] + ((st[j] * err) >> 13);
      w[j] = nw > (1 << 20) ? (1 << 20) : nw < -(1 << 20) ? -(1 << 20) : nw;
    }
    if (!bit) return k;
  }
  if (k < 15 || maxmag <= 15) return k;
  // Escape: m - 15 as a bit length (unary, capped) and the bits below the top one.
  const int esc_max = maxmag - 15;
  const int maxlen = 32 - __builtin_clz(static_cast<uint32_t>(esc_max));
  const int e = ac.encoding() ? m - 15 : 0;
  const int elen = e ? 32 - __builtin_clz(static_cast<uint32_t>(e)) : 0;
  const int lctx = maxlen > 15 ? 15 : maxlen;
  int len = 0;
  while (len < maxlen) {
    if (!code_bit(ac, elen > len, esc_len_[lctx][len])) break;
    ++len;
  }
  if (len == 0) return 15;
  const uint32_t low = ac.code_raw(static_cast<uint32_t>(e), len - 1);
  return 15 + static_cast<int>((1u << (len - 1)) | low);
}

void SpectrumModel::code_block(ArithCoder& ac, int16_t* v, const FrameRecord& cur, int gr, int ch, bool active,
                               const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs) {
  const GranuleInfo& gi = cur.granule[gr][ch];
  const bool enc = ac.encoding();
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
    uint16_t sf[78];
    std::memcpy(sf, &cur.scalefac[gr][ch], sizeof sf);
    int region = 0;
    uint32_t cx[6];
    for (int i = 0; i < end; ++i) {
      int maxmag, tclass;
      if (!conform) {
        maxmag = 32768;
        tclass = 34;
      } else if (i < n_big) {
        while (region < 2 && i >= reg.end[region]) ++region;
        tclass = gi.table_select[region] & 31;  // checked by the encoder
        maxmag = table_max(tclass);
      } else {
        maxmag = 1;
        tclass = 32 + (gi.count1table_select & 1);
      }
      int m = enc ? mag(v[i]) : 0;
      if (maxmag == 0) continue;
      const int a = i > 0 ? mag(v[i - 1]) : 0;
      const int b = i > 1 ? mag(v[i - 2]) : 0;
      const int s4 = a + b + (i > 2 ? mag(v[i - 3]) : 0) + (i > 3 ? mag(v[i - 4]) : 0);
      const int p0 = mag(prev_same[i]);
      const int pn = (i > 0 ? mag(prev_same[i - 1]) : 0) + (i < 575 ? mag(prev_same[i + 1]) : 0);
      const int ps = p0 + pn + (i > 1 ? mag(prev_same[i - 2]) : 0) + (i < 574 ? mag(prev_same[i + 2]) : 0);
      const int o = mag(other[i]);
      const int bd = band[i];
      int step;
      {
        int eff = gi.global_gain < 0 ? 0 : gi.global_gain > 1023 ? 1023 : gi.global_gain;
        if (!shortb) {
          const int sfb = bd > 20 ? 20 : bd;
          eff -= sfmult * (sf[sfb] + (gi.preflag ? pretab[bd] : 0));
        }
        step = (eff - 90) >> 2;
        step = step < 0 ? 0 : step > 31 ? 31 : step;
      }
      const int qa = q7(a), qb = q7(b), qp = q7(p0);
      // Context bases (kq = 0) and strides per kq step.
      int base = 0;
      cx[0] = base + ((bd * Q7 + qa) * Q7 + qb);
      base += C1 / KQ;
      cx[1] = base + (((qp * Q7 + q7(pn)) * Q7 + qa) * 6 + (bd >> 2));
      base += C2 / KQ;
      cx[2] = base + (((q7(o) * Q7 + qp) * BANDS + bd) * Q7 + qa);
      base += C3 / KQ;
      cx[3] = base + ((tclass * Q7 + qa) * Q7 + qb);
      base += C4 / KQ;
      cx[4] = base + ((bd * 32 + step) * Q7 + qa);
      base += C5 / KQ;
      cx[5] = base + (((qs(s4) * QS + qs(ps)) * 2 + shortb) * 11 + (bd >> 1));
      const int wset = ((bd >> 2) * 2 + shortb);
      const int apm_cx = qa * Q7 + qp;
      if (costs && saved_cost) ac.cost = &costs->magnitude;
      m = code_magnitude(ac, m, maxmag, cx, wset, apm_cx);
      if (m) {
        if (costs && saved_cost) ac.cost = &costs->sign;
        const int neg = ac.code(enc ? v[i] < 0 : 0, 32768);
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
