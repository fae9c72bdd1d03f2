// SPDX-License-Identifier: BSD-3-Clause
// spectrum_tables.cpp - the code tables of ISO/IEC 11172-3 Annex B as data,
// the band boundaries, and the derivation of every lookup form (evaluated by
// the compiler).
#include "format/spectrum_tables.h"

#include <cstdlib>

// clang-format off

constexpr uint8_t pair_table_dims[PAIR_TABLE_COUNT][3] = {
    {0, 0, 0},   {2, 2, 0},   {3, 3, 0},   {3, 3, 0},   {0, 0, 0},   {4, 4, 0},   {4, 4, 0},   {6, 6, 0},
    {6, 6, 0},   {6, 6, 0},   {8, 8, 0},   {8, 8, 0},   {8, 8, 0},   {16, 16, 0}, {0, 0, 0},   {16, 16, 0},
    {16, 16, 1}, {16, 16, 2}, {16, 16, 3}, {16, 16, 4}, {16, 16, 6}, {16, 16, 8}, {16, 16, 10}, {16, 16, 13},
    {16, 16, 4}, {16, 16, 5}, {16, 16, 6}, {16, 16, 7}, {16, 16, 8}, {16, 16, 9}, {16, 16, 11}, {16, 16, 13},
};

// Row 0 of the count1 tables below holds the same words: pattern 9 has length 5 and bits 3 there,
// which is the 00011 listed here. Pattern 0, whose word is the single bit 1, has no entry. Change
// a code in one place and the other must follow.
constexpr uint8_t count1a_tree[15] = {
    2, 1, 4, 8,          // 0100, 0101, 0110, 0111
    9, 6, 3, 10, 12,     // 00011 .. 00111
    11, 15, 13, 14, 7, 5 // 000000 .. 000101
};

// Count1 tables by pattern |v| |w| |x| |y| (0000 .. 1111).
constexpr uint8_t count1_source_hlen[2][16] = {
    {1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
};
// Code bits are right-aligned without sign bits; the leading zeros come only from
// count1_source_hlen. Pattern 0101 in row 0 has length 6 and bits 5, so its word is 000101. In row
// 1 the bits are 15 minus the pattern.
constexpr uint8_t count1_source_hcod[2][16] = {
    {1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1},
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
};

// Big_values code tables: hlen (code length) and hcod (code bits, first bit
// most significant) for index x * ylen + y, one line (or two) per x.
namespace {

// Table 1: 2 x 2 values.
constexpr uint8_t hlen_1[4] = {
     1,  3,
     2,  3,
};
// A value here means nothing without its length in hlen_1: the three entries of 0x01 are the words
// 1, 001 and 01 for the pairs (0,0), (0,1) and (1,0). Both arrays must keep the same index order.
constexpr uint16_t hcod_1[4] = {
    0x01, 0x01,
    0x01, 0x00,
};

// Table 2: 3 x 3 values.
constexpr uint8_t hlen_2[9] = {
     1,  3,  6,
     3,  3,  5,
     5,  5,  6,
};
// For example pair (2,0) is index 2 * 3 + 0 = 6, with length 5 and bits 3, so its word is 00011.
constexpr uint16_t hcod_2[9] = {
    0x01, 0x02, 0x01,
    0x03, 0x01, 0x01,
    0x03, 0x02, 0x00,
};

// Table 3: 3 x 3 values.
constexpr uint8_t hlen_3[9] = {
     2,  2,  6,
     3,  2,  5,
     5,  5,  6,
};
// The dimensions equal those of table 2 but the lengths differ, so the two tables share no lookup
// rows; here (1,1) has the two-bit word 01 and (1,0) the longer 001.
constexpr uint16_t hcod_3[9] = {
    0x03, 0x02, 0x01,
    0x01, 0x01, 0x01,
    0x03, 0x02, 0x00,
};

// Table 5: 4 x 4 values.
constexpr uint8_t hlen_5[16] = {
     1,  3,  6,  7,
     3,  3,  6,  7,
     6,  6,  7,  8,
     7,  6,  7,  8,
};
constexpr uint16_t hcod_5[16] = {
    0x01, 0x02, 0x06, 0x05,
    0x03, 0x01, 0x04, 0x04,
    0x07, 0x05, 0x07, 0x01,
    0x06, 0x01, 0x01, 0x00,
};

// Table 6: 4 x 4 values.
constexpr uint8_t hlen_6[16] = {
     3,  3,  5,  7,
     3,  2,  4,  5,
     4,  4,  5,  6,
     6,  5,  6,  7,
};
// The shortest word here is not that of (0,0): pair (1,1) is coded as 10, while (0,0) takes the
// three bits 111.
constexpr uint16_t hcod_6[16] = {
    0x07, 0x03, 0x05, 0x01,
    0x06, 0x02, 0x03, 0x02,
    0x05, 0x04, 0x04, 0x01,
    0x03, 0x03, 0x02, 0x00,
};

// Table 7: 6 x 6 values.
constexpr uint8_t hlen_7[36] = {
     1,  3,  6,  8,  8,  9,
     3,  4,  6,  7,  7,  8,
     6,  5,  7,  8,  8,  9,
     7,  7,  8,  9,  9,  9,
     7,  7,  8,  9,  9, 10,
     8,  8,  9, 10, 10, 10,
};
constexpr uint16_t hcod_7[36] = {
    0x01, 0x02, 0x0a, 0x13, 0x10, 0x0a,
    0x03, 0x03, 0x07, 0x0a, 0x05, 0x03,
    0x0b, 0x04, 0x0d, 0x11, 0x08, 0x04,
    0x0c, 0x0b, 0x12, 0x0f, 0x0b, 0x02,
    0x07, 0x06, 0x09, 0x0e, 0x03, 0x01,
    0x06, 0x04, 0x05, 0x03, 0x02, 0x00,
};

// Table 8: 6 x 6 values.
constexpr uint8_t hlen_8[36] = {
     2,  3,  6,  8,  8,  9,
     3,  2,  4,  8,  8,  8,
     6,  4,  6,  8,  8,  9,
     8,  8,  8,  9,  9, 10,
     8,  7,  8,  9, 10, 10,
     9,  8,  9,  9, 11, 11,
};
constexpr uint16_t hcod_8[36] = {
    0x03, 0x04, 0x06, 0x12, 0x0c, 0x05,
    0x05, 0x01, 0x02, 0x10, 0x09, 0x03,
    0x07, 0x03, 0x05, 0x0e, 0x07, 0x03,
    0x13, 0x11, 0x0f, 0x0d, 0x0a, 0x04,
    0x0d, 0x05, 0x08, 0x0b, 0x05, 0x01,
    0x0c, 0x04, 0x04, 0x01, 0x01, 0x00,
};

// Table 9: 6 x 6 values.
constexpr uint8_t hlen_9[36] = {
     3,  3,  5,  6,  8,  9,
     3,  3,  4,  5,  6,  8,
     4,  4,  5,  6,  7,  8,
     6,  5,  6,  7,  7,  8,
     7,  6,  7,  7,  8,  9,
     8,  7,  8,  8,  9,  9,
};
constexpr uint16_t hcod_9[36] = {
    0x07, 0x05, 0x09, 0x0e, 0x0f, 0x07,
    0x06, 0x04, 0x05, 0x05, 0x06, 0x07,
    0x07, 0x06, 0x08, 0x08, 0x08, 0x05,
    0x0f, 0x06, 0x09, 0x0a, 0x05, 0x01,
    0x0b, 0x07, 0x09, 0x06, 0x04, 0x01,
    0x0e, 0x04, 0x06, 0x02, 0x06, 0x00,
};

// Table 10: 8 x 8 values.
constexpr uint8_t hlen_10[64] = {
     1,  3,  6,  8,  9,  9,  9, 10,
     3,  4,  6,  7,  8,  9,  8,  8,
     6,  6,  7,  8,  9, 10,  9,  9,
     7,  7,  8,  9, 10, 10,  9, 10,
     8,  8,  9, 10, 10, 10, 10, 10,
     9,  9, 10, 10, 11, 11, 10, 11,
     8,  8,  9, 10, 10, 10, 11, 11,
     9,  8,  9, 10, 10, 11, 11, 11,
};
constexpr uint16_t hcod_10[64] = {
    0x01, 0x02, 0x0a, 0x17, 0x23, 0x1e, 0x0c, 0x11,
    0x03, 0x03, 0x08, 0x0c, 0x12, 0x15, 0x0c, 0x07,
    0x0b, 0x09, 0x0f, 0x15, 0x20, 0x28, 0x13, 0x06,
    0x0e, 0x0d, 0x16, 0x22, 0x2e, 0x17, 0x12, 0x07,
    0x14, 0x13, 0x21, 0x2f, 0x1b, 0x16, 0x09, 0x03,
    0x1f, 0x16, 0x29, 0x1a, 0x15, 0x14, 0x05, 0x03,
    0x0e, 0x0d, 0x0a, 0x0b, 0x10, 0x06, 0x05, 0x01,
    0x09, 0x08, 0x07, 0x08, 0x04, 0x04, 0x02, 0x00,
};

// Table 11: 8 x 8 values.
constexpr uint8_t hlen_11[64] = {
     2,  3,  5,  7,  8,  9,  8,  9,
     3,  3,  4,  6,  8,  8,  7,  8,
     5,  5,  6,  7,  8,  9,  8,  8,
     7,  6,  7,  9,  8, 10,  8,  9,
     8,  8,  8,  9,  9, 10,  9, 10,
     8,  8,  9, 10, 10, 11, 10, 11,
     8,  7,  7,  8,  9, 10, 10, 10,
     8,  7,  8,  9, 10, 10, 10, 10,
};
constexpr uint16_t hcod_11[64] = {
    0x03, 0x04, 0x0a, 0x18, 0x22, 0x21, 0x15, 0x0f,
    0x05, 0x03, 0x04, 0x0a, 0x20, 0x11, 0x0b, 0x0a,
    0x0b, 0x07, 0x0d, 0x12, 0x1e, 0x1f, 0x14, 0x05,
    0x19, 0x0b, 0x13, 0x3b, 0x1b, 0x12, 0x0c, 0x05,
    0x23, 0x21, 0x1f, 0x3a, 0x1e, 0x10, 0x07, 0x05,
    0x1c, 0x1a, 0x20, 0x13, 0x11, 0x0f, 0x08, 0x0e,
    0x0e, 0x0c, 0x09, 0x0d, 0x0e, 0x09, 0x04, 0x01,
    0x0b, 0x04, 0x06, 0x06, 0x06, 0x03, 0x02, 0x00,
};

// Table 12: 8 x 8 values.
constexpr uint8_t hlen_12[64] = {
     4,  3,  5,  7,  8,  9,  9,  9,
     3,  3,  4,  5,  7,  7,  8,  8,
     5,  4,  5,  6,  7,  8,  7,  8,
     6,  5,  6,  6,  7,  8,  8,  8,
     7,  6,  7,  7,  8,  8,  8,  9,
     8,  7,  8,  8,  8,  9,  8,  9,
     8,  7,  7,  8,  8,  9,  9, 10,
     9,  8,  8,  9,  9,  9,  9, 10,
};
constexpr uint16_t hcod_12[64] = {
    0x09, 0x06, 0x10, 0x21, 0x29, 0x27, 0x26, 0x1a,
    0x07, 0x05, 0x06, 0x09, 0x17, 0x10, 0x1a, 0x0b,
    0x11, 0x07, 0x0b, 0x0e, 0x15, 0x1e, 0x0a, 0x07,
    0x11, 0x0a, 0x0f, 0x0c, 0x12, 0x1c, 0x0e, 0x05,
    0x20, 0x0d, 0x16, 0x13, 0x12, 0x10, 0x09, 0x05,
    0x28, 0x11, 0x1f, 0x1d, 0x11, 0x0d, 0x04, 0x02,
    0x1b, 0x0c, 0x0b, 0x0f, 0x0a, 0x07, 0x04, 0x01,
    0x1b, 0x0c, 0x08, 0x0c, 0x06, 0x03, 0x01, 0x00,
};

// Table 13: 16 x 16 values.
constexpr uint8_t hlen_13[256] = {
     1,  4,  6,  7,  8,  9,  9, 10,  9, 10, 11, 11, 12, 12, 13, 13,
     3,  4,  6,  7,  8,  8,  9,  9,  9,  9, 10, 10, 11, 12, 12, 12,
     6,  6,  7,  8,  9,  9, 10, 10,  9, 10, 10, 11, 11, 12, 13, 13,
     7,  7,  8,  9,  9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 13,
     8,  7,  9,  9, 10, 10, 11, 11, 10, 11, 11, 12, 12, 13, 13, 14,
     9,  8,  9, 10, 10, 10, 11, 11, 11, 11, 12, 11, 13, 13, 14, 14,
     9,  9, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 13, 13, 14, 14,
    10,  9, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 14, 16, 16,
     9,  8,  9, 10, 10, 11, 11, 12, 12, 12, 12, 13, 13, 14, 15, 15,
    10,  9, 10, 10, 11, 11, 11, 13, 12, 13, 13, 14, 14, 14, 16, 15,
    10, 10, 10, 11, 11, 12, 12, 13, 12, 13, 14, 13, 14, 15, 16, 17,
    11, 10, 10, 11, 12, 12, 12, 12, 13, 13, 13, 14, 15, 15, 15, 16,
    11, 11, 11, 12, 12, 13, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16,
    12, 11, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 16, 15, 16, 16,
    13, 12, 12, 13, 13, 13, 15, 14, 14, 17, 15, 15, 15, 17, 16, 16,
    12, 12, 13, 14, 14, 14, 15, 14, 15, 15, 16, 16, 19, 18, 19, 16,
};
// Lengths reach 19 bits here, more than the 16-bit element type, which works because the long
// words begin with zeros. Pair (15,12) has length 19 and bits 1, that is eighteen zeros and a one.
// Code that handles whole words must therefore use 32-bit arithmetic.
constexpr uint16_t hcod_13[256] = {
    0x001, 0x005, 0x00e, 0x015, 0x022, 0x033, 0x02e, 0x047,
    0x02a, 0x034, 0x044, 0x034, 0x043, 0x02c, 0x02b, 0x013,
    0x003, 0x004, 0x00c, 0x013, 0x01f, 0x01a, 0x02c, 0x021,
    0x01f, 0x018, 0x020, 0x018, 0x01f, 0x023, 0x016, 0x00e,
    0x00f, 0x00d, 0x017, 0x024, 0x03b, 0x031, 0x04d, 0x041,
    0x01d, 0x028, 0x01e, 0x028, 0x01b, 0x021, 0x02a, 0x010,
    0x016, 0x014, 0x025, 0x03d, 0x038, 0x04f, 0x049, 0x040,
    0x02b, 0x04c, 0x038, 0x025, 0x01a, 0x01f, 0x019, 0x00e,
    0x023, 0x010, 0x03c, 0x039, 0x061, 0x04b, 0x072, 0x05b,
    0x036, 0x049, 0x037, 0x029, 0x030, 0x035, 0x017, 0x018,
    0x03a, 0x01b, 0x032, 0x060, 0x04c, 0x046, 0x05d, 0x054,
    0x04d, 0x03a, 0x04f, 0x01d, 0x04a, 0x031, 0x029, 0x011,
    0x02f, 0x02d, 0x04e, 0x04a, 0x073, 0x05e, 0x05a, 0x04f,
    0x045, 0x053, 0x047, 0x032, 0x03b, 0x026, 0x024, 0x00f,
    0x048, 0x022, 0x038, 0x05f, 0x05c, 0x055, 0x05b, 0x05a,
    0x056, 0x049, 0x04d, 0x041, 0x033, 0x02c, 0x02b, 0x02a,
    0x02b, 0x014, 0x01e, 0x02c, 0x037, 0x04e, 0x048, 0x057,
    0x04e, 0x03d, 0x02e, 0x036, 0x025, 0x01e, 0x014, 0x010,
    0x035, 0x019, 0x029, 0x025, 0x02c, 0x03b, 0x036, 0x051,
    0x042, 0x04c, 0x039, 0x036, 0x025, 0x012, 0x027, 0x00b,
    0x023, 0x021, 0x01f, 0x039, 0x02a, 0x052, 0x048, 0x050,
    0x02f, 0x03a, 0x037, 0x015, 0x016, 0x01a, 0x026, 0x016,
    0x035, 0x019, 0x017, 0x026, 0x046, 0x03c, 0x033, 0x024,
    0x037, 0x01a, 0x022, 0x017, 0x01b, 0x00e, 0x009, 0x007,
    0x022, 0x020, 0x01c, 0x027, 0x031, 0x04b, 0x01e, 0x034,
    0x030, 0x028, 0x034, 0x01c, 0x012, 0x011, 0x009, 0x005,
    0x02d, 0x015, 0x022, 0x040, 0x038, 0x032, 0x031, 0x02d,
    0x01f, 0x013, 0x00c, 0x00f, 0x00a, 0x007, 0x006, 0x003,
    0x030, 0x017, 0x014, 0x027, 0x024, 0x023, 0x035, 0x015,
    0x010, 0x017, 0x00d, 0x00a, 0x006, 0x001, 0x004, 0x002,
    0x010, 0x00f, 0x011, 0x01b, 0x019, 0x014, 0x01d, 0x00b,
    0x011, 0x00c, 0x010, 0x008, 0x001, 0x001, 0x000, 0x001,
};

// Table 15: 16 x 16 values.
constexpr uint8_t hlen_15[256] = {
     3,  4,  5,  7,  7,  8,  9,  9,  9, 10, 10, 11, 11, 11, 12, 13,
     4,  3,  5,  6,  7,  7,  8,  8,  8,  9,  9, 10, 10, 10, 11, 11,
     5,  5,  5,  6,  7,  7,  8,  8,  8,  9,  9, 10, 10, 11, 11, 11,
     6,  6,  6,  7,  7,  8,  8,  9,  9,  9, 10, 10, 10, 11, 11, 11,
     7,  6,  7,  7,  8,  8,  9,  9,  9,  9, 10, 10, 10, 11, 11, 11,
     8,  7,  7,  8,  8,  8,  9,  9,  9,  9, 10, 10, 11, 11, 11, 12,
     9,  7,  8,  8,  8,  9,  9,  9,  9, 10, 10, 10, 11, 11, 12, 12,
     9,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10, 10, 11, 11, 11, 12,
     9,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10, 11, 11, 12, 12, 12,
     9,  8,  9,  9,  9,  9, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12,
    10,  9,  9,  9, 10, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 12,
    10,  9,  9,  9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 13,
    11, 10,  9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 13, 13,
    11, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13,
    12, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 12, 13,
    12, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13, 13, 13,
};
constexpr uint16_t hcod_15[256] = {
    0x007, 0x00c, 0x012, 0x035, 0x02f, 0x04c, 0x07c, 0x06c,
    0x059, 0x07b, 0x06c, 0x077, 0x06b, 0x051, 0x07a, 0x03f,
    0x00d, 0x005, 0x010, 0x01b, 0x02e, 0x024, 0x03d, 0x033,
    0x02a, 0x046, 0x034, 0x053, 0x041, 0x029, 0x03b, 0x024,
    0x013, 0x011, 0x00f, 0x018, 0x029, 0x022, 0x03b, 0x030,
    0x028, 0x040, 0x032, 0x04e, 0x03e, 0x050, 0x038, 0x021,
    0x01d, 0x01c, 0x019, 0x02b, 0x027, 0x03f, 0x037, 0x05d,
    0x04c, 0x03b, 0x05d, 0x048, 0x036, 0x04b, 0x032, 0x01d,
    0x034, 0x016, 0x02a, 0x028, 0x043, 0x039, 0x05f, 0x04f,
    0x048, 0x039, 0x059, 0x045, 0x031, 0x042, 0x02e, 0x01b,
    0x04d, 0x025, 0x023, 0x042, 0x03a, 0x034, 0x05b, 0x04a,
    0x03e, 0x030, 0x04f, 0x03f, 0x05a, 0x03e, 0x028, 0x026,
    0x07d, 0x020, 0x03c, 0x038, 0x032, 0x05c, 0x04e, 0x041,
    0x037, 0x057, 0x047, 0x033, 0x049, 0x033, 0x046, 0x01e,
    0x06d, 0x035, 0x031, 0x05e, 0x058, 0x04b, 0x042, 0x07a,
    0x05b, 0x049, 0x038, 0x02a, 0x040, 0x02c, 0x015, 0x019,
    0x05a, 0x02b, 0x029, 0x04d, 0x049, 0x03f, 0x038, 0x05c,
    0x04d, 0x042, 0x02f, 0x043, 0x030, 0x035, 0x024, 0x014,
    0x047, 0x022, 0x043, 0x03c, 0x03a, 0x031, 0x058, 0x04c,
    0x043, 0x06a, 0x047, 0x036, 0x026, 0x027, 0x017, 0x00f,
    0x06d, 0x035, 0x033, 0x02f, 0x05a, 0x052, 0x03a, 0x039,
    0x030, 0x048, 0x039, 0x029, 0x017, 0x01b, 0x03e, 0x009,
    0x056, 0x02a, 0x028, 0x025, 0x046, 0x040, 0x034, 0x02b,
    0x046, 0x037, 0x02a, 0x019, 0x01d, 0x012, 0x00b, 0x00b,
    0x076, 0x044, 0x01e, 0x037, 0x032, 0x02e, 0x04a, 0x041,
    0x031, 0x027, 0x018, 0x010, 0x016, 0x00d, 0x00e, 0x007,
    0x05b, 0x02c, 0x027, 0x026, 0x022, 0x03f, 0x034, 0x02d,
    0x01f, 0x034, 0x01c, 0x013, 0x00e, 0x008, 0x009, 0x003,
    0x07b, 0x03c, 0x03a, 0x035, 0x02f, 0x02b, 0x020, 0x016,
    0x025, 0x018, 0x011, 0x00c, 0x00f, 0x00a, 0x002, 0x001,
    0x047, 0x025, 0x022, 0x01e, 0x01c, 0x014, 0x011, 0x01a,
    0x015, 0x010, 0x00a, 0x006, 0x008, 0x006, 0x002, 0x000,
};

// Table 16: 16 x 16 values.
constexpr uint8_t hlen_16[256] = {
     1,  4,  6,  8,  9,  9, 10, 10, 11, 11, 11, 12, 12, 12, 13,  9,
     3,  4,  6,  7,  8,  9,  9,  9, 10, 10, 10, 11, 12, 11, 12,  8,
     6,  6,  7,  8,  9,  9, 10, 10, 11, 10, 11, 11, 11, 12, 12,  9,
     8,  7,  8,  9,  9, 10, 10, 10, 11, 11, 12, 12, 12, 13, 13, 10,
     9,  8,  9,  9, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13,  9,
     9,  8,  9,  9, 10, 11, 11, 12, 11, 12, 12, 13, 13, 13, 14, 10,
    10,  9,  9, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 14, 10,
    10,  9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 15, 15, 10,
    10, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 14, 14, 14, 10,
    11, 10, 10, 11, 11, 12, 12, 13, 13, 13, 13, 14, 13, 14, 13, 11,
    11, 11, 10, 11, 12, 12, 12, 12, 13, 14, 14, 14, 15, 15, 14, 10,
    12, 11, 11, 11, 12, 12, 13, 14, 14, 14, 14, 14, 14, 13, 14, 11,
    12, 12, 12, 12, 12, 13, 13, 13, 13, 15, 14, 14, 14, 14, 16, 11,
    14, 12, 12, 12, 13, 13, 14, 14, 14, 16, 15, 15, 15, 17, 15, 11,
    13, 13, 11, 12, 14, 14, 13, 14, 14, 15, 16, 15, 17, 15, 14, 11,
     9,  8,  8,  9,  9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11,  8,
};
// Tables 16 to 23 all point at this one pair of arrays, and the builder recognises them as equal
// by the hlen address. A copy of the array under another name would get lookup rows and a signed
// set of its own.
constexpr uint16_t hcod_16[256] = {
    0x001, 0x005, 0x00e, 0x02c, 0x04a, 0x03f, 0x06e, 0x05d,
    0x0ac, 0x095, 0x08a, 0x0f2, 0x0e1, 0x0c3, 0x178, 0x011,
    0x003, 0x004, 0x00c, 0x014, 0x023, 0x03e, 0x035, 0x02f,
    0x053, 0x04b, 0x044, 0x077, 0x0c9, 0x06b, 0x0cf, 0x009,
    0x00f, 0x00d, 0x017, 0x026, 0x043, 0x03a, 0x067, 0x05a,
    0x0a1, 0x048, 0x07f, 0x075, 0x06e, 0x0d1, 0x0ce, 0x010,
    0x02d, 0x015, 0x027, 0x045, 0x040, 0x072, 0x063, 0x057,
    0x09e, 0x08c, 0x0fc, 0x0d4, 0x0c7, 0x183, 0x16d, 0x01a,
    0x04b, 0x024, 0x044, 0x041, 0x073, 0x065, 0x0b3, 0x0a4,
    0x09b, 0x108, 0x0f6, 0x0e2, 0x18b, 0x17e, 0x16a, 0x009,
    0x042, 0x01e, 0x03b, 0x038, 0x066, 0x0b9, 0x0ad, 0x109,
    0x08e, 0x0fd, 0x0e8, 0x190, 0x184, 0x17a, 0x1bd, 0x010,
    0x06f, 0x036, 0x034, 0x064, 0x0b8, 0x0b2, 0x0a0, 0x085,
    0x101, 0x0f4, 0x0e4, 0x0d9, 0x181, 0x16e, 0x2cb, 0x00a,
    0x062, 0x030, 0x05b, 0x058, 0x0a5, 0x09d, 0x094, 0x105,
    0x0f8, 0x197, 0x18d, 0x174, 0x17c, 0x379, 0x374, 0x008,
    0x055, 0x054, 0x051, 0x09f, 0x09c, 0x08f, 0x104, 0x0f9,
    0x1ab, 0x191, 0x188, 0x17f, 0x2d7, 0x2c9, 0x2c4, 0x007,
    0x09a, 0x04c, 0x049, 0x08d, 0x083, 0x100, 0x0f5, 0x1aa,
    0x196, 0x18a, 0x180, 0x2df, 0x167, 0x2c6, 0x160, 0x00b,
    0x08b, 0x081, 0x043, 0x07d, 0x0f7, 0x0e9, 0x0e5, 0x0db,
    0x189, 0x2e7, 0x2e1, 0x2d0, 0x375, 0x372, 0x1b7, 0x004,
    0x0f3, 0x078, 0x076, 0x073, 0x0e3, 0x0df, 0x18c, 0x2ea,
    0x2e6, 0x2e0, 0x2d1, 0x2c8, 0x2c2, 0x0df, 0x1b4, 0x006,
    0x0ca, 0x0e0, 0x0de, 0x0da, 0x0d8, 0x185, 0x182, 0x17d,
    0x16c, 0x378, 0x1bb, 0x2c3, 0x1b8, 0x1b5, 0x6c0, 0x004,
    0x2eb, 0x0d3, 0x0d2, 0x0d0, 0x172, 0x17b, 0x2de, 0x2d3,
    0x2ca, 0x6c7, 0x373, 0x36d, 0x36c, 0xd83, 0x361, 0x002,
    0x179, 0x171, 0x066, 0x0bb, 0x2d6, 0x2d2, 0x166, 0x2c7,
    0x2c5, 0x362, 0x6c6, 0x367, 0xd82, 0x366, 0x1b2, 0x000,
    0x00c, 0x00a, 0x007, 0x00b, 0x00a, 0x011, 0x00b, 0x009,
    0x00d, 0x00c, 0x00a, 0x007, 0x005, 0x003, 0x001, 0x003,
};

// Table 24: 16 x 16 values.
constexpr uint8_t hlen_24[256] = {
     4,  4,  6,  7,  8,  9,  9, 10, 10, 11, 11, 11, 11, 11, 12,  9,
     4,  4,  5,  6,  7,  8,  8,  9,  9,  9, 10, 10, 10, 10, 10,  8,
     6,  5,  6,  7,  7,  8,  8,  9,  9,  9,  9, 10, 10, 10, 11,  7,
     7,  6,  7,  7,  8,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10,  7,
     8,  7,  7,  8,  8,  8,  8,  9,  9,  9, 10, 10, 10, 10, 11,  7,
     9,  7,  8,  8,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10, 10,  7,
     9,  8,  8,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10, 10, 11,  7,
    10,  8,  8,  8,  9,  9,  9,  9, 10, 10, 10, 10, 10, 11, 11,  8,
    10,  9,  9,  9,  9,  9,  9,  9,  9, 10, 10, 10, 10, 11, 11,  8,
    10,  9,  9,  9,  9,  9,  9, 10, 10, 10, 10, 10, 11, 11, 11,  8,
    11,  9,  9,  9,  9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11,  8,
    11, 10,  9,  9,  9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11,  8,
    11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11,  8,
    11, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11,  8,
    12, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11,  8,
     8,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  8,  8,  8,  8,  4,
};
// Tables 24 to 31 share these arrays. Pair (15,15) has a word of just four bits, 0011, as short as
// the 1111 of (0,0); the linbits of the selected table extend the value 15.
constexpr uint16_t hcod_24[256] = {
    0x00f, 0x00d, 0x02e, 0x050, 0x092, 0x106, 0x0f8, 0x1b2,
    0x1aa, 0x29d, 0x28d, 0x289, 0x26d, 0x205, 0x408, 0x058,
    0x00e, 0x00c, 0x015, 0x026, 0x047, 0x082, 0x07a, 0x0d8,
    0x0d1, 0x0c6, 0x147, 0x159, 0x13f, 0x129, 0x117, 0x02a,
    0x02f, 0x016, 0x029, 0x04a, 0x044, 0x080, 0x078, 0x0dd,
    0x0cf, 0x0c2, 0x0b6, 0x154, 0x13b, 0x127, 0x21d, 0x012,
    0x051, 0x027, 0x04b, 0x046, 0x086, 0x07d, 0x074, 0x0dc,
    0x0cc, 0x0be, 0x0b2, 0x145, 0x137, 0x125, 0x10f, 0x010,
    0x093, 0x048, 0x045, 0x087, 0x07f, 0x076, 0x070, 0x0d2,
    0x0c8, 0x0bc, 0x160, 0x143, 0x132, 0x11d, 0x21c, 0x00e,
    0x107, 0x042, 0x081, 0x07e, 0x077, 0x072, 0x0d6, 0x0ca,
    0x0c0, 0x0b4, 0x155, 0x13d, 0x12d, 0x119, 0x106, 0x00c,
    0x0f9, 0x07b, 0x079, 0x075, 0x071, 0x0d7, 0x0ce, 0x0c3,
    0x0b9, 0x15b, 0x14a, 0x134, 0x123, 0x110, 0x208, 0x00a,
    0x1b3, 0x073, 0x06f, 0x06d, 0x0d3, 0x0cb, 0x0c4, 0x0bb,
    0x161, 0x14c, 0x139, 0x12a, 0x11b, 0x213, 0x17d, 0x011,
    0x1ab, 0x0d4, 0x0d0, 0x0cd, 0x0c9, 0x0c1, 0x0ba, 0x0b1,
    0x0a9, 0x140, 0x12f, 0x11e, 0x10c, 0x202, 0x179, 0x010,
    0x14f, 0x0c7, 0x0c5, 0x0bf, 0x0bd, 0x0b5, 0x0ae, 0x14d,
    0x141, 0x131, 0x121, 0x113, 0x209, 0x17b, 0x173, 0x00b,
    0x29c, 0x0b8, 0x0b7, 0x0b3, 0x0af, 0x158, 0x14b, 0x13a,
    0x130, 0x122, 0x115, 0x212, 0x17f, 0x175, 0x16e, 0x00a,
    0x28c, 0x15a, 0x0ab, 0x0a8, 0x0a4, 0x13e, 0x135, 0x12b,
    0x11f, 0x114, 0x107, 0x201, 0x177, 0x170, 0x16a, 0x006,
    0x288, 0x142, 0x13c, 0x138, 0x133, 0x12e, 0x124, 0x11c,
    0x10d, 0x105, 0x200, 0x178, 0x172, 0x16c, 0x167, 0x004,
    0x26c, 0x12c, 0x128, 0x126, 0x120, 0x11a, 0x111, 0x10a,
    0x203, 0x17c, 0x176, 0x171, 0x16d, 0x169, 0x165, 0x002,
    0x409, 0x118, 0x116, 0x112, 0x10b, 0x108, 0x103, 0x17e,
    0x17a, 0x174, 0x16f, 0x16b, 0x168, 0x166, 0x164, 0x000,
    0x02b, 0x014, 0x013, 0x011, 0x00f, 0x00d, 0x00b, 0x009,
    0x007, 0x006, 0x004, 0x007, 0x005, 0x003, 0x001, 0x003,
};
}  // namespace
// clang-format on

constexpr PairCodeSource pair_code_source[PAIR_TABLE_COUNT] = {
    {nullptr, nullptr}, {hlen_1, hcod_1},   {hlen_2, hcod_2},   {hlen_3, hcod_3},
    {nullptr, nullptr}, {hlen_5, hcod_5},   {hlen_6, hcod_6},   {hlen_7, hcod_7},
    {hlen_8, hcod_8},   {hlen_9, hcod_9},   {hlen_10, hcod_10}, {hlen_11, hcod_11},
    {hlen_12, hcod_12}, {hlen_13, hcod_13}, {nullptr, nullptr}, {hlen_15, hcod_15},
    {hlen_16, hcod_16}, {hlen_16, hcod_16}, {hlen_16, hcod_16}, {hlen_16, hcod_16},
    {hlen_16, hcod_16}, {hlen_16, hcod_16}, {hlen_16, hcod_16}, {hlen_16, hcod_16},
    {hlen_24, hcod_24}, {hlen_24, hcod_24}, {hlen_24, hcod_24}, {hlen_24, hcod_24},
    {hlen_24, hcod_24}, {hlen_24, hcod_24}, {hlen_24, hcod_24}, {hlen_24, hcod_24},
};

// The first condition also protects fill_fast_level, whose local array is sized by
// PAIR_FAST_ROOT_BITS but serves the sublevels too. With at most 7, the width occupies bits 12 to
// 14 of a link and leaves bit 15 free as the link mark.
static_assert(PAIR_FAST_SUB_BITS <= PAIR_FAST_ROOT_BITS && PAIR_FAST_SUB_BITS <= 7,
              "a link holds the next level's width in 3 bits");

namespace {

// A compile-time failure: the rows are sized for the constant code tables,
// so running out of room stops the build (this is never called in a
// constant evaluation that succeeds).
void table_overflow() { std::abort(); }

// Ascending insertion sort; rows hold at most 256 entries.
constexpr void sort_row(uint32_t* row, int n) {
  // The prefix row[0..i) is sorted at the start of each pass. With n of 0 or 1 nothing runs; with
  // 256 entries there are at most 256 * 255 / 2 = 32640 shifts, all done during constant
  // evaluation.
  for (int i = 1; i < n; ++i) {
    uint32_t v = row[i];
    int j = i;
    // Testing j > 0 first keeps row[j - 1] inside the array when the value moves to the very
    // front.
    for (; j > 0 && row[j - 1] > v; --j) row[j] = row[j - 1];
    row[j] = v;
  }
}

// Fills the lookup forms of a SpectrumCodeTables from the source arrays. Lookup rows of all pair
// tables lie one after another in pair_fast_table, and pair_fast_used is the cursor to the next
// free slot. Each row is claimed before anything deeper is built, so rows never overlap.
class TableBuilder {
 public:
  // The referenced struct must be zero-filled: the builder takes pair_fast_used as its starting
  // cursor and leaves unwritten slots as they are. It must also outlive the builder, which keeps
  // only the reference.
  constexpr explicit TableBuilder(SpectrumCodeTables& t) : t_(t) {}

  // Runs once per struct; a second run would claim further rows behind the first ones. Pair tables
  // are taken in ascending order because a table may copy the row position of its predecessor. The
  // count1 part that follows depends on none of that.
  constexpr void build() {
    for (int t = 0; t < PAIR_TABLE_COUNT; ++t) {
      const PairCodeSource& src = pair_code_source[t];
      // Tables 0, 4 and 14 have no code words. Skipping them leaves their entries zero and avoids
      // a division by their ylen of 0 below.
      if (src.hlen == nullptr) continue;
      const int ylen = pair_table_dims[t][1];
      const int count = pair_table_dims[t][0] * ylen;
      int max_len = 0;
      for (int i = 0; i < count; ++i) {
        const int x = i / ylen, y = i % ylen;
        t_.pair_code_length[t][i] = src.hlen[i];
        t_.pair_code_bits[t][i] = src.hcod[i];
        // The 1 placed in front of the code keeps its leading zeros significant, so the words 1,
        // 01 and 001 become 3, 5 and 9. In table 1, pair (1,0) with word 01 gives (4 + 1) << 8 |
        // 0x10 = 0x510. A 19-bit word needs 20 + 8 = 28 bits, which still fits in uint32_t.
        t_.pair_decode_table[t][i] = ((1u << src.hlen[i]) + src.hcod[i]) << 8 | x << 4 | y;
        if (src.hlen[i] > max_len) max_len = src.hlen[i];
      }
      // Because of the leading 1, ascending order means shorter words first, then by code value:
      // table 1 becomes 0x300, 0x510, 0x811, 0x901. No real entry is zero, so the terminator is
      // unambiguous; sorting one slot more would move it to the front.
      sort_row(t_.pair_decode_table[t], count);  // slot `count` stays the zero terminator

      // Tables 17-23 and 25-31 differ from 16 and 24 only in linbits and
      // share their lookup rows.
      if (t > 0 && pair_code_source[t - 1].hlen == src.hlen) {
        // Copying from t - 1 chains along the run, so 18 gets the row of 16 through 17, and tables
        // that share arrays must stay adjacent. Sharing is correct because fill_fast_level asks
        // only whether linbits is zero, and it is nonzero for every table from 16 to 31.
        t_.pair_fast_root[t] = t_.pair_fast_root[t - 1];
        t_.pair_fast_root_bits[t] = t_.pair_fast_root_bits[t - 1];
        continue;
      }
      // A table whose longest word is shorter than the root width gets a row of just that size, so
      // the lookup must use pair_fast_root_bits[t], not the constant, to know how many bits index
      // the row.
      const int width = max_len < PAIR_FAST_ROOT_BITS ? max_len : PAIR_FAST_ROOT_BITS;
      // The cursor is read before reserve_fast_rows moves it; afterwards it would point behind
      // this table's row.
      t_.pair_fast_root[t] = static_cast<uint16_t>(t_.pair_fast_used);
      t_.pair_fast_root_bits[t] = static_cast<uint8_t>(width);
      // The root row is claimed before it is filled, since filling may claim rows for longer
      // words, which would otherwise land on top of it.
      reserve_fast_rows(width);
      // With an empty prefix and plen 0, code >> len is 0 for every code word, so the root level
      // considers them all.
      fill_fast_level(t, t_.pair_fast_root[t], 0, 0, 0, width);
    }

    for (int table = 0; table < 2; ++table) {
      for (int pattern = 0; pattern < 16; ++pattern) {
        // The number of nonzero values equals the number of sign bits that follow the code word.
        // For pattern 0 it is 0, and the loop over signs still runs once.
        const int nonzero = (pattern & 1) + (pattern >> 1 & 1) + (pattern >> 2 & 1) + (pattern >> 3 & 1);
        // Every sign combination of the pattern's nonzero values.
        for (int signs = 0; signs < (1 << nonzero); ++signs) {
          uint32_t index = 0;
          int s = nonzero;
          for (int k = 3; k >= 0; --k) {  // v, w, x, y
            uint32_t field = 0;
            // The highest sign bit belongs to the first nonzero value in the order v, w, x, y.
            // Each value becomes a two-bit two's complement field: 1 for +1, 3 for -1 and 0 for
            // zero.
            if (pattern >> k & 1) field = (signs >> --s & 1) ? 3 : 1;
            // The field of v lands in bits 6-7 and that of y in bits 0-1. Pattern 0101 with signs
            // 10 means w = -1 and y = +1, giving 3 << 4 | 1 = 0x31.
            index |= field << (2 * k);
          }
          // Including signs, a word has at most 6 + 4 = 10 bits (pattern 1111 of table 0). The
          // packing below and the shifts by 10 - len both depend on that limit.
          const int len = count1_source_hlen[table][pattern] + nonzero;
          const uint32_t bits = static_cast<uint32_t>(count1_source_hcod[table][pattern]) << nonzero | signs;
          // This is the encoding direction: values to word, with the length above the ten code
          // bits. Index 0x31 of table 0 has length 6 + 2 = 8 and bits 5 << 2 | 2 = 22, so the
          // entry is 8 << 10 | 22 = 0x2016.
          t_.count1_code_table[table][index] = static_cast<uint16_t>(len << 10 | bits);
          // This is the decoding direction, indexed by the next ten stream bits. A shorter word
          // owns every index that starts with it: the eight-bit word 22 fills 88 to 91 with 8 << 8
          // | 0x31 = 0x831. Both code tables are complete, so all 1024 indices get an entry.
          const uint32_t first = bits << (10 - len);
          for (uint32_t k = 0; k < (1u << (10 - len)); ++k)
            t_.count1_fast_table[table][first + k] = static_cast<uint16_t>(len << 8 | index);
        }
      }
    }
  }

 private:
  // Claims a row of 1 << width slots at the cursor. The capacity is tested before the cursor
  // moves, so it never passes PAIR_FAST_CAPACITY. The start of the row is not returned; callers
  // read pair_fast_used beforehand.
  constexpr void reserve_fast_rows(int width) {
    if (t_.pair_fast_used + (1 << width) > PAIR_FAST_CAPACITY) table_overflow();
    t_.pair_fast_used += 1 << width;
  }

  // Fills one level of a table's lookup rows. The level resolves the
  // `width` stream bits that follow `prefix` (plen bits already consumed by
  // the levels above); its row starts at pair_fast_table[root + offset]. A
  // code word that ends inside the level fills every index that begins with
  // its remaining bits; an index that is only the start of longer code words
  // becomes a link to a row of its own, as wide as the longest of those
  // words still needs (capped at PAIR_FAST_SUB_BITS, so very long words take
  // several levels).
  constexpr void fill_fast_level(int t, int root, int offset, uint32_t prefix, int plen, int width) {
    const PairCodeSource& src = pair_code_source[t];
    const int ylen = pair_table_dims[t][1];
    const int count = pair_table_dims[t][0] * ylen;
    const int linbits = pair_table_dims[t][2];
    // Offsets are relative to the table's root, which lets a link store a small number instead of
    // a position in the whole array.
    uint16_t* row = t_.pair_fast_table + root + offset;
    // Only the first 1 << width elements are used. The array is local, so each recursion level
    // keeps its own record while deeper ones run.
    uint8_t longer[1 << PAIR_FAST_ROOT_BITS] = {};  // per index: bits still needed

    for (int i = 0; i < count; ++i) {
      const int len = src.hlen[i];
      const uint32_t code = src.hcod[i];
      // Passes over words that ended at a level above and words that take another branch. The
      // length test must come first: with len < plen the shift count would be negative.
      if (len <= plen || (code >> (len - plen)) != prefix) continue;
      // The number of bits this level and those below must still resolve, at least 1 here. A leaf
      // stores this count, not the full length of the word, since the levels above have already
      // consumed plen bits.
      const int rest = len - plen;
      if (rest <= width) {
        const int x = i / ylen, y = i % ylen;
        // Drops the prefix bits and aligns the remainder to the top of the index. In table 1 with
        // a three-bit row, the word 01 of pair (1,0) gives first = 1 << 1 = 2 and fills indices 2
        // and 3.
        const uint32_t first = (code & ((1u << rest) - 1)) << (width - rest);
        const uint16_t leaf = static_cast<uint16_t>(rest << 8 | x << 4 | y);
        // When no linbits follow and the sign bits of the nonzero values fit
        // in the bits after the code word, the entry carries them too.
        const bool no_linbits = linbits == 0 || (x < 15 && y < 15);
        // A zero value has no sign bit in the stream, so a pair is followed by 0, 1 or 2 of them,
        // that of x first.
        const int signs = (x != 0) + (y != 0);
        const int spare = width - rest;
        for (uint32_t k = 0; k < (1u << spare); ++k) {
          uint16_t e = leaf;
          // In a table with linbits, a pair containing 15 keeps the plain leaf because the linbits
          // stand between the code word and a sign. A pair without nonzero values passes with
          // signs 0, so its entry is marked as complete as well.
          if (no_linbits && signs <= spare) {
            const uint32_t sign_bits = k >> (spare - signs);  // the bits right after the code
            // The shift is evaluated only for nonzero x, where signs is at least 1. For the pair
            // (0,0) a shift by signs - 1 would be a shift by -1.
            const uint32_t sx = x != 0 ? sign_bits >> (signs - 1) & 1 : 0;
            const uint32_t sy = y != 0 ? sign_bits & 1 : 0;
            // Bit 14 marks an entry with signs included, bits 13 and 12 are set for negative x and
            // y, and bits 8-11 count code and sign bits together. In the example of word 01 in a
            // three-bit row, index 2 holds 0x4310 for (1,0) and index 3 holds 0x6310 for (-1,0).
            e = static_cast<uint16_t>(0x4000 | sx << 13 | sy << 12 | (rest + signs) << 8 | x << 4 | y);
          }
          // No slot is written twice within a level, because no code word is the beginning of
          // another.
          row[first + k] = e;
        }
      } else {
        // The next `width` bits of a word that does not end here; the mask removes the prefix bits
        // above them.
        const uint32_t index = (code >> (rest - width)) & ((1u << width) - 1);
        // Several long words can share this index, so the largest remainder is kept; it decides
        // how wide the linked row has to be.
        if (rest - width > longer[index]) longer[index] = static_cast<uint8_t>(rest - width);
      }
    }
    // This needs a pass of its own: a row's width is known only after all code words have been
    // seen.
    for (uint32_t index = 0; index < (1u << width); ++index) {
      // Zero means that no longer word starts with this index, so whatever the first pass stored
      // in the row stays.
      if (longer[index] == 0) continue;
      const int sub = longer[index] < PAIR_FAST_SUB_BITS ? longer[index] : PAIR_FAST_SUB_BITS;
      // Must be read before reserve_fast_rows below, as that call moves the cursor behind the new
      // row.
      const int sub_offset = t_.pair_fast_used - root;
      if (sub_offset + (1 << sub) > 0x1000) table_overflow();  // 12-bit link offset
      reserve_fast_rows(sub);
      // Bit 15 tells a link from the leaves, which stay below 0x8000. A row of 3 index bits at
      // offset 0x100 is linked as 0x8000 | 0x3000 | 0x100 = 0xB100.
      row[index] = static_cast<uint16_t>(0x8000 | sub << 12 | sub_offset);
      // The index joins the prefix, so the new level sees just the words that begin with both.
      // They are all longer than plen + width, so every level consumes bits and the recursion
      // ends.
      fill_fast_level(t, root, sub_offset, prefix << width | index, plen + width, sub);
    }
  }

  SpectrumCodeTables& t_;
};

// Works in two stages: the builder fills the per-table codes and decoding rows, then the loops
// here derive the packed encoder words from them. The second stage reads pair_code_bits and
// pair_code_length, so it cannot come first.
constexpr SpectrumCodeTables build_spectrum_code_tables() {
  // The braces zero the whole struct, which the builder's cursor, the terminators of the decode
  // rows and the tables without code words all depend on.
  SpectrumCodeTables t{};
  TableBuilder(t).build();
  for (int k = 0; k < PAIR_TABLE_COUNT; ++k) {
    const int ylen = pair_table_dims[k][1];
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 16; ++y) {
        // The source index uses the table's own ylen, the target a fixed 16 columns. Entries
        // outside a small table's dimensions are not meaningful: in table 1, (0,2) gives index 2,
        // the code of (1,0). Readers must keep both values within the table.
        const int i = x * ylen + y;
        // Five bits hold any length up to 31, and the longest here is 19. Pair (1,0) of table 1
        // becomes 1 << 5 | 2 = 0x22.
        t.pair_code_word[k][x * 16 + y] = t.pair_code_bits[k][i] << 5 | t.pair_code_length[k][i];
      }
  }
  int sets = 0;
  for (int k = 0; k < PAIR_TABLE_COUNT; ++k) {
    // Looks for the first earlier table with the same code arrays and row width. Tables 4 and 14
    // match table 0, since all three have a null source and ylen 0.
    int same = -1;
    for (int j = 0; j < k && same < 0; ++j)
      if (pair_code_source[j].hlen == pair_code_source[k].hlen && pair_table_dims[j][1] == pair_table_dims[k][1])
        same = j;
    if (same >= 0) {
      // Linbits play no part in the comparison, so 17 to 23 use the set of 16, and 25 to 31 that
      // of 24.
      t.pair_signed_set[k] = t.pair_signed_set[same];
      continue;
    }
    // Checked before the set is written. The current tables need 16 sets, so a new code table with
    // arrays of its own needs room for one more.
    if (sets == PAIR_SIGNED_SETS) table_overflow();
    t.pair_signed_set[k] = static_cast<uint8_t>(sets);
    for (int x = -15; x <= 15; ++x)
      for (int y = -15; y <= 15; ++y) {
        // Looks up the word by magnitudes, since the code word itself does not depend on the
        // signs.
        const uint32_t e = t.pair_code_word[k][(x < 0 ? -x : x) << 4 | (y < 0 ? -y : y)];
        uint32_t word = e >> 5;
        uint32_t n = e & 31;
        // Signs are appended below the code bits, x before y, and zeros append nothing. At most 19
        // + 2 = 21 bits result, so the length still fits its five bits. For a magnitude of 15 in a
        // table with linbits the word contains no linbits, so it is complete only for smaller
        // values.
        if (x != 0) word = word << 1 | (x < 0), ++n;
        if (y != 0) word = word << 1 | (y < 0), ++n;
        // The low five bits of each value form the index, so -1 becomes 31. In table 1, (-1,0)
        // extends the word 01 to 011 and stores 3 << 5 | 3 = 0x63 at index 31 << 5 = 992.
        t.pair_signed_word[sets][(x & 31) << 5 | (y & 31)] = word << 5 | n;
      }
    // Advances only after a new set is filled, so set numbers run without gaps in order of first
    // appearance: table 5 gets set 4, because table 4 reused set 0.
    ++sets;
  }
  return t;
}

}  // namespace

// Built by the compiler: the tables are read-only data of the program, with
// no start-up work and no page written.
constinit const SpectrumCodeTables spectrum_code_tables = build_spectrum_code_tables();
