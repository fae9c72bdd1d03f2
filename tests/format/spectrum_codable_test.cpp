// SPDX-License-Identifier: BSD-3-Clause
// Which spectral values the tables of a granule can code, for values in a
// record and in a plain array alike.
#include <gtest/gtest.h>

#include <cstring>

#include "format/spectrum_codable.h"

namespace {

constexpr uint32_t MPEG1_44K = 0xFFFB9064;    // long-band row 0
constexpr uint32_t MPEG25_8K = 0xFFE39864;    // long-band row 8

// Regions at 44.1 kHz: [0, 36) table 1 (|v| <= 1), [36, 74) table 15
// (|v| <= 15), [74, 200) table 24 (linbits 4: |v| <= 30); count1 from 200.
GranuleInfo base_granule() {
  GranuleInfo gi{};
  gi.big_values = 100;
  gi.region0_count = 7;
  gi.region1_count = 3;
  gi.table_select[0] = 1;
  gi.table_select[1] = 15;
  gi.table_select[2] = 24;
  return gi;
}

}  // namespace

TEST(SpectrumCodable, Table) {
  struct Case {
    const char* what;
    int index, value;       // index -1: all values zero
    int field, field_value;  // field: 0 none, 1 big_values, 2..4 table_select[0..2]
    uint32_t header;
    bool codable;
  };
  const Case cases[] = {
      {"all zero", -1, 0, 0, 0, MPEG1_44K, true},
      {"table 1 holds 1", 35, -1, 0, 0, MPEG1_44K, true},
      {"table 1 refuses 2", 35, 2, 0, 0, MPEG1_44K, false},
      {"table 1 refuses -2", 0, -2, 0, 0, MPEG1_44K, false},
      {"table 15 holds 15", 36, 15, 0, 0, MPEG1_44K, true},
      {"table 15 refuses 16", 73, -16, 0, 0, MPEG1_44K, false},
      {"table 24 holds 15 + 15", 199, -30, 0, 0, MPEG1_44K, true},
      {"table 24 refuses 31", 74, 31, 0, 0, MPEG1_44K, false},
      {"count1 holds -1", 575, -1, 0, 0, MPEG1_44K, true},
      {"count1 refuses 2", 200, 2, 0, 0, MPEG1_44K, false},
      {"table 0 holds only zeros", 3, 1, 2, 0, MPEG1_44K, false},
      {"table 4 has no code words", 40, 1, 3, 4, MPEG1_44K, false},
      {"table 0 with zeros", -1, 0, 2, 0, MPEG1_44K, true},
      {"big_values 289", -1, 0, 1, 289, MPEG1_44K, false},
      {"big_values -1", -1, 0, 1, -1, MPEG1_44K, false},
      {"table 32", -1, 0, 4, 32, MPEG1_44K, false},
      {"table -1", -1, 0, 3, -1, MPEG1_44K, false},
      // big_values 18: regions 1 and 2 are empty, so their tables do not count.
      {"empty region, table 99", -1, 0, 1, 18, MPEG1_44K, true},
      // At 8 kHz region 0 reaches bound 8 (108): value 40 falls to table 1.
      {"band layout of the header", 40, 15, 0, 0, MPEG25_8K, false},
      {"same value at 44.1 kHz", 40, 15, 0, 0, MPEG1_44K, true},
      // The widest range (table 31, linbits 13: |v| <= 8206) and the ends of
      // the 16-bit values, where a range test in 16-bit arithmetic wraps.
      {"table 31 holds 8206", 74, 8206, 4, 31, MPEG1_44K, true},
      {"table 31 holds -8206", 199, -8206, 4, 31, MPEG1_44K, true},
      {"table 31 refuses 8207", 74, 8207, 4, 31, MPEG1_44K, false},
      {"table 31 refuses -8207", 199, -8207, 4, 31, MPEG1_44K, false},
      {"table 31 refuses -32768", 120, -32768, 4, 31, MPEG1_44K, false},
      {"table 31 refuses 32767", 120, 32767, 4, 31, MPEG1_44K, false},
      {"table 1 refuses -32768", 0, -32768, 0, 0, MPEG1_44K, false},
      {"table 1 refuses 32767", 35, 32767, 0, 0, MPEG1_44K, false},
      {"count1 refuses -32768", 575, -32768, 0, 0, MPEG1_44K, false},
      {"count1 refuses 32767", 201, 32767, 0, 0, MPEG1_44K, false},
  };
  for (const Case& c : cases) {
    GranuleInfo gi = base_granule();
    if (c.field == 1) gi.big_values = c.field_value;
    if (c.field >= 2) gi.table_select[c.field - 2] = c.field_value;
    if (c.field == 1 && c.field_value == 18) gi.table_select[1] = gi.table_select[2] = 99;
    SpectrumBlock block{};
    if (c.index >= 0) block.v[c.index] = static_cast<int16_t>(c.value);
    int16_t plain[576];
    std::memcpy(plain, &block, sizeof plain);
    EXPECT_EQ(spectrum_codable(block, gi, c.header), c.codable) << c.what;
    EXPECT_EQ(spectrum_codable(plain, gi, c.header), c.codable) << c.what << " (array)";
  }
}
