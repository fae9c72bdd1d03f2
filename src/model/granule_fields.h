// SPDX-License-Identifier: BSD-3-Clause
// granule_fields.h - the side information of one granule and channel as the
// record model codes it: GranuleInfo's twenty int32 fields by position, so
// that one loop can code them all and each keep its own counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/frame_record.h"

namespace l3model {

enum GranuleField {
  G_RESERVED,
  G_SAVED_PART2_3_LENGTH,
  G_PART2_3_LENGTH,
  G_BIG_VALUES,
  G_GLOBAL_GAIN,
  G_SCALEFAC_COMPRESS,
  G_WINDOW_SWITCHING_FLAG,
  G_BLOCK_TYPE,
  G_MIXED_BLOCK_FLAG,
  G_TABLE_SELECT,  // three fields
  G_SUBBLOCK_GAIN = G_TABLE_SELECT + 3,  // three fields
  G_REGION0_COUNT = G_SUBBLOCK_GAIN + 3,
  G_REGION1_COUNT,
  G_PREFLAG,
  G_SCALEFAC_SCALE,
  G_COUNT1TABLE_SELECT,
  GRANULE_FIELDS
};

static_assert(sizeof(GranuleInfo) == GRANULE_FIELDS * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, part2_3_length) == G_PART2_3_LENGTH * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, big_values) == G_BIG_VALUES * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, table_select) == G_TABLE_SELECT * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, subblock_gain) == G_SUBBLOCK_GAIN * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, region0_count) == G_REGION0_COUNT * sizeof(int32_t));
static_assert(offsetof(GranuleInfo, count1table_select) == G_COUNT1TABLE_SELECT * sizeof(int32_t));

struct GranuleFields {
  int32_t v[GRANULE_FIELDS];

  explicit GranuleFields(const GranuleInfo& gi) { std::memcpy(v, &gi, sizeof v); }
  void store(GranuleInfo& gi) const { std::memcpy(&gi, v, sizeof v); }
  int32_t& operator[](int k) { return v[k]; }
  int32_t operator[](int k) const { return v[k]; }
};

}  // namespace l3model
