// SPDX-License-Identifier: BSD-3-Clause
// frame_record.h - the parsed form of one Layer III frame.
//
// The record body below (everything after `leftover_bits`) is, byte for
// byte, the body of a frame record in the frame stream: all fields are
// little-endian and sit at fixed body offsets, stale values included. The
// structs are packed so that the in-memory layout is the serialized layout;
// the offsets are pinned by the static_asserts at the end of this file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the record area is the little-endian serialized layout");

// One granule and channel of side information: twenty int32 fields.
struct __attribute__((packed)) GranuleInfo {
  int32_t reserved;               // never written; stays 0
  int32_t saved_part2_3_length;   // raw frames: the coded part2_3_length
  int32_t part2_3_length;         // 12 bits; 0 in a raw frame
  int32_t big_values;             // 9 bits
  int32_t global_gain;            // 8 bits
  int32_t scalefac_compress;      // 4 bits (MPEG-1) or 9 bits (MPEG-2/2.5)
  int32_t window_switching_flag;  // 1 bit
  int32_t block_type;             // 2 bits, or 0 without window switching
  int32_t mixed_block_flag;       // 1 bit, or 0 without window switching
  int32_t table_select[3];        // 5 bits each; [2] is 0 with window switching
  int32_t subblock_gain[3];       // 3 bits each, window switching only
  int32_t region0_count;          // 4 bits, or implied
  int32_t region1_count;          // 3 bits, or implied
  int32_t preflag;                // MPEG-1: coded; MPEG-2/2.5: from the table
  int32_t scalefac_scale;         // 1 bit
  int32_t count1table_select;     // 1 bit
};

// 78 scale-factor entries of one granule and channel.
struct __attribute__((packed)) ScalefacBlock {
  uint16_t v[78];
};

// 576 quantized spectral values of one granule and channel.
struct __attribute__((packed)) SpectrumBlock {
  int16_t v[576];
};

constexpr int FRAME_BODY_BYTES = 5610;
// leftover_bits, in front of the body.
constexpr int RECORD_HEAD_BYTES = 4;
constexpr int LEFTOVER_CAPACITY = 4096;

struct __attribute__((packed)) FrameRecord {
  int32_t leftover_bits;  // -1: no leftover bits; travels as the varint V-1
  // ---- body: body offset 0 is the next byte ----
  uint32_t header;        // first stream byte in bits 31-24
  uint16_t crc;           // first stream byte in bits 15-8
  int32_t main_data_begin;
  int32_t effective_main_data_begin;
  int32_t private_bits;
  int32_t scfsi[2][4];
  int32_t part2_3_total;
  int32_t raw_main_data;
  GranuleInfo granule[2][2];      // [granule][channel]
  ScalefacBlock scalefac[2][2];   // [granule][channel]
  SpectrumBlock spectrum[2][2];   // [granule][channel]
  uint8_t leftover[LEFTOVER_CAPACITY];
};

constexpr size_t body_offset(size_t member_offset) { return member_offset - RECORD_HEAD_BYTES; }

// The serialized body: the record's bytes after `leftover_bits`.
inline uint8_t* record_body(FrameRecord& r) { return reinterpret_cast<uint8_t*>(&r) + RECORD_HEAD_BYTES; }

static_assert(sizeof(GranuleInfo) == 80);
static_assert(sizeof(ScalefacBlock) == 156);
static_assert(sizeof(SpectrumBlock) == 1152);
static_assert(body_offset(offsetof(FrameRecord, header)) == 0);
static_assert(body_offset(offsetof(FrameRecord, crc)) == 4);
static_assert(body_offset(offsetof(FrameRecord, main_data_begin)) == 6);
static_assert(body_offset(offsetof(FrameRecord, effective_main_data_begin)) == 10);
static_assert(body_offset(offsetof(FrameRecord, private_bits)) == 14);
static_assert(body_offset(offsetof(FrameRecord, scfsi)) == 18);
static_assert(body_offset(offsetof(FrameRecord, part2_3_total)) == 50);
static_assert(body_offset(offsetof(FrameRecord, raw_main_data)) == 54);
static_assert(body_offset(offsetof(FrameRecord, granule)) == 58);
static_assert(body_offset(offsetof(FrameRecord, scalefac)) == 378);
static_assert(body_offset(offsetof(FrameRecord, spectrum)) == 1002);
static_assert(body_offset(offsetof(FrameRecord, leftover)) == FRAME_BODY_BYTES);
static_assert(offsetof(FrameRecord, header) == RECORD_HEAD_BYTES);
static_assert(sizeof(FrameRecord) == RECORD_HEAD_BYTES + FRAME_BODY_BYTES + LEFTOVER_CAPACITY);
static_assert(offsetof(GranuleInfo, part2_3_length) == 8);
static_assert(offsetof(GranuleInfo, table_select) == 36);
static_assert(offsetof(GranuleInfo, subblock_gain) == 48);
static_assert(offsetof(GranuleInfo, region0_count) == 60);
static_assert(offsetof(GranuleInfo, count1table_select) == 76);
