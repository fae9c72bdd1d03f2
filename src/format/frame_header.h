// SPDX-License-Identifier: BSD-3-Clause
// frame_header.h - which 32-bit words start an acceptable Layer III frame,
// the sizes derived from such a header, and the frame CRC-16.
//
// The header is one number whose bits 31-24 are the first stream byte:
//   31-21 syncword (all ones)      20 version bit (0 only for MPEG-2.5)
//   19 ID (1 = MPEG-1)             18-17 layer (01 = Layer III)
//   16 protection_bit (0 = CRC)    15-12 bitrate_index   11-10 sampling_frequency
//   9 padding_bit   8 private_bit  7-6 mode (3 = one channel)
//   5-4 mode_extension             3 copyright   2 original   1-0 emphasis
#pragma once

#include <cstdint>

// Syncword, no reserved version 01, Layer III, bitrate_index 1..14,
// sampling_frequency 0..2. Nothing else is tested.
inline bool header_acceptable(uint32_t h) {
  if ((h >> 21) != 0x7FF) return false;
  if (((h >> 19) & 3) == 1) return false;
  if (((h >> 17) & 3) != 1) return false;
  uint32_t bitrate_index = (h >> 12) & 15;
  if (bitrate_index == 0 || bitrate_index == 15) return false;
  return ((h >> 10) & 3) != 3;
}

inline bool header_is_mpeg1(uint32_t h) { return (h >> 19) & 1; }
inline int header_channels(uint32_t h) { return ((h >> 6) & 3) == 3 ? 1 : 2; }
inline bool header_has_crc(uint32_t h) { return ((h >> 16) & 1) == 0; }
// 0 for MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5: the zero bits among bits 20-19.
inline int header_version_index(uint32_t h) {
  return 2 - static_cast<int>(((h >> 20) & 1) + ((h >> 19) & 1));
}
inline int header_sampling_frequency(uint32_t h) { return (h >> 10) & 3; }

// Whole frame length in bytes, padding included.
int frame_bytes(uint32_t h);
// 17 or 32 (MPEG-1), 9 or 17 (MPEG-2/2.5) for one or two channels.
int side_info_bytes(uint32_t h);
// Header plus CRC field: 4 or 6.
inline int header_bytes(uint32_t h) { return header_has_crc(h) ? 6 : 4; }
// The frame slot: bytes after the side information. At least 1 for every
// acceptable header.
inline int main_data_bytes(uint32_t h) {
  return frame_bytes(h) - header_bytes(h) - side_info_bytes(h);
}

// The frame CRC-16 (polynomial 0x8005, initial 0xFFFF, most significant bit
// first, no final inversion): header bytes 2 and 3 (bits 15-0 of the header
// number), then the `n` side-information bytes in stream order.
uint16_t crc16_frame(uint32_t header, const uint8_t* side_info, int n);

// The same with the side information laid out in descending addresses, as
// in the reversed bit buffers: first byte at `side_info_first`, the next at
// side_info_first - 1, and so on.
uint16_t crc16_frame_reversed(uint32_t header, const uint8_t* side_info_first, int n);
