// SPDX-License-Identifier: BSD-3-Clause
// spectrum_tables.h - code tables of the spectral Huffman coding of Layer III
// (big_values pairs, tables 0-31, and the count1 quadruple tables A and B)
// and the long-block scale-factor band boundaries that place the regions.
//
// The code words exist once, as hlen/hcod data per (x, y) and per quadruple
// pattern. Every other form - the encoder's length and code rows, the sorted
// search rows, the decoder's lookup tables - is derived from that one copy at
// compile time (spectrum_tables.cpp) into read-only data.
#pragma once

#include <cstdint>

constexpr int PAIR_TABLE_COUNT = 32;

// Long-block band boundaries, row 3 * v + sampling_frequency (v = 0 MPEG-1,
// 1 MPEG-2, 2 MPEG-2.5). Band k covers values [bound k, bound k + 1).
// (In the header so that tables derived from it can be built by the
// compiler.)
// clang-format off
inline constexpr uint16_t sfb_long_bounds[9][23] = {
    // MPEG-1: 44.1, 48, 32 kHz
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
    // MPEG-2: 22.05, 24, 16 kHz. The 24 kHz row carries 330 at band 18 (the
    // standard's table has 332); the file format depends on this value.
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 330, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    // MPEG-2.5: 11.025, 12, 8 kHz
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
};
// clang-format on

// Per table number: xlen, ylen (number of distinct x and y values; 0 for the
// tables without code words, 0, 4 and 14) and linbits.
extern const uint8_t pair_table_dims[PAIR_TABLE_COUNT][3];

// Largest magnitude table t (0..31) can code: xlen - 1, plus 2^linbits - 1
// through the escape (every table with linbits has xlen 16); 0 for the
// tables without code words.
inline int pair_table_max_value(int t) {
  const int xlen = pair_table_dims[t][0];
  if (xlen == 0) return 0;
  return xlen - 1 + ((1 << pair_table_dims[t][2]) - 1);
}

// Bit tree of count1 table A. Each byte is a quadruple pattern: bit 3 = v
// nonzero, bit 2 = w, bit 1 = x, bit 0 = y. Bytes 0-3 are reached by the
// 4-bit codes 01uu, bytes 4-8 by the 5-bit codes 00011..00111, bytes 9-14 by
// the 6-bit codes 000000..000101; the 1-bit code "1" is pattern 0.
extern const uint8_t count1a_tree[15];

// One big_values code table as written in the standard: hlen and hcod for
// index x * ylen + y. Tables 16-23 share the table 16 codes and 24-31 the
// table 24 codes; 0, 4 and 14 have none (hlen == nullptr).
struct PairCodeSource {
  const uint8_t* hlen;
  const uint16_t* hcod;
};
extern const PairCodeSource pair_code_source[PAIR_TABLE_COUNT];

// Count1 tables A (0) and B (1): code length and code bits per quadruple
// pattern (bit 3 = |v|, bit 2 = |w|, bit 1 = |x|, bit 0 = |y|).
extern const uint8_t count1_source_hlen[2][16];
extern const uint8_t count1_source_hcod[2][16];

// ---- derived from the code words at compile time ----

// Root rows of 11 bits: every code word of tables 1-12 ends in its root
// row, and all but 2 of the 256 of tables 24-31 (at 9 bits, words of 10 to
// 12 bits took a link: one more dependent load). The 12-bit link offsets
// leave no room for 12.
constexpr int PAIR_FAST_ROOT_BITS = 11;
constexpr int PAIR_FAST_SUB_BITS = 5;
constexpr int PAIR_FAST_CAPACITY = 18432;

// Tables with the same code words (16-23, 24-31; 0, 4 and 14 with none)
// share one row of pair_signed_word.
constexpr int PAIR_SIGNED_SETS = 16;

// Every derived table, in one read-only object; the names below are its
// members.
struct SpectrumCodeTables {
  uint8_t pair_code_length[PAIR_TABLE_COUNT][256];
  uint32_t pair_code_bits[PAIR_TABLE_COUNT][256];
  uint32_t pair_code_word[PAIR_TABLE_COUNT][256];
  uint32_t pair_signed_word[PAIR_SIGNED_SETS][1024];
  uint8_t pair_signed_set[PAIR_TABLE_COUNT];
  uint32_t pair_decode_table[PAIR_TABLE_COUNT][257];
  uint16_t count1_code_table[2][256];
  uint16_t pair_fast_table[PAIR_FAST_CAPACITY];
  uint16_t pair_fast_root[PAIR_TABLE_COUNT];
  uint8_t pair_fast_root_bits[PAIR_TABLE_COUNT];
  int32_t pair_fast_used;
  uint16_t count1_fast_table[2][1024];
};
extern const SpectrumCodeTables spectrum_code_tables;

// Encoder rows, index x * ylen + y with x, y clamped to 15: code length (0
// where no code word exists) and code bits.
inline constexpr const uint8_t (&pair_code_length)[PAIR_TABLE_COUNT][256] = spectrum_code_tables.pair_code_length;
inline constexpr const uint32_t (&pair_code_bits)[PAIR_TABLE_COUNT][256] = spectrum_code_tables.pair_code_bits;
// The same entries for the encoder's loop, one word each and indexed
// x * 16 + y (x, y clamped to 15): code bits << 5 | code length of entry
// x * ylen + y above (also where that is not the pair's own code word, for
// values the table cannot code).
inline constexpr const uint32_t (&pair_code_word)[PAIR_TABLE_COUNT][256] = spectrum_code_tables.pair_code_word;
// The same words with the pair's sign bits appended, for signed values x, y
// in -15..15, indexed (x & 31) << 5 | (y & 31) in the row
// pair_signed_set[t]: the word of pair_code_word for |x|, |y|, then a sign
// bit (1 = negative) for each nonzero value, x's first; bits << 5 | length.
// Without the linbits of an escape (|x| or |y| 15 in tables 16-31).
inline constexpr const uint32_t (&pair_signed_word)[PAIR_SIGNED_SETS][1024] = spectrum_code_tables.pair_signed_word;
inline constexpr const uint8_t (&pair_signed_set)[PAIR_TABLE_COUNT] = spectrum_code_tables.pair_signed_set;

// Search rows: every code word of the table packed as
// (2^hlen + hcod) << 8 | x << 4 | y, ascending, then a zero entry; the
// remaining slots are zero.
inline constexpr const uint32_t (&pair_decode_table)[PAIR_TABLE_COUNT][257] = spectrum_code_tables.pair_decode_table;

// Quadruple codes with their sign bits. Index (v & 3) << 6 | (w & 3) << 4 |
// (x & 3) << 2 | (y & 3) for values in {-1, 0, +1}; entry L << 10 | bits,
// bits being the code word followed by one sign bit (1 = negative) per
// nonzero value in the order v, w, x, y. Indices holding a field value 2 are 0.
inline constexpr const uint16_t (&count1_code_table)[2][256] = spectrum_code_tables.count1_code_table;

// Decoder lookup for pairs. The rows of a table start at
// pair_fast_table + pair_fast_root[t]; the root row is indexed by the next
// pair_fast_root_bits[t] stream bits. An entry is either
//   a leaf:  bit 15 clear, bits 11-8 = bits consumed at this level (>= 1),
//            bits 7-4 = |x|, bits 3-0 = |y|; with bit 14 set the pair is
//            complete: no linbits follow, bits 11-8 also count the sign bits
//            of the nonzero values, and bits 13 and 12 are those of x and y
//            (1 = negative); with bit 14 clear the sign bits (and linbits)
//            are still to be read; or
//   a link:  bit 15 set, bits 14-12 = index width k of the next level,
//            bits 11-0 = offset of that level's row from the root row;
//            the link consumes the whole index width of its own level.
// Tables without code words have no rows.
inline constexpr const uint16_t (&pair_fast_table)[PAIR_FAST_CAPACITY] = spectrum_code_tables.pair_fast_table;
inline constexpr const uint16_t (&pair_fast_root)[PAIR_TABLE_COUNT] = spectrum_code_tables.pair_fast_root;
inline constexpr const uint8_t (&pair_fast_root_bits)[PAIR_TABLE_COUNT] = spectrum_code_tables.pair_fast_root_bits;
// Entries of pair_fast_table in use.
inline constexpr const int32_t& pair_fast_used = spectrum_code_tables.pair_fast_used;

// Decoder lookup for quadruples, indexed by the next 10 stream bits (a code
// word with its sign bits never exceeds 10): entry L << 8 | the four values
// packed as in the count1_code_table index (0, +1 -> 1, -1 -> 3).
inline constexpr const uint16_t (&count1_fast_table)[2][1024] = spectrum_code_tables.count1_fast_table;
