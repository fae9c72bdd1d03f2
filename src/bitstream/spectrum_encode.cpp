// SPDX-License-Identifier: BSD-3-Clause
// spectrum_encode.cpp - Huffman coding of the spectral values.
//
// Each pair is assembled in a local word (code word, linbits of x, sign of
// x, linbits of y, sign of y: at most 45 bits) and OR-ed into the buffer
// with one 64-bit read-modify-write, which lands every bit where the
// equivalent sequence of write_bits calls would put it. The word reaches up
// to 7 bytes above its lowest byte, into bits already written, where OR-ing
// zeros changes nothing.
#include "bitstream/spectrum_encode.h"

#include <cstring>

#include "bitstream/bit_buffers.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"

namespace {

// ORs the n-bit field v (n <= 57) in as the next n stream bits before pos.
inline void put_bits(uint8_t* base, int32_t& pos, int n, uint64_t v) {
  pos -= n;
  uint8_t* p = base + (pos >> 3);
  uint64_t w;
  std::memcpy(&w, p, 8);
  w |= v << (pos & 7);
  std::memcpy(p, &w, 8);
}

// The pairs [from, to) of one region; false once the end position is
// reached. LINBITS: the table has linbits (tables 16-31), so a magnitude of
// 15 and more is escaped; the tables without them get a loop with none of
// those tests.
template <bool LINBITS>
[[gnu::always_inline]] inline bool encode_pairs(uint8_t* base, int32_t& pos_ref, int32_t end,
                                                const SpectrumBlock& values, int from, int to,
                                                const uint32_t* words, int linbits) {
  int32_t pos = pos_ref;
  bool more = true;
  for (int i = from; i < to; i += 2) {
    const int x = values.v[i];
    const int y = values.v[i + 1];
    const int ax = x < 0 ? -x : x;
    const int ay = y < 0 ? -y : y;
    const uint32_t e = words[(ax < 15 ? ax : 15) << 4 | (ay < 15 ? ay : 15)];
    uint64_t word = e >> 5;
    int n = static_cast<int>(e & 31);
    if (LINBITS && ax >= 15) {
      word = word << linbits | static_cast<uint64_t>(ax - 15);
      n += linbits;
    }
    // A sign bit for a nonzero value, without a branch on the value.
    const int hx = x != 0;
    word = word << hx | static_cast<uint64_t>(x < 0);
    n += hx;
    if (LINBITS && ay >= 15) {
      word = word << linbits | static_cast<uint64_t>(ay - 15);
      n += linbits;
    }
    const int hy = y != 0;
    word = word << hy | static_cast<uint64_t>(y < 0);
    n += hy;
    put_bits(base, pos, n, word);
    if (pos <= end) {
      more = false;
      break;
    }
  }
  pos_ref = pos;
  return more;
}

}  // namespace

void encode_spectrum(CodecState& s, const SpectrumBlock& values, const GranuleInfo& gi,
                     uint32_t header, int32_t end) {
  uint8_t* base = s.out_bit_buffer;
  int32_t pos = s.out_bitpos;
  const SpectrumRegions rg = region_bounds(gi, header);

  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    if (t == 0) continue;
    if (pos <= end) goto done;
    const int linbits = pair_table_dims[t][2];
    const uint32_t* words = pair_code_word[t];
    const bool more = linbits != 0
                          ? encode_pairs<true>(base, pos, end, values, rg.start[r], rg.end[r], words, linbits)
                          : encode_pairs<false>(base, pos, end, values, rg.start[r], rg.end[r], words, 0);
    if (!more) goto done;
  }

  if (pos > end) {
    const uint16_t* quads = count1_code_table[gi.count1table_select & 1];
    for (int i = rg.count1_start;; i += 4) {
      if (i > 572) {
        // The decoder accepts only ones after value 575.
        while (pos > end) {
          const int n = pos - end < 25 ? pos - end : 25;
          put_bits(base, pos, n, (1u << n) - 1);
        }
        break;
      }
      const uint32_t index = (values.v[i] & 3) << 6 | (values.v[i + 1] & 3) << 4 |
                             (values.v[i + 2] & 3) << 2 | (values.v[i + 3] & 3);
      const uint32_t e = quads[index];
      put_bits(base, pos, static_cast<int>(e >> 10), e & 1023);
      if (pos <= end) break;
    }
  }

done:
  clear_past_end(s, end);
}
