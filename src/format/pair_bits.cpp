// SPDX-License-Identifier: BSD-3-Clause
// pair_bits.cpp - bit counts of table and region choices (see pair_bits.h).
#include "format/pair_bits.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

inline int mag(int v) { return v < 0 ? -v : v; }

constexpr uint8_t CODE_TABLE[15] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
// The code of a table (CODE_TABLE index), tables 16-23 and 24-31 sharing one.
constexpr int8_t CODE_OF[32] = {-1, 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 12,
                                13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14};

// Code lengths in all codes by x * 16 + y (x, y at most 15; beyond a
// table's range the clamped entry, as region_huffman_bits counts it), code
// c in lane c & 3 of word c >> 2, lane 15 the values of 15 (and more). A
// run of at most 288 pairs sums to less than 2^16 in every lane.
struct CodeRows {
  uint64_t of[256][4];
  uint8_t signs[256];  // the pair's nonzero values
};
const CodeRows& code_rows() {
  static const CodeRows rows = [] {
    CodeRows r{};
    for (int xy = 0; xy < 256; ++xy) {
      for (int c = 0; c < 15; ++c) {
        const int t = CODE_TABLE[c];
        const int idx = (xy >> 4) * pair_table_dims[t][1] + (xy & 15);
        r.of[xy][c >> 2] |= uint64_t{pair_code_length[t][idx > 255 ? 255 : idx]} << (16 * (c & 3));
      }
      r.of[xy][3] |= (uint64_t{(xy >> 4) == 15} + uint64_t{(xy & 15) == 15}) << 48;
      r.signs[xy] = static_cast<uint8_t>(((xy >> 4) != 0) + ((xy & 15) != 0));
    }
    return r;
  }();
  return rows;
}

}  // namespace

PairBits::PairBits(const int16_t* v, int32_t big_values) {
  pairs_ = big_values < 0 ? 0 : big_values > 288 ? 288 : big_values;
  for (int p = 0; p < pairs_; ++p) {
    const int x = mag(v[2 * p]), y = mag(v[2 * p + 1]);
    xy_[p] = static_cast<uint8_t>((x > 15 ? 15 : x) * 16 + (y > 15 ? 15 : y));
    top_[p] = static_cast<uint16_t>(x > y ? x : y);
  }
}

PairBits::Lanes PairBits::sum_run(int a, int b, int* top) const {
  const CodeRows& rows = code_rows();
  Lanes s{};
  int m = 0;
  for (int p = a; p < b; ++p) {
    const uint64_t* row = rows.of[xy_[p]];
    s.w[0] += row[0];
    s.w[1] += row[1];
    s.w[2] += row[2];
    s.w[3] += row[3];
    m = top_[p] > m ? top_[p] : m;
  }
  *top = m;
  return s;
}

namespace {

// The tables an encoder tries for a largest magnitude, with each one's code
// (CODE_TABLE index) and linbits: entry m for 1..15, 15 + L for the fewest
// linbits L (1..13) that hold a larger magnitude, empty beyond.
struct Tried {
  uint8_t count;
  uint8_t table[3], code[3], linbits[3];
};
const std::array<Tried, 30>& tried_tables() {
  static const std::array<Tried, 30> tried = [] {
    static constexpr uint8_t BY_MAGNITUDE[16][4] = {
        {0},           {1, 1},        {2, 2, 3},       {3, 5, 6, 7},    {3, 7, 8, 9},    {3, 7, 8, 9},
        {3, 10, 11, 12}, {3, 10, 11, 12}, {2, 13, 15},     {2, 13, 15},     {2, 13, 15},     {2, 13, 15},
        {2, 13, 15},   {2, 13, 15},   {2, 13, 15},     {2, 13, 15}};
    // Per escape family the table with the fewest linbits L that hold the magnitude.
    static constexpr uint8_t FEWEST[2][14] = {{16, 16, 17, 18, 19, 20, 20, 21, 21, 22, 22, 23, 23, 23},
                                              {24, 24, 24, 24, 24, 25, 26, 27, 28, 29, 30, 30, 31, 31}};
    std::array<Tried, 30> t{};
    const auto add = [&](Tried& e, int table) {
      e.table[e.count] = static_cast<uint8_t>(table);
      e.code[e.count] = static_cast<uint8_t>(CODE_OF[table]);
      e.linbits[e.count] = pair_table_dims[table][2];
      ++e.count;
    };
    for (int m = 1; m < 16; ++m)
      for (int k = 1; k <= BY_MAGNITUDE[m][0]; ++k) add(t[m], BY_MAGNITUDE[m][k]);
    for (int need = 1; need <= 13; ++need) {
      add(t[15 + need], FEWEST[0][need]);
      add(t[15 + need], FEWEST[1][need]);
    }
    return t;
  }();
  return tried;
}

}  // namespace

namespace {

// The entry of tried_tables() for the largest magnitude m > 0.
inline const Tried& tried_for(const std::array<Tried, 30>& tried, int m) {
  if (m < 16) return tried[m];
  const int need = 32 - __builtin_clz(static_cast<uint32_t>(m - 15));  // linbits needed
  return tried[need <= 13 ? 15 + need : 29];
}

}  // namespace

namespace {

// The cheapest of the tables `tried` (tried_tables()) holds for a run with
// largest magnitude m and code lengths hi - lo (the lane sums up to its end
// and up to its start), and its bits (less the sign bits); -1 when no table
// holds the run. Lane sums up to a later pair are never below those up to an
// earlier one, so the words subtract without borrows between lanes.
inline int32_t choose(const std::array<Tried, 30>& tried_all, int m, const uint64_t* hi, const uint64_t* lo,
                      int* table) {
  if (m == 0) {
    *table = 0;
    return 0;
  }
  const Tried& tried = tried_for(tried_all, m);
  const int32_t esc = static_cast<int32_t>((hi[3] - lo[3]) >> 48);
  int best = -1;
  int32_t best_bits = 0;
  for (int k = 0; k < tried.count; ++k) {
    const int c = tried.code[k];
    const int32_t bits =
        static_cast<int32_t>((hi[c >> 2] - lo[c >> 2]) >> (16 * (c & 3)) & 0xFFFF) + tried.linbits[k] * esc;
    if (best < 0 || bits < best_bits) {
      best = tried.table[k];
      best_bits = bits;
    }
  }
  *table = best;
  return best < 0 ? -1 : best_bits;
}

}  // namespace

int PairBits::cheapest_table(int start, int end, int32_t* bits) const {
  const int a = start / 2, b = end / 2 < pairs_ ? end / 2 : pairs_;
  if (bits) *bits = 0;
  if (a >= b) return 0;
  int table, top;
  const Lanes sums = sum_run(a, b, &top);
  const uint64_t zero[4] = {0, 0, 0, 0};
  const int32_t run = choose(tried_tables(), top, sums.w, zero, &table);
  if (bits && run > 0) *bits = run;
  return table;
}

namespace {

// The first code (CODE_TABLE index) that holds a largest magnitude m
// (capped at 16: above 15 only the escape codes): the codes run in the
// order of their ranges, so every table an encoder tries for a region
// whose largest magnitude is m or more has its code at this one or later.
const std::array<uint8_t, 17>& first_code() {
  static const std::array<uint8_t, 17> first = [] {
    std::array<uint8_t, 17> f{};
    for (int m = 1; m <= 16; ++m) {
      int c = 0;
      while (m > 15 ? c < 13 : pair_table_dims[CODE_TABLE[c]][0] - 1 < m) ++c;
      f[m] = static_cast<uint8_t>(c);
    }
    return f;
  }();
  return first;
}

// What the division search looks up, fetched once a search: the tried
// tables and (SSE2) per first code the lanes a bound leaves out (the codes
// below it and lane 15), per magnitude 1..15 the lanes of the codes not
// tried for it.
struct SearchTables {
  const std::array<Tried, 30>& tried;
#if defined(__SSE2__)
  __m128i from_first[14][2];
  __m128i not_tried[16][2];
#endif
};
const SearchTables& search_tables() {
  static const SearchTables tables = [] {
#if defined(__SSE2__)
    SearchTables t{tried_tables(), {}, {}};
    alignas(16) int16_t lane[16];
    for (int f = 0; f < 14; ++f) {
      for (int c = 0; c < 16; ++c) lane[c] = static_cast<int16_t>(c < f || c == 15 ? 0x7FFF : 0);
      t.from_first[f][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
      t.from_first[f][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane + 8));
    }
    for (int m = 1; m < 16; ++m) {
      for (int c = 0; c < 16; ++c) lane[c] = 0x7FFF;
      for (int j = 0; j < t.tried[m].count; ++j) lane[t.tried[m].code[j]] = 0;
      t.not_tried[m][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
      t.not_tried[m][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane + 8));
    }
#else
    SearchTables t{tried_tables()};
#endif
    return t;
  }();
  return tables;
}

#if defined(__SSE2__)
// The least of the lanes of hi - lo that `mask` keeps (the others set to
// 0x7FFF). A run's lanes stay below 2^15 (at most 288 pairs of at most 19
// bits), so they compare as signed 16-bit numbers, and a lane set to 0x7FFF
// is never the least.
inline int32_t least_lane(const uint64_t* hi, const uint64_t* lo, const __m128i (&mask)[2]) {
  const __m128i a = _mm_or_si128(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 mask[0]);
  const __m128i b = _mm_or_si128(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + 2)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + 2))),
                                 mask[1]);
  __m128i m = _mm_min_epi16(a, b);
  m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
  m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
  return _mm_cvtsi128_si32(m) & 0xFFFF;
}
#endif

// The fewest bits among codes c from `first` on (first <= 13) of a run
// whose lane sums are hi - lo.
inline int32_t fewest_from(const SearchTables& st, const uint64_t* hi, const uint64_t* lo, int first) {
#if defined(__SSE2__)
  return least_lane(hi, lo, st.from_first[first]);
#else
  (void)st;
  int32_t least = 0xFFFF;
  for (int c = first; c < 15; ++c) {
    const int32_t bits = static_cast<int32_t>((hi[c >> 2] - lo[c >> 2]) >> (16 * (c & 3)) & 0xFFFF);
    least = bits < least ? bits : least;
  }
  return least;
#endif
}

// The bits (less the sign bits) of a run with largest magnitude m and lane
// sums hi - lo in the cheapest table tried for m (choose without the
// table), -1 when no table holds m.
inline int32_t tried_bits(const SearchTables& st, int m, const uint64_t* hi, const uint64_t* lo) {
  if (m == 0) return 0;
  if (m < 16) {
#if defined(__SSE2__)
    return least_lane(hi, lo, st.not_tried[m]);
#else
    int table;
    return choose(st.tried, m, hi, lo, &table);
#endif
  }
  // Above 15: the two escape codes (13 and 14, lanes 1 and 2 of word 3),
  // each with the fewest linbits of its family that hold m.
  const int need = 32 - __builtin_clz(static_cast<uint32_t>(m - 15));
  if (need > 13) return -1;
  const Tried& t = st.tried[15 + need];
  const uint64_t d = hi[3] - lo[3];
  const int32_t esc = static_cast<int32_t>(d >> 48);
  const int32_t a = static_cast<int32_t>(d >> 16 & 0xFFFF) + t.linbits[0] * esc;
  const int32_t b = static_cast<int32_t>(d >> 32 & 0xFFFF) + t.linbits[1] * esc;
  return a < b ? a : b;
}

}  // namespace

void PairBits::sum_bands(int row) const {
  if (row == bands_row_) return;
  bands_row_ = row;
  floors_summed_ = false;
  const int32_t n = pairs_;
  const uint16_t* bound = sfb_long_bounds[row];
  for (int k = 0; k < 23; ++k) at_[k] = bound[k] / 2 < n ? bound[k] / 2 : n;
  const CodeRows& rows = code_rows();
  Lanes s{};
  int32_t signs = 0;
  upto_[0] = s;
  signs_[0] = 0;
  int p = 0;
  for (int k = 0; k < 22; ++k) {
    int m = 0;
    for (const int end = at_[k + 1]; p < end; ++p) {
      const int xy = xy_[p];
      const uint64_t* r = rows.of[xy];
      s.w[0] += r[0];
      s.w[1] += r[1];
      s.w[2] += r[2];
      s.w[3] += r[3];
      signs += rows.signs[xy];
      m = top_[p] > m ? top_[p] : m;
    }
    upto_[k + 1] = s;
    signs_[k + 1] = signs;
    band_top_[k] = static_cast<uint16_t>(m);
  }
}

void PairBits::region_bands(const GranuleInfo& gi, int r, int* ka, int* kb) {
  const auto clamp = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : v > 22 ? 22 : v); };
  const int64_t r0 = gi.region0_count, r1 = gi.region1_count;
  const int k[4] = {0, clamp(r0 + 1), clamp(r0 + r1 + 2), 22};
  // Each region starts at its own bound (capped at N): with a negative
  // region1_count (a damaged record) region 1 is empty and region 2 starts
  // below region 1's start, as region_bounds has it.
  *ka = k[r];
  *kb = k[r + 1];
}

int PairBits::cheapest_region_table(const GranuleInfo& gi, uint32_t header, int r) const {
  sum_bands(sfb_long_row(header));
  int ka, kb;
  region_bands(gi, r, &ka, &kb);
  if (at_[ka] >= at_[kb]) return 0;
  int top = 0;
  for (int k = ka; k < kb; ++k) top = band_top_[k] > top ? band_top_[k] : top;
  int table;
  choose(tried_tables(), top, upto_[kb].w, upto_[ka].w, &table);
  return table;
}

int PairBits::cheapest_region_table_in_range(const GranuleInfo& gi, uint32_t header, int r, int table) const {
  // The tables of each range (ascending, at most three), built at the first call.
  struct Ranges {
    uint8_t count[PAIR_TABLE_COUNT];
    uint8_t tables[PAIR_TABLE_COUNT][3];
  };
  static const Ranges ranges = [] {
    Ranges g{};
    for (int u = 0; u < PAIR_TABLE_COUNT; ++u)
      for (int t = 0; t < PAIR_TABLE_COUNT && g.count[u] < 3; ++t)
        if (pair_table_max_value(t) == pair_table_max_value(u)) g.tables[u][g.count[u]++] = static_cast<uint8_t>(t);
    return g;
  }();
  const int u = table & 31;
  const uint8_t* tables = ranges.tables[u];
  if (pair_table_dims[tables[0]][0] == 0) return tables[0];  // 0, 4, 14: no codes
  sum_bands(sfb_long_row(header));
  int ka, kb;
  region_bands(gi, r, &ka, &kb);
  if (at_[ka] >= at_[kb]) return tables[0];
  // Tables of one range have the same linbits: only the code lengths differ.
  const uint64_t* hi = upto_[kb].w;
  const uint64_t* lo = upto_[ka].w;
  int best = tables[0];
  int32_t best_bits = 0x7FFFFFFF;
  for (int k = 0; k < ranges.count[u]; ++k) {
    const int c = CODE_OF[tables[k]];
    const int32_t bits = static_cast<int32_t>((hi[c >> 2] - lo[c >> 2]) >> (16 * (c & 3)) & 0xFFFF);
    if (bits < best_bits) {
      best_bits = bits;
      best = tables[k];
    }
  }
  return best;
}

int32_t PairBits::big_values_bits(const GranuleInfo& gi, uint32_t header) const {
  sum_bands(sfb_long_row(header));
  int32_t bits = 0;
  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    int ka, kb;
    region_bands(gi, r, &ka, &kb);
    if (at_[ka] >= at_[kb] || pair_table_dims[t][0] == 0) continue;
    const int c = CODE_OF[t];
    const uint64_t* hi = upto_[kb].w;
    const uint64_t* lo = upto_[ka].w;
    const int32_t esc = static_cast<int32_t>((hi[3] - lo[3]) >> 48);
    bits += static_cast<int32_t>((hi[c >> 2] - lo[c >> 2]) >> (16 * (c & 3)) & 0xFFFF) + signs_[kb] - signs_[ka] +
            pair_table_dims[t][2] * esc;
  }
  return bits;
}

RegionDivision PairBits::cheapest_division(uint32_t header, int fixed_region0) const {
  // Region 1 starts at bound r0 + 1 and region 2 at bound r0 + r1 + 2 (at
  // most 22), both capped at N (region_bounds; window switching aside, which
  // has no free counts). Every region runs from one of the 23 bounds to
  // another, so the code lengths are summed once up to each bound and each
  // region costed from two of those sums and the largest magnitude of its
  // bands. A region costs at least the sum of its bands' lower bounds
  // (floor_): a division or a region0_count whose known costs and lower
  // bounds reach the best so far is skipped without costing its regions.
  sum_bands(sfb_long_row(header));
  const SearchTables& st = search_tables();
  if (!floors_summed_) {
    floors_summed_ = true;
    const std::array<uint8_t, 17>& first = first_code();
    floor_[0] = 0;
    for (int k = 0; k < 22; ++k) {
      const int m = band_top_[k];
      floor_[k + 1] = floor_[k] + (m == 0 ? 0 : fewest_from(st, upto_[k + 1].w, upto_[k].w, first[m > 16 ? 16 : m]));
    }
  }
  const int32_t* at = at_;
  const Lanes* upto = upto_;
  const int32_t* floor = floor_;
  const uint16_t* band_top = band_top_;
  // Bits of bounds [ka, kb) whose largest magnitude is m.
  const auto cost = [&](int ka, int kb, int m) -> int32_t {
    return at[ka] < at[kb] ? tried_bits(st, m, upto[kb].w, upto[ka].w) : 0;
  };
  // Region 2 from bound k (k = r0 + r1 + 2 = 2..22) to N. A region no
  // table holds costs NONE, far above any real division, and only a
  // division below NONE replaces the first one.
  constexpr int32_t NONE = 1 << 28;
  const auto known = [](int32_t bits) { return bits < 0 ? NONE : bits; };
  int32_t tail[23];
  int tail_top = 0;
  for (int k = 21; k >= 2; --k) {
    tail_top = band_top[k] > tail_top ? band_top[k] : tail_top;
    tail[k] = tail_top;  // the largest magnitude for now
  }
  tail[22] = 0;
  for (int k = 2; k <= 22; ++k) tail[k] = k > 2 && at[k] == at[k - 1] ? tail[k - 1] : known(cost(k, 22, tail[k]));
  // Region 2's bits plus the lower bounds of the bands below it.
  int32_t tail_floor[23];
  for (int k = 2; k <= 22; ++k) tail_floor[k] = tail[k] + floor[k];
  const bool fixed = fixed_region0 >= 0 && fixed_region0 < 16;
  RegionDivision best{fixed ? fixed_region0 : 0, 0};
  int32_t best_bits = NONE;
  // The first bound capped at N: region 2 may start there, not later.
  int first_at_n = 0;
  while (at[first_at_n] < at[22]) ++first_at_n;
  int head_top = 0;
  const int first = fixed ? fixed_region0 : 0;
  for (int k = 0; k < first + 1; ++k) head_top = band_top[k] > head_top ? band_top[k] : head_top;
  for (int r0 = first; r0 <= (fixed ? fixed_region0 : 15); ++r0) {
    if (r0 > first) head_top = band_top[r0] > head_top ? band_top[r0] : head_top;
    if (!fixed && r0 > 0 && at[r0 + 1] == at[r0]) break;  // region 0 reaches N: the same divisions again
    const int32_t head = cost(0, r0 + 1, head_top);
    if (head < 0) continue;
    // A division from this r0 costs at least head + (floor[k2] - floor[r0 + 1]) + tail[k2].
    const int32_t base = head - floor[r0 + 1];
    if (base + floor[22] >= best_bits) continue;
    // Region 2 from bound k2 = r0 + r1 + 2 (capped at 22); once region 1
    // reaches N (k2 - 1 at or past first_at_n) the further r1 give the same
    // division again (bounds rise until they are capped at N).
    const int k2_end = std::min({r0 + 9, 22, std::max(r0 + 2, first_at_n)});
    int mid_top = 0;  // the largest magnitude of bands [r0 + 1, k2)
    for (int k2 = r0 + 2; k2 <= k2_end; ++k2) {
      mid_top = band_top[k2 - 1] > mid_top ? band_top[k2 - 1] : mid_top;
      if (base + tail_floor[k2] >= best_bits) continue;
      const int32_t total = head + known(cost(r0 + 1, k2, mid_top)) + tail[k2];
      if (total < best_bits) {
        best_bits = total;
        best = {r0, k2 - r0 - 2};
      }
    }
  }
  return best;
}
