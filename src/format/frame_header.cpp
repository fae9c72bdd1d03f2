// SPDX-License-Identifier: BSD-3-Clause
// frame_header.cpp - frame sizes and the frame CRC.
#include "format/frame_header.h"

#include <array>

namespace {

// Layer III bit rates in kbit/s by ID and bitrate_index: row 0 is shared
// by MPEG-2 and MPEG-2.5, row 1 is MPEG-1.
constexpr uint16_t BITRATE_KBPS[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
constexpr uint32_t SAMPLE_RATE[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};
// Indexed by ID + 2 * (two channels).
constexpr uint8_t SIDE_INFO_BYTES[4] = {9, 17, 17, 32};

constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint16_t crc = static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    t[b] = crc;
  }
  return t;
}
constexpr std::array<uint16_t, 256> CRC_TABLE = make_crc_table();

inline uint16_t crc_step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ CRC_TABLE[(crc >> 8) ^ byte]);
}

// The CRC state after header bytes 2 and 3, which every frame CRC covers first.
inline uint16_t crc_after_header(uint32_t header) {
  return crc_step(crc_step(0xFFFF, static_cast<uint8_t>(header >> 8)), static_cast<uint8_t>(header));
}

}  // namespace

int frame_bytes(uint32_t h) {
  const bool mpeg1 = header_is_mpeg1(h);
  uint32_t bitrate = BITRATE_KBPS[mpeg1][header_bitrate_index(h)] * 1000u;
  uint32_t rate = SAMPLE_RATE[header_version_index(h)][header_sampling_frequency(h)];
  uint32_t per_frame = mpeg1 ? 144u : 72u;
  return static_cast<int>(bitrate * per_frame / rate + header_padding_bit(h));
}

int side_info_bytes(uint32_t h) {
  return SIDE_INFO_BYTES[header_is_mpeg1(h) + 2 * (header_channels(h) == 2)];
}

uint16_t crc16_frame(uint32_t header, const uint8_t* side_info, int n) {
  uint16_t crc = crc_after_header(header);
  for (int i = 0; i < n; ++i) crc = crc_step(crc, side_info[i]);
  return crc;
}

uint16_t crc16_frame_reversed(uint32_t header, const uint8_t* side_info_first, int n) {
  uint16_t crc = crc_after_header(header);
  for (int i = 0; i < n; ++i) crc = crc_step(crc, side_info_first[-i]);
  return crc;
}
