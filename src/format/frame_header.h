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

// The fields, one accessor each, as the bits above lay them out.
constexpr uint32_t header_syncword(uint32_t h) { return h >> 21; }
// Bits 20-19: 00 MPEG-2.5, 10 MPEG-2, 11 MPEG-1.
constexpr int header_version_bits(uint32_t h) { return (h >> 19) & 3; }
constexpr int header_layer_bits(uint32_t h) { return (h >> 17) & 3; }
constexpr int header_protection_bit(uint32_t h) { return (h >> 16) & 1; }
constexpr int header_bitrate_index(uint32_t h) { return (h >> 12) & 15; }
constexpr int header_sampling_frequency(uint32_t h) { return (h >> 10) & 3; }
constexpr int header_padding_bit(uint32_t h) { return (h >> 9) & 1; }
constexpr int header_private_bit(uint32_t h) { return (h >> 8) & 1; }
constexpr int header_mode(uint32_t h) { return (h >> 6) & 3; }
constexpr int header_mode_extension(uint32_t h) { return (h >> 4) & 3; }
constexpr int header_copyright(uint32_t h) { return (h >> 3) & 1; }
constexpr int header_original(uint32_t h) { return (h >> 2) & 1; }
constexpr int header_emphasis(uint32_t h) { return h & 3; }

constexpr int MODE_JOINT_STEREO = 1;
constexpr int MODE_SINGLE_CHANNEL = 3;
constexpr int LAYER_III_BITS = 1;
constexpr uint32_t SYNCWORD = 0x7FF;

// Syncword, no reserved version 01, Layer III, bitrate_index 1..14,
// sampling_frequency 0..2. Nothing else is tested.
constexpr bool header_acceptable(uint32_t h) {
  if (header_syncword(h) != SYNCWORD) return false;
  if (header_version_bits(h) == 1) return false;
  if (header_layer_bits(h) != LAYER_III_BITS) return false;
  const int bitrate_index = header_bitrate_index(h);
  if (bitrate_index == 0 || bitrate_index == 15) return false;
  return header_sampling_frequency(h) != 3;
}

constexpr bool header_is_mpeg1(uint32_t h) { return (h >> 19) & 1; }
constexpr int header_channels(uint32_t h) { return header_mode(h) == MODE_SINGLE_CHANNEL ? 1 : 2; }
constexpr bool header_has_crc(uint32_t h) { return header_protection_bit(h) == 0; }
// 0 for MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5: the zero bits among bits 20-19.
constexpr int header_version_index(uint32_t h) {
  return 2 - static_cast<int>(((h >> 20) & 1) + ((h >> 19) & 1));
}
// Two headers that could be neighbouring frames of one stream: the same
// syncword bits, version, layer and sampling frequency.
constexpr bool headers_of_one_stream(uint32_t a, uint32_t b) {
  return header_syncword(a) == header_syncword(b) && header_version_bits(a) == header_version_bits(b) &&
         header_layer_bits(a) == header_layer_bits(b) && header_sampling_frequency(a) == header_sampling_frequency(b);
}
// Mid/side stereo: joint stereo with the middle/side bit (bit 5) of
// mode_extension.
constexpr bool header_ms_stereo(uint32_t h) {
  return header_mode(h) == MODE_JOINT_STEREO && (header_mode_extension(h) & 2);
}
// The intensity bit (bit 4) of mode_extension, read whatever the mode: the
// scale factors of an MPEG-2/2.5 frame's right channel follow it.
constexpr bool header_intensity_bit(uint32_t h) { return header_mode_extension(h) & 1; }

// Whole frame length in bytes, padding included.
int frame_bytes(uint32_t h);
// 17 or 32 (MPEG-1), 9 or 17 (MPEG-2/2.5) for one or two channels.
int side_info_bytes(uint32_t h);
// Header plus CRC field: 4 or 6.
constexpr int header_bytes(uint32_t h) { return header_has_crc(h) ? 6 : 4; }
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
