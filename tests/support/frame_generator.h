// SPDX-License-Identifier: BSD-3-Clause
// frame_generator.h - test-only generator of valid Layer III streams that use
// syntax common encoders never emit: every version and sample rate, CRC on
// and off, window switching with every block type (block_type 0 included),
// mixed blocks, scfsi reuse, every code table in every region, both count1
// tables, escape values up to 15 + 8191, and bit-reservoir chains with
// ancillary bits between the main data of consecutive frames.
//
// Each frame is drawn at random as a FrameRecord whose part2_3_length values
// are the exact bit counts of its scale factors and Huffman code words,
// counted here from the code-length tables. The project's own writers
// (code_side_info, mpeg1_main_data, lsf_main_data in the write direction)
// then produce the side information and main-data bits, which the generator
// places in the frame slots as the reservoir dictates.
#pragma once

#include <cstdint>
#include <vector>

#include "format/frame_record.h"
#include "support/test_support.h"

struct GeneratorOptions {
  int frames = 32;
  int version = -1;             // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5; -1: chosen by the seed
  int sampling_frequency = -1;  // 0-2; -1: chosen by the seed
  int channels = 0;             // 1 or 2; 0: chosen by the seed
  int crc = -1;                 // 0 never, 1 always, -1: frame by frame
  int bitrate_index = 0;        // 1-14; 0: frame by frame
  // Leave out what the standards forbid although the readers accept it:
  // window switching with block_type 0, mixed_block_flag outside short
  // blocks, scfsi in a channel that has short blocks, the reserved emphasis;
  // and mixed blocks in MPEG-2.5, whose implied region0_count decoders
  // disagree on.
  bool standard_only = false;
};

struct GeneratedStream {
  Bytes bytes;
  // One record per frame, holding what frame analysis must find: the
  // header, the side information as coded (with its implied values), the
  // scale factors and spectral values of every granule and channel the
  // frame has (absent ones zero), and the reservoir bits between the
  // previous frame's main data and this one's (`leftover_bits` -1 for the
  // first frame). Fields the frame does not code are zero.
  std::vector<FrameRecord> frames;
};

// The same seed and options always give the same stream. The writers work
// on a codec state of the generator's own.
GeneratedStream generate_stream(uint32_t seed, const GeneratorOptions& options = {});

// The frame records of a frame stream in order; markers and gaps skipped.
std::vector<FrameRecord> frame_records(const Bytes& frame_stream);
