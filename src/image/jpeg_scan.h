// SPDX-License-Identifier: BSD-3-Clause
// jpeg_scan.h - finds where a whole JPEG stream ends: SOI, marker segments
// by their lengths, entropy-coded data up to the next marker, EOI; and what
// its frame header says (size, precision, coding process).
#pragma once

#include <cstddef>
#include <cstdint>

namespace l3image {

struct JpegShape {
  size_t bytes = 0;         // SOI up to and including EOI; 0: not a whole JPEG
  uint8_t frame_marker = 0; // the SOFn marker's second byte (0xC0 baseline ...)
  uint8_t precision = 0;    // bits per sample
  uint8_t components = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  size_t examined = 0;      // bytes read before it ended or failed; n: the bytes ran out
  // Huffman-coded, 8-bit, sequential or progressive (SOF0, SOF1, SOF2), with
  // one frame header and at least one scan: the kind JPEG XL recompresses.
  bool recompressible() const;
};

// The JPEG stream that starts at p[0] (FF D8), read within p[0..n). A
// stream cut short, a second SOI or a segment length that runs past n gives
// bytes == 0. Bytes after EOI are not part of it.
JpegShape scan_jpeg(const uint8_t* p, size_t n);

}  // namespace l3image
