// SPDX-License-Identifier: BSD-3-Clause
// spectrum_decode.cpp - table-driven decoding of the spectral Huffman codes.
//
// One unaligned 64-bit load brings the next 57 stream bits to the top of a
// local word; code words, linbits and sign bits are peeled off that word with
// shifts, and it is reloaded only when it may hold less than the longest
// pair without linbits (19 + 2 bits) at the start of a pair, when an
// escape's linbits and signs (2 * (linbits + 1) bits, at most 28) may not
// fit after its code word, or less than the longest quadruple (6 + 4 bits).
// A code word is found by indexing the table's root row with the next 11
// bits (fewer for short tables); only the rare longer words follow links to
// further rows.
// No step loops over code words or bits.
//
// Reading runs past the end position where the last code word does: the 24
// bits after it are forced to ones by guard_end, and the window's slack
// covers the rest of a load (a pair starting one bit above position 0 loads
// down to 7 bytes below in_window_ptr).
#include "bitstream/spectrum_decode.h"

#include <cstring>

#include "bitstream/bit_buffers.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The 57 stream bits that follow position pos, the first one in bit 63.
inline uint64_t peek57(const uint8_t* base, int32_t pos) {
  const int32_t q = pos - 57;
  return load_le64(base + (q >> 3)) >> (q & 7) << 7;
}

// A 2-bit count1 field as a value: 0 -> 0, 1 -> +1, 3 -> -1.
inline int16_t unit_value(uint32_t field) {
  return static_cast<int16_t>(static_cast<int>(field & 1) - static_cast<int>(field & 2));
}

// The pairs [from, to) of one region with table `rows` (root_bits wide);
// false once the end position is reached. LINBITS: the table has linbits
// (tables 16-31), so a 15 may carry an escape; the tables without them get
// a loop with none of those tests.
template <bool LINBITS>
[[gnu::always_inline]] inline bool decode_pairs(const uint8_t* base, int32_t& pos_ref, int32_t end,
                                                SpectrumBlock& values, int from, int to,
                                                const uint16_t* rows, int root_bits, int linbits) {
  int32_t pos = pos_ref;
  // The loaded word is reused while it still holds the most bits a pair
  // can take without linbits (a code word of at most 19 bits and two signs);
  // an escape checks again for its linbits and signs, so that a table with
  // long linbits does not reload for every pair.
  uint64_t bits = peek57(base, pos);
  int32_t loaded_at = pos;  // `bits` holds the 57 bits after this position
  bool more = true;
  for (int i = from; i < to; i += 2) {
    if (loaded_at - pos > 57 - 21) {
      bits = peek57(base, pos);
      loaded_at = pos;
    }
    int width = root_bits;
    uint32_t e = rows[bits >> (64 - width)];
    while (e & 0x8000) {  // link: this level's bits are a prefix of longer words
      bits <<= width;
      pos -= width;
      width = (e >> 12) & 7;
      e = rows[(e & 0xFFF) + (bits >> (64 - width))];
    }
    const int len = (e >> 8) & 15;
    bits <<= len;
    pos -= len;
    int x = (e >> 4) & 15;
    int y = e & 15;
    if (e & 0x4000) {
      // Code word and sign bits in one step.
      const int nx = (e >> 13) & 1, ny = (e >> 12) & 1;
      values.v[i] = static_cast<int16_t>((x ^ -nx) + nx);
      values.v[i + 1] = static_cast<int16_t>((y ^ -ny) + ny);
      if (pos <= end) {
        more = false;
        break;
      }
      continue;
    }
    if (LINBITS && (x == 15 || y == 15) && loaded_at - pos > 57 - 2 * (linbits + 1)) {
      bits = peek57(base, pos);
      loaded_at = pos;
    }
    if (LINBITS && x == 15) {
      x += static_cast<int>(bits >> (64 - linbits));
      bits <<= linbits;
      pos -= linbits;
    }
    // Sign bits without branches: they are close to random, so branches
    // on them mispredict about every other time.
    {
      const int has = x != 0;
      const int neg = static_cast<int>(bits >> 63) & has;
      x = (x ^ -neg) + neg;
      bits <<= has;
      pos -= has;
    }
    if (LINBITS && y == 15) {
      y += static_cast<int>(bits >> (64 - linbits));
      bits <<= linbits;
      pos -= linbits;
    }
    {
      const int has = y != 0;
      const int neg = static_cast<int>(bits >> 63) & has;
      y = (y ^ -neg) + neg;
      bits <<= has;
      pos -= has;
    }
    values.v[i] = static_cast<int16_t>(x);
    values.v[i + 1] = static_cast<int16_t>(y);
    if (pos <= end) {
      more = false;
      break;
    }
  }
  pos_ref = pos;
  return more;
}

}  // namespace

int decode_spectrum(CodecState& s, SpectrumBlock& values, const GranuleInfo& gi, uint32_t header,
                    int32_t end) {
  const uint8_t* base = s.in_window_ptr;
  int32_t pos = s.in_bitpos;
  int undecodable = 0;

  guard_end(s, end);
  std::memset(&values, 0, sizeof values);
  const SpectrumRegions rg = region_bounds(gi, header);

  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    if (t == 0) continue;
    if (pos <= end) goto done;
    if (pair_table_dims[t][0] == 0) continue;  // tables 4 and 14 read no bits
    const uint16_t* rows = pair_fast_table + pair_fast_root[t];
    const int root_bits = pair_fast_root_bits[t];
    const int linbits = pair_table_dims[t][2];
    const bool more = linbits != 0
                          ? decode_pairs<true>(base, pos, end, values, rg.start[r], rg.end[r], rows, root_bits, linbits)
                          : decode_pairs<false>(base, pos, end, values, rg.start[r], rg.end[r], rows, root_bits, 0);
    if (!more) goto done;
  }

  if (pos > end) {
    const uint16_t* quads = count1_fast_table[gi.count1table_select & 1];
    uint64_t bits = peek57(base, pos);
    int32_t loaded_at = pos;
    for (int i = rg.count1_start;; i += 4) {
      if (i > 572) {
        // Bits after value 575: accepted only if every one of them is 1,
        // which is what the encoder writes there.
        while (pos > end) {
          const int n = pos - end < 25 ? pos - end : 25;
          pos -= n;
          const uint32_t mask = (1u << n) - 1;
          if (((load_le32(base + (pos >> 3)) >> (pos & 7)) & mask) != mask) undecodable = 1;
        }
        break;
      }
      if (loaded_at - pos > 57 - 10) {  // a quadruple with signs takes at most 10 bits
        bits = peek57(base, pos);
        loaded_at = pos;
      }
      const uint32_t e = quads[bits >> 54];
      bits <<= e >> 8;
      pos -= static_cast<int32_t>(e >> 8);
      values.v[i] = unit_value(e >> 6);
      values.v[i + 1] = unit_value(e >> 4);
      values.v[i + 2] = unit_value(e >> 2);
      values.v[i + 3] = unit_value(e);
      if (pos <= end) break;
    }
  }

done:
  unguard_end(s, end);
  return undecodable;
}
