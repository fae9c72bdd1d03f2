// SPDX-License-Identifier: BSD-3-Clause
// record_check.cpp - bounds of every field the rebuild of a frame uses.
#include "transform/record_check.h"

#include <cstdint>

#include "format/frame_header.h"
#include "bitstream/scale_factors.h"
#include "bitstream/side_info.h"
#include "core/codec_state.h"

namespace {

inline bool fits(int32_t v, int width) { return static_cast<uint32_t>(v) < (1u << width); }

// Coded side-information fields of one granule and channel. Fields that the
// writer derives itself (table_select[2], the region counts and block type
// of window-switching granules) are not looked at.
Damage granule_fields_ok(const GranuleInfo& g, bool mpeg1, bool raw) {
  if (raw) {
    if (g.part2_3_length != 0) return DAMAGE_RAW_PART2_3;
    if (!fits(g.saved_part2_3_length, 12)) return DAMAGE_BAD_FIELD;
  } else if (!fits(g.part2_3_length, 12)) {
    return DAMAGE_BAD_FIELD;
  }
  if (!fits(g.big_values, 9) || g.big_values > 288) return DAMAGE_BAD_FIELD;
  if (!fits(g.global_gain, 8) || !fits(g.scalefac_compress, mpeg1 ? 4 : 9)) return DAMAGE_BAD_FIELD;
  if (!fits(g.window_switching_flag, 1)) return DAMAGE_BAD_FIELD;
  int coded_tables;
  if (g.window_switching_flag) {
    if (!fits(g.block_type, 2) || !fits(g.mixed_block_flag, 1)) return DAMAGE_BAD_FIELD;
    for (int w = 0; w < 3; ++w)
      if (!fits(g.subblock_gain[w], 3)) return DAMAGE_BAD_FIELD;
    coded_tables = 2;
  } else {
    if (!fits(g.region0_count, 4) || !fits(g.region1_count, 3)) return DAMAGE_BAD_FIELD;
    if (g.region0_count + g.region1_count > 20) return DAMAGE_BAD_FIELD;
    coded_tables = 3;
  }
  for (int i = 0; i < coded_tables; ++i) {
    const int32_t t = g.table_select[i];
    if (!fits(t, 5) || t == 4 || t == 14) return DAMAGE_BAD_FIELD;
  }
  if (mpeg1 && !fits(g.preflag, 1)) return DAMAGE_BAD_FIELD;
  return fits(g.scalefac_scale, 1) && fits(g.count1table_select, 1) ? DAMAGE_NONE
                                                                     : DAMAGE_BAD_FIELD;
}

}  // namespace

Damage record_acceptable(CodecState& s) {
  FrameRecord& r = s.rec;
  const uint32_t h = r.header;
  if (!header_acceptable(h)) return DAMAGE_BAD_HEADER;
  if (r.raw_main_data != 0 && r.raw_main_data != 1) return DAMAGE_BAD_FIELD;
  const bool raw = r.raw_main_data;
  const bool mpeg1 = header_is_mpeg1(h);
  const int nch = header_channels(h);
  const int ngr = mpeg1 ? 2 : 1;
  if (!fits(r.main_data_begin, mpeg1 ? 9 : 8)) return DAMAGE_BAD_FIELD;
  if (!fits(r.private_bits, mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2))) return DAMAGE_BAD_FIELD;
  if (mpeg1) {
    for (int ch = 0; ch < nch; ++ch)
      for (int b = 0; b < 4; ++b)
        if (!fits(r.scfsi[ch][b], 1)) return DAMAGE_BAD_FIELD;
  }
  int64_t total = 0;
  for (int gr = 0; gr < ngr; ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      if (const Damage d = granule_fields_ok(r.granule[gr][ch], mpeg1, raw); d != DAMAGE_NONE)
        return d;
      // The rebuild derives these itself; set them now so that the checks
      // below see what the rebuild will use.
      set_implied_fields(s.rec.granule[gr][ch], mpeg1);
      total += r.granule[gr][ch].part2_3_length;
    }
  }

  // Where the rebuild writes: leftover bits end at the main-data start (the
  // slot start for a raw frame) and reach up leftover_bits from there; the
  // part2_3 data runs down from the main-data start. Neither may touch bytes
  // already released to the audio stream.
  const int64_t slot = frame_bytes(h) - header_bytes(h) - side_info_bytes(h);
  const int64_t o = s.out_bitpos;
  const int64_t released = (static_cast<int64_t>(s.out_flush_index) + 1) * 8;
  const int64_t emdb = s.no_prev_frame_out ? 0 : r.main_data_begin;
  if (!raw) {
    // The first frame of a run uses no reservoir.
    if (s.run_first_frame && r.main_data_begin != 0) return DAMAGE_FIRST_RECORD_RESERVOIR;
    if ((slot + emdb) * 8 < total) return DAMAGE_PART2_3_OVERFLOW;
  }
  const int64_t main_start = raw ? o : o + 8 * emdb;
  if (main_start > released) return DAMAGE_RESERVOIR_RANGE;
  if (!s.run_first_frame && main_start + (r.leftover_bits > 0 ? r.leftover_bits : 0) > released)
    return DAMAGE_RESERVOIR_RANGE;
  if (raw) return DAMAGE_NONE;
  // Scale factors and spectral values: the main-data routines walk the
  // record in their checking direction.
  s.direction = DIR_CHECK;
  s.check_failed = 0;
  if (mpeg1) {
    mpeg1_main_data(s);
  } else {
    lsf_main_data(s);
  }
  return s.check_failed ? DAMAGE_BAD_MAIN_DATA : DAMAGE_NONE;
}

bool tail_acceptable(CodecState& s) {
  const int64_t top = static_cast<int64_t>(s.out_bitpos) + s.rec.leftover_bits;
  return top <= (static_cast<int64_t>(s.out_flush_index) + 1) * 8;
}
