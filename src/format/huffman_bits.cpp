// SPDX-License-Identifier: BSD-3-Clause
// huffman_bits.cpp - the Huffman code length of a granule's values.
#include "format/huffman_bits.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

inline int mag(int v) { return v < 0 ? -v : v; }

}  // namespace

int32_t region_huffman_bits(const int16_t* v, int start, int end, int table) {
  const int t = table & 31;
  if (pair_table_dims[t][0] == 0) return 0;
  const int ylen = pair_table_dims[t][1], lin = pair_table_dims[t][2];
  int32_t bits = 0;
  for (int i = start; i < end && i < 575; i += 2) {
    const int x = mag(v[i]), y = mag(v[i + 1]);
    const int xc = x > 15 ? 15 : x, yc = y > 15 ? 15 : y;
    const int idx = xc * ylen + yc;
    bits += pair_code_length[t][idx > 255 ? 255 : idx] + (x > 0) + (y > 0);
    if (lin) bits += (x >= 15 ? lin : 0) + (y >= 15 ? lin : 0);
  }
  return bits;
}

int range_first_table(int table) {
  // Looked up (asked for every table of every granule), built at the first call.
  static const std::array<uint8_t, PAIR_TABLE_COUNT> first = [] {
    std::array<uint8_t, PAIR_TABLE_COUNT> f{};
    for (int u = 0; u < PAIR_TABLE_COUNT; ++u) {
      int t = 0;
      while (pair_table_max_value(t) != pair_table_max_value(u)) ++t;
      f[u] = static_cast<uint8_t>(t);
    }
    return f;
  }();
  return first[table & 31];
}

int cheapest_table_in_range(const int16_t* v, int start, int end, int table) {
  // Tables of one range have the same linbits, and signs cost the same in
  // all: only the code lengths differ. One pass sums them for each table.
  const int top = pair_table_max_value(table & 31);
  int tables[3], n = 0;
  for (int t = 0; t < PAIR_TABLE_COUNT && n < 3; ++t)
    if (pair_table_max_value(t) == top) tables[n++] = t;
  if (pair_table_dims[tables[0]][0] == 0) return tables[0];  // 0, 4, 14: no codes
  int32_t bits[3] = {0, 0, 0};
  int ylen[3];
  for (int k = 0; k < n; ++k) ylen[k] = pair_table_dims[tables[k]][1];
  for (int i = start; i < end && i < 575; i += 2) {
    const int x = mag(v[i]), y = mag(v[i + 1]);
    const int xc = x > 15 ? 15 : x, yc = y > 15 ? 15 : y;
    for (int k = 0; k < n; ++k) {
      const int idx = xc * ylen[k] + yc;
      bits[k] += pair_code_length[tables[k]][idx > 255 ? 255 : idx];
    }
  }
  int best = 0;
  for (int k = 1; k < n; ++k)
    if (bits[k] < bits[best]) best = k;
  return tables[best];
}

int32_t huffman_bits(const int16_t* v, const GranuleInfo& gi, uint32_t header) {
  return huffman_bits(v, gi, header, count1_bits(v, region_bounds(gi, header).count1_start));
}

int32_t huffman_bits(const int16_t* v, const GranuleInfo& gi, uint32_t header, const Count1Bits& count1) {
  const SpectrumRegions reg = region_bounds(gi, header);
  int32_t bits = 0;
  for (int r = 0; r < 3; ++r) bits += region_huffman_bits(v, reg.start[r], reg.end[r], gi.table_select[r]);
  return bits + count1.in_table[gi.count1table_select & 1];
}

namespace {

// Per quadruple of nonzero flags (bit k: value k of the quadruple) its bits
// in count1 table A (low half) and B (high half), sign bits included.
const std::array<uint32_t, 16>& count1_quad_bits() {
  static const std::array<uint32_t, 16> bits = [] {
    std::array<uint32_t, 16> b{};
    for (int flags = 0; flags < 16; ++flags) {
      int pattern = 0, ones = 0;
      for (int k = 0; k < 4; ++k) {
        pattern = pattern * 2 + (flags >> k & 1);
        ones += flags >> k & 1;
      }
      b[flags] = static_cast<uint32_t>(count1_source_hlen[0][pattern] + ones) |
                 static_cast<uint32_t>(count1_source_hlen[1][pattern] + ones) << 16;
    }
    return b;
  }();
  return bits;
}

}  // namespace

Count1Bits count1_bits(const int16_t* v, int start) {
  if (start < 0) start = 0;
  int last = 576;  // one past the last nonzero value from start on (start or below when none)
  while (last > start) {  // four zeros at a time first
    uint64_t q;
    std::memcpy(&q, &v[last - 4], sizeof q);
    if (q != 0) break;
    last -= 4;
  }
  while (last > start && v[last - 1] == 0) --last;
  // The quadruples from start up to the one that holds value last - 1; the
  // values of a quadruple past 575 count as zeros. Each granule's sums stay
  // below 2^16 (144 quadruples of at most 10 bits).
  const std::array<uint32_t, 16>& quad = count1_quad_bits();
  uint32_t sum = 0;
  int i = start;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 < last && i + 8 <= 576; i += 8) {  // two quadruples, both before last
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
    const __m128i is_zero = _mm_cmpeq_epi16(x, zero);
    const int flags = ~_mm_movemask_epi8(_mm_packs_epi16(is_zero, is_zero)) & 0xFF;
    sum += quad[flags & 15] + quad[flags >> 4];
  }
#endif
  for (; i < last; i += 4) {
    int flags = 0;
    for (int k = 0; k < 4; ++k) flags |= (i + k < 576 && v[i + k] != 0) << k;
    sum += quad[flags];
  }
  return Count1Bits{{static_cast<int32_t>(sum & 0xFFFF), static_cast<int32_t>(sum >> 16)}};
}

int cheapest_count1_table(const int16_t* v, int start) { return cheapest_count1_table(count1_bits(v, start)); }

int cheapest_count1_table(const Count1Bits& bits) {
  return bits.in_table[1] < bits.in_table[0] ? 1 : 0;
}
