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

// The register writer. acc holds buffer bits [lo, lo + 64), lo = 8 * (pos /
// 8) - 56: the byte holding bit pos (the last one written) on top, seven
// bytes below it. The bytes below pos hold zeros (the bits there must be
// zero beforehand), so storing the register writes back what the buffer
// holds plus the new bits. Stored whole after every field and then moved
// down by the bytes it completed, it lets no field wait for the store of the
// one before, as the read-modify-write of overlapping words does (a load
// that overlaps an earlier store at another address cannot take its bytes
// from that store).
struct BitSink {
  uint8_t* base;
  int32_t pos;
  int32_t lo;
  uint64_t acc;

  BitSink(uint8_t* b, int32_t p) : base(b) { reload(p); }

  // Takes the register's bytes from the buffer at position p.
  void reload(int32_t p) {
    pos = p;
    lo = (p >> 3) * 8 - 56;
    std::memcpy(&acc, base + (lo >> 3), 8);
  }

  // The next n stream bits (0 <= n <= 56, v < 2^n).
  void put(int n, uint64_t v) {
    pos -= n;
    acc |= v << (pos - lo);  // pos - lo in [0, 63]: 56 bits or more were free
    std::memcpy(base + (lo >> 3), &acc, 8);
    const int32_t next = (pos >> 3) * 8 - 56;
    acc <<= lo - next;  // the completed bytes leave the top (0 to 48 bits)
    lo = next;
  }

  // The next n bits OR-ed into the buffer itself, for a field value wider
  // than n bits (a value no table can code), whose excess bits reach into
  // bits written before; the register is refilled from the buffer.
  void put_through_buffer(int n, uint64_t v) {
    int32_t p = pos;
    put_bits(base, p, n, v);
    reload(p);
  }
};

// One pair's bits: code word, linbits and signs in stream order. `wide`:
// a linbits field wider than linbits bits (a value no table can code).
struct PairCode {
  uint64_t word;
  int n;
  bool wide;
};

// LINBITS: the table has linbits (tables 16-31), so a magnitude of 15 and
// more is escaped; the tables without them get code with none of those
// tests.
template <bool LINBITS>
[[gnu::always_inline]] inline PairCode pair_code(int x, int y, const uint32_t* words, const uint32_t* signed_words,
                                                 int linbits, int too_wide) {
  const int ax = x < 0 ? -x : x;
  const int ay = y < 0 ? -y : y;
  if (!LINBITS || (ax < 15 && ay < 15)) {
    // Code word and signs in one entry. Without linbits a magnitude above
    // 15 is coded as 15, as the unsigned row does.
    const int cx = x < -15 ? -15 : x > 15 ? 15 : x;
    const int cy = y < -15 ? -15 : y > 15 ? 15 : y;
    const uint32_t e = signed_words[(cx & 31) << 5 | (cy & 31)];
    return PairCode{e >> 5, static_cast<int>(e & 31), false};
  }
  const uint32_t e = words[(ax < 15 ? ax : 15) << 4 | (ay < 15 ? ay : 15)];
  uint64_t word = e >> 5;
  int n = static_cast<int>(e & 31);
  if (ax >= 15) {
    word = word << linbits | static_cast<uint64_t>(ax - 15);
    n += linbits;
  }
  // A sign bit for a nonzero value, without a branch on the value.
  const int hx = x != 0;
  word = word << hx | static_cast<uint64_t>(x < 0);
  n += hx;
  if (ay >= 15) {
    word = word << linbits | static_cast<uint64_t>(ay - 15);
    n += linbits;
  }
  const int hy = y != 0;
  word = word << hy | static_cast<uint64_t>(y < 0);
  n += hy;
  return PairCode{word, n, ax >= too_wide || ay >= too_wide};
}

inline void put_pair(BitSink& out, const PairCode& p) {
  if (p.wide) [[unlikely]]
    out.put_through_buffer(p.n, p.word);
  else
    out.put(p.n, p.word);
}

// The pairs [from, to) of one region; false once the end position is
// reached. Two pairs go into the register at once where their bits fit
// (always without linbits: at most 2 * 21 bits), unless the first one
// already reaches the end.
template <bool LINBITS>
[[gnu::always_inline]] inline bool encode_pairs(BitSink& out, int32_t end, const SpectrumBlock& values,
                                                int from, int to, const uint32_t* words,
                                                const uint32_t* signed_words, int linbits) {
  // A magnitude from here on has a linbits field wider than linbits bits.
  const int too_wide = 15 + (1 << linbits);
  int i = from;
  for (; i + 2 < to; i += 4) {
    const PairCode a = pair_code<LINBITS>(values.v[i], values.v[i + 1], words, signed_words, linbits, too_wide);
    const PairCode b = pair_code<LINBITS>(values.v[i + 2], values.v[i + 3], words, signed_words, linbits, too_wide);
    if (out.pos - a.n <= end || (LINBITS && (a.wide || b.wide || a.n + b.n > 56))) {
      put_pair(out, a);
      if (out.pos <= end) return false;
      put_pair(out, b);
    } else {
      out.put(a.n + b.n, a.word << b.n | b.word);
    }
    if (out.pos <= end) return false;
  }
  if (i < to) {
    put_pair(out, pair_code<LINBITS>(values.v[i], values.v[i + 1], words, signed_words, linbits, too_wide));
    if (out.pos <= end) return false;
  }
  return true;
}

}  // namespace

void encode_spectrum(CodecState& s, const SpectrumBlock& values, const GranuleInfo& gi,
                     uint32_t header, int32_t end) {
  BitSink out(s.out_bit_buffer, s.out_bitpos);
  const SpectrumRegions rg = region_bounds(gi, header);

  for (int r = 0; r < 3; ++r) {
    const int t = gi.table_select[r] & 31;
    if (t == 0) continue;
    if (out.pos <= end) goto done;
    const int linbits = pair_table_dims[t][2];
    const uint32_t* words = pair_code_word[t];
    const uint32_t* signed_words = pair_signed_word[pair_signed_set[t]];
    const bool more = linbits != 0 ? encode_pairs<true>(out, end, values, rg.start[r], rg.end[r], words,
                                                        signed_words, linbits)
                                   : encode_pairs<false>(out, end, values, rg.start[r], rg.end[r], words,
                                                         signed_words, 0);
    if (!more) goto done;
  }

  if (out.pos > end) {
    const uint16_t* quads = count1_code_table[gi.count1table_select & 1];
    const auto quad = [&values, quads](int i) -> uint32_t {
      return quads[(values.v[i] & 3) << 6 | (values.v[i + 1] & 3) << 4 | (values.v[i + 2] & 3) << 2 |
                   (values.v[i + 3] & 3)];
    };
    int i = rg.count1_start;
    // Two quadruples at a time (at most 2 * 10 bits), unless the first one
    // already reaches the end.
    for (; i + 4 <= 572; i += 8) {
      const uint32_t a = quad(i), b = quad(i + 4);
      const int na = static_cast<int>(a >> 10), nb = static_cast<int>(b >> 10);
      if (out.pos - na <= end) {
        out.put(na, a & 1023);
        goto done;
      }
      out.put(na + nb, static_cast<uint64_t>(a & 1023) << nb | (b & 1023));
      if (out.pos <= end) goto done;
    }
    for (;; i += 4) {
      if (i > 572) {
        // The decoder accepts only ones after value 575.
        while (out.pos > end) {
          const int n = out.pos - end < 25 ? out.pos - end : 25;
          out.put(n, (1u << n) - 1);
        }
        break;
      }
      const uint32_t e = quad(i);
      out.put(static_cast<int>(e >> 10), e & 1023);
      if (out.pos <= end) break;
    }
  }

done:
  clear_past_end(s, end);
}
