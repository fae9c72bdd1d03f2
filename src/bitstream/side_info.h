// SPDX-License-Identifier: BSD-3-Clause
// side_info.h - the side information of one frame, read into the record or
// written from it by one routine whose direction is `s.direction`.
#pragma once

#include <cstdint>

#include "core/codec_state.h"
#include "format/frame_record.h"

enum : int32_t { SIDE_INFO_OK = 0, SIDE_INFO_REFUSED = 1 };

// Precondition: s.rec.header holds the frame's header and the bit position
// of the current direction (s.in_bitpos reading, s.out_bitpos writing) stands
// right after the header and CRC field.
// Moves the position by exactly side_info_bytes * 8 bits, also after a
// refusal. Refuses big_values > 288, region0_count + region1_count > 20
// without window switching, and table_select 4 or 14.
int32_t code_side_info(CodecState& s);

// The values a granule's side information leaves implicit: table_select[2]
// and the region counts with window switching, block_type and
// mixed_block_flag without.
void set_implied_fields(GranuleInfo& g, bool mpeg1);
