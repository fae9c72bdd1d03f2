// SPDX-License-Identifier: BSD-3-Clause
// side_info.cpp - Layer III side information, both directions, MPEG-1 and
// MPEG-2/2.5 layouts, with the values the bitstream leaves implicit.
#include "bitstream/side_info.h"

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"

// Moves a frame's side information between the record and the bitstream, field by field in stream
// order. Because code_bits returns either the bits read or the value it was given, one sequence of
// assignments serves reading and writing. Within each granule, set_implied_fields must run after
// the window-switching branch and before the table check.
void set_implied_fields(GranuleInfo& g, bool mpeg1) {
  if (g.window_switching_flag) {
    g.table_select[2] = 0;
    // Region 0 ends at long band 8 (short blocks of MPEG-2/2.5: band 6);
    // region1_count 22 takes region 1 to the end of the band table, so
    // region 2 is empty.
    g.region0_count = (!mpeg1 && g.block_type == 2) ? 5 : 7;
    g.region1_count = 22;
  } else {
    // These fields are not coded here, so a reused record could hold stale ones; a leftover
    // block_type of 2 would send mpeg1_main_data down its short-block path.
    g.block_type = 0;
    g.mixed_block_flag = 0;
  }
}

int32_t code_side_info(CodecState& s) {
  FrameRecord& r = s.rec;
  const uint32_t h = r.header;
  const bool mpeg1 = header_is_mpeg1(h);
  const int nch = header_channels(h);
  const bool reading = s.direction == DIR_READ;
  bool refused = false;

  r.main_data_begin = code_bits(s, mpeg1 ? 9 : 8, r.main_data_begin);
  const int32_t no_prev = reading ? s.no_prev_frame_in : s.no_prev_frame_out;
  r.effective_main_data_begin = no_prev ? 0 : r.main_data_begin;
  // The width pads the side information to whole bytes: MPEG-1 mono takes 9 + 5 + 4 + 2 * 59 = 136
  // bits, or 17 bytes.
  r.private_bits = code_bits(s, mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2), r.private_bits);
  if (mpeg1) {
    for (int ch = 0; ch < nch; ++ch)
      for (int b = 0; b < 4; ++b) r.scfsi[ch][b] = code_bits(s, 1, r.scfsi[ch][b]);
  }
  r.part2_3_total = 0;
  if (reading) r.raw_main_data = 0;

  for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      GranuleInfo& g = r.granule[gr][ch];
      if (reading) {
        g.part2_3_length = static_cast<int32_t>(read_bits(s, 12));
      } else {
        // A raw frame keeps its coded lengths aside and zeros in part2_3_length.
        write_bits(s, 12, static_cast<uint32_t>(r.raw_main_data ? g.saved_part2_3_length
                                                               : g.part2_3_length));
      }
      r.part2_3_total += g.part2_3_length;
      g.big_values = code_bits(s, 9, g.big_values);
      // 288 pairs fill the 576 values. A refusal is only noted, so the remaining fields are still
      // moved.
      if (g.big_values > 288) refused = true;
      g.global_gain = code_bits(s, 8, g.global_gain);
      g.scalefac_compress = code_bits(s, mpeg1 ? 4 : 9, g.scalefac_compress);
      g.window_switching_flag = code_bits(s, 1, g.window_switching_flag);
      // Both branches take 22 bits: 2 + 1 + 10 + 9 or 15 + 4 + 3.
      if (g.window_switching_flag) {
        g.block_type = code_bits(s, 2, g.block_type);
        g.mixed_block_flag = code_bits(s, 1, g.mixed_block_flag);
        g.table_select[0] = code_bits(s, 5, g.table_select[0]);
        g.table_select[1] = code_bits(s, 5, g.table_select[1]);
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = code_bits(s, 3, g.subblock_gain[w]);
      } else {
        for (int i = 0; i < 3; ++i) g.table_select[i] = code_bits(s, 5, g.table_select[i]);
        g.region0_count = code_bits(s, 4, g.region0_count);
        g.region1_count = code_bits(s, 3, g.region1_count);
        // Tested only in this branch, since the implied counts (7 + 22) would fail it.
        if (g.region0_count + g.region1_count > 20) refused = true;
      }
      set_implied_fields(g, mpeg1);
      for (int i = 0; i < 3; ++i)
        if (g.table_select[i] == 4 || g.table_select[i] == 14) refused = true;
      // For MPEG-2/2.5, lsf_main_data derives preflag from its scale-factor table entry.
      if (mpeg1) g.preflag = code_bits(s, 1, g.preflag);
      g.scalefac_scale = code_bits(s, 1, g.scalefac_scale);
      g.count1table_select = code_bits(s, 1, g.count1table_select);
    }
  }
  return refused ? SIDE_INFO_REFUSED : SIDE_INFO_OK;
}
