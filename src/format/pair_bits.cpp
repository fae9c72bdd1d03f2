// pair_bits.cpp - bit counts of table and region choices (see pair_bits.h).
#include "format/pair_bits.h"

#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

inline int mag(int v) { return v < 0 ? -v : v; }

constexpr uint8_t CODE_TABLE[15] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
// The code of a table (CODE_TABLE index), tables 16-23 and 24-31 sharing one.
constexpr int8_t CODE_OF[32] = {-1, 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 12,
                                13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14};

// Code lengths per code by x * 16 + y (x, y at most 15; beyond a table's
// range the clamped entry, as region_huffman_bits counts it).
struct CodeLengths {
  uint8_t of[15][256];
};
const CodeLengths& code_lengths() {
  static const CodeLengths lengths = [] {
    CodeLengths l{};
    for (int c = 0; c < 15; ++c) {
      const int t = CODE_TABLE[c];
      for (int xy = 0; xy < 256; ++xy) {
        const int idx = (xy >> 4) * pair_table_dims[t][1] + (xy & 15);
        l.of[c][xy] = pair_code_length[t][idx > 255 ? 255 : idx];
      }
    }
    return l;
  }();
  return lengths;
}

}  // namespace

PairBits::PairBits(const int16_t* v, int32_t big_values) {
  pairs_ = big_values < 0 ? 0 : big_values > 288 ? 288 : big_values;
  escapes_[0] = 0;
  for (int p = 0; p < pairs_; ++p) {
    const int x = mag(v[2 * p]), y = mag(v[2 * p + 1]);
    xy_[p] = static_cast<uint8_t>((x > 15 ? 15 : x) * 16 + (y > 15 ? 15 : y));
    top_[0][p] = static_cast<uint16_t>(x > y ? x : y);
    escapes_[p + 1] = static_cast<uint16_t>(escapes_[p] + (x >= 15) + (y >= 15));
  }
  for (int k = 1; k < 9; ++k)
    for (int p = 0; p + (1 << k) <= pairs_; ++p) {
      const int x = top_[k - 1][p], y = top_[k - 1][p + (1 << (k - 1))];
      top_[k][p] = static_cast<uint16_t>(x > y ? x : y);
    }
}

const uint16_t* PairBits::code_bits(int c) const {
  uint16_t* sum = code_bits_[c];
  if (!(summed_ >> c & 1)) {
    summed_ |= 1u << c;
    const uint8_t* length = code_lengths().of[c];
    uint16_t run = 0;
    sum[0] = 0;
    for (int p = 0; p < pairs_; ++p) sum[p + 1] = run = static_cast<uint16_t>(run + length[xy_[p]]);
  }
  return sum;
}

// The largest magnitude of pairs [a, b), a < b.
int PairBits::run_top(int a, int b) const {
  const int k = 31 - __builtin_clz(static_cast<uint32_t>(b - a));
  const int x = top_[k][a], y = top_[k][b - (1 << k)];
  return x > y ? x : y;
}

int32_t PairBits::run_bits(int a, int b, int* table) const {
  const int m = run_top(a, b);
  if (m == 0) {
    *table = 0;
    return 0;
  }
  // The tables tried for the largest magnitude 1..15, then per escape family.
  static constexpr uint8_t TRIED[16][4] = {{0},          {1, 1},        {2, 2, 3},     {3, 5, 6, 7}, {3, 7, 8, 9},
                                           {3, 7, 8, 9}, {3, 10, 11, 12}, {3, 10, 11, 12}, {2, 13, 15}, {2, 13, 15},
                                           {2, 13, 15},  {2, 13, 15},   {2, 13, 15},   {2, 13, 15},  {2, 13, 15},
                                           {2, 13, 15}};
  uint8_t escaped[3] = {0, 0, 0};
  const uint8_t* tried = TRIED[m < 16 ? m : 0];
  if (m > 15) {
    // Per family the table with the fewest linbits L that hold m (m - 15 < 2^L).
    static constexpr uint8_t FEWEST[2][14] = {{16, 16, 17, 18, 19, 20, 20, 21, 21, 22, 22, 23, 23, 23},
                                              {24, 24, 24, 24, 24, 25, 26, 27, 28, 29, 30, 30, 31, 31}};
    const int need = 32 - __builtin_clz(static_cast<uint32_t>(m - 15));  // linbits needed
    if (need <= 13) {
      escaped[0] = 2;
      escaped[1] = FEWEST[0][need];
      escaped[2] = FEWEST[1][need];
    }
    tried = escaped;
  }
  const int esc = escapes_[b] - escapes_[a];
  int best = -1;
  int32_t best_bits = 0;
  for (int k = 1; k <= tried[0]; ++k) {
    const int t = tried[k];
    const int c = CODE_OF[t];
    const uint16_t* sum = code_bits(c);
    const int32_t cost = sum[b] - sum[a] + pair_table_dims[t][2] * esc;
    if (best < 0 || cost < best_bits) {
      best = t;
      best_bits = cost;
    }
  }
  *table = best;
  return best < 0 ? -1 : best_bits;
}

int PairBits::cheapest_table(int start, int end, int32_t* bits) const {
  const int a = start / 2, b = end / 2 < pairs_ ? end / 2 : pairs_;
  if (bits) *bits = 0;
  if (a >= b) return 0;
  int table;
  const int32_t run = run_bits(a, b, &table);
  if (bits && run > 0) *bits = run;
  return table;
}

RegionDivision PairBits::cheapest_division(uint32_t header, int fixed_region0) const {
  // Region 1 starts at bound r0 + 1 and region 2 at bound r0 + r1 + 2 (at
  // most 22), both capped at N (region_bounds; window switching aside, which
  // has no free counts). Each region is costed once per pair of ends.
  const int32_t n = 2 * pairs_;
  const uint16_t* bound = sfb_long_bounds[sfb_long_row(header)];
  const auto at = [&](int b) {
    const int32_t x = bound[b > 22 ? 22 : b];
    return x < n ? x : n;
  };
  int table;
  const auto cost = [&](int32_t start, int32_t end) -> int32_t {
    return start < end ? run_bits(start / 2, end / 2, &table) : 0;
  };
  // Region 2 from bound k (k = r0 + r1 + 2 = 2..22) to N.
  int32_t tail[23];
  for (int k = 2; k <= 22; ++k) tail[k] = k > 2 && at(k) == at(k - 1) ? tail[k - 1] : cost(at(k), n);
  const bool fixed = fixed_region0 >= 0 && fixed_region0 < 16;
  RegionDivision best{fixed ? fixed_region0 : 0, 0};
  int32_t best_bits = -1;
  for (int r0 = fixed ? fixed_region0 : 0; r0 <= (fixed ? fixed_region0 : 15); ++r0) {
    const int32_t b1 = at(r0 + 1);
    if (!fixed && r0 > 0 && b1 == at(r0)) break;  // region 0 reaches N: the same divisions again
    const int32_t head = cost(0, b1);
    if (head < 0 || (best_bits >= 0 && head >= best_bits)) continue;
    int32_t last_b2 = -1;
    for (int r1 = 0; r1 < 8; ++r1) {
      const int32_t b2 = at(r0 + r1 + 2);
      if (b2 == last_b2) continue;  // region 1 capped: the same division
      last_b2 = b2;
      const int32_t rest = tail[r0 + r1 + 2 > 22 ? 22 : r0 + r1 + 2];
      // Every cost is at least 0: a division no cheaper than the best so far
      // without its middle region is skipped.
      if (rest < 0 || (best_bits >= 0 && head + rest >= best_bits)) continue;
      const int32_t mid = cost(b1, b2);
      if (mid < 0) continue;
      const int32_t total = head + mid + rest;
      if (best_bits < 0 || total < best_bits) {
        best_bits = total;
        best = {r0, r1};
      }
    }
  }
  return best;
}
