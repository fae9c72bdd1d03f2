// SPDX-License-Identifier: BSD-3-Clause
// image_record.h - the IMAGE chunks of a format version 3 model section.
//
// Each image is one record: a head of IMAGE_HEAD_BYTES, then (for a new
// image) its coded form, JPEG XL with JPEG reconstruction data; the record
// travels as IMAGE chunks of at most CHUNK_MAX bytes, the head at the start
// of the first. Head (LE):
//   uint64 place      literal-stream offset of the image's first byte: the
//                     section's literal stream up to there, images included
//   uint32 jpeg bytes the image's length in the literal stream
//   uint32 coded bytes the coded form's length (0 for a repeat)
//   uint32 same as    0: a new image; k: the same bytes as the section's k-th
//                     new image (which the reader keeps; see IMAGE_KEEP_CAP)
// Places grow: each image starts at or after the end of the one before.
// The writer puts a record after the literal chunks that hold the literal
// bytes before its place, and before those that hold any byte after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace l3pack {

constexpr size_t IMAGE_HEAD_BYTES = 20;
// An image's JPEG and coded bytes are at most this many; its pixels at most
// IMAGE_PIXEL_CAP (checked from the coded form before it is decoded).
constexpr uint32_t IMAGE_BYTES_CAP = 32u << 20;
constexpr uint64_t IMAGE_PIXEL_CAP = uint64_t{1} << 24;
// New images of a section are kept for repeats while the JPEG bytes kept
// stay within this; a repeat names only a kept image.
constexpr uint64_t IMAGE_KEEP_CAP = 64u << 20;

struct ImageHead {
  uint64_t place = 0;
  uint32_t jpeg_bytes = 0;
  uint32_t coded_bytes = 0;
  uint32_t same_as = 0;
};

void encode_image_head(const ImageHead& h, uint8_t* p);
ImageHead decode_image_head(const uint8_t* p);

}  // namespace l3pack
