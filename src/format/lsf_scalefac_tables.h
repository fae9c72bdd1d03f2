// SPDX-License-Identifier: BSD-3-Clause
// lsf_scalefac_tables.h - the MPEG-2/2.5 scale-factor layouts by
// scalefac_compress, computed at compile time.
//
// Entry packing:
//   bits 0-2, 3-5, 6-8, 9-11: slen of parts 0..3
//   bits 12-14: nr_of_sfb table index (0-5)   bit 15: preflag
// lsf_sfc_table is indexed by scalefac_compress (9 bits); lsf_is_sfc_table,
// for the right channel of an intensity-stereo frame, by scalefac_compress / 2.
#pragma once

#include <array>
#include <cstdint>

namespace lsf_detail {

constexpr uint32_t lsf_entry(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t table,
                             uint32_t preflag) {
  return s0 | s1 << 3 | s2 << 6 | s3 << 9 | table << 12 | preflag << 15;
}

constexpr std::array<uint32_t, 512> make_sfc_table() {
  std::array<uint32_t, 512> t{};
  for (uint32_t c = 0; c < 512; ++c) {
    if (c < 400) {
      t[c] = lsf_entry((c >> 4) / 5, (c >> 4) % 5, (c & 15) >> 2, c & 3, 0, 0);
    } else if (c < 500) {
      const uint32_t d = c - 400;
      t[c] = lsf_entry((d >> 2) / 5, (d >> 2) % 5, d & 3, 0, 1, 0);
    } else {
      const uint32_t d = c - 500;
      t[c] = lsf_entry(d / 3, d % 3, 0, 0, 2, 1);
    }
  }
  return t;
}

constexpr std::array<uint32_t, 256> make_is_sfc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < 180) {
      t[i] = lsf_entry(i / 36, (i % 36) / 6, i % 6, 0, 3, 0);
    } else if (i < 244) {
      const uint32_t d = i - 180;
      t[i] = lsf_entry(d >> 4, (d >> 2) & 3, d & 3, 0, 4, 0);
    } else {
      const uint32_t d = i - 244;
      t[i] = lsf_entry(d / 3, d % 3, 0, 0, 5, 0);
    }
  }
  return t;
}

}  // namespace lsf_detail

inline constexpr std::array<uint32_t, 512> lsf_sfc_table = lsf_detail::make_sfc_table();
inline constexpr std::array<uint32_t, 256> lsf_is_sfc_table = lsf_detail::make_is_sfc_table();
