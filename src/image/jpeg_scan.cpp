// SPDX-License-Identifier: BSD-3-Clause
// jpeg_scan.cpp - the extent and frame header of a whole JPEG stream.
#include "image/jpeg_scan.h"

#include <cstring>

namespace l3image {

bool JpegShape::recompressible() const {
  return bytes != 0 && (frame_marker == 0xC0 || frame_marker == 0xC1 || frame_marker == 0xC2) &&
         precision == 8 && components != 0 && width != 0 && height != 0;
}

namespace {

// Past the entropy-coded data that starts at p[i]: the offset of the 0xFF
// that begins the next marker (not a stuffed zero, not a restart marker),
// or n when the data runs to the end.
size_t skip_entropy_data(const uint8_t* p, size_t n, size_t i) {
  while (i < n) {
    const void* ff = std::memchr(p + i, 0xFF, n - i);
    if (ff == nullptr) return n;
    i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
    size_t j = i + 1;
    while (j < n && p[j] == 0xFF) ++j;  // fill bytes
    if (j >= n) return n;
    if (p[j] == 0x00 || (p[j] >= 0xD0 && p[j] <= 0xD7)) {
      i = j + 1;
      continue;
    }
    return i;
  }
  return n;
}

}  // namespace

namespace {

JpegShape scan(const uint8_t* p, size_t n, size_t* examined) {
  JpegShape shape;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return shape;
  size_t i = 2;
  bool frame_seen = false, scan_seen = false;
  while (true) {
    // (*examined is n where the bytes ran out before the stream could end.)
    *examined = i;
    if (i >= n) return JpegShape{};
    if (p[i] != 0xFF) return JpegShape{};
    while (i < n && p[i] == 0xFF) ++i;  // a marker may be preceded by fill bytes
    if (i >= n) {
      *examined = n;
      return JpegShape{};
    }
    const uint8_t m = p[i++];
    if (m == 0xD9) {
      if (!frame_seen || !scan_seen) return JpegShape{};
      shape.bytes = i;
      return shape;
    }
    if (m == 0x00 || m == 0xD8) return JpegShape{};
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a segment
    if (n - i < 2) {
      *examined = n;
      return JpegShape{};
    }
    const size_t len = size_t{p[i]} << 8 | p[i + 1];
    if (len < 2) return JpegShape{};
    if (len > n - i) {
      *examined = n;
      return JpegShape{};
    }
    const uint8_t* seg = p + i + 2;
    const size_t seg_len = len - 2;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (frame_seen || seg_len < 6) return JpegShape{};
      frame_seen = true;
      shape.frame_marker = m;
      shape.precision = seg[0];
      shape.height = static_cast<uint16_t>(seg[1] << 8 | seg[2]);
      shape.width = static_cast<uint16_t>(seg[3] << 8 | seg[4]);
      shape.components = seg[5];
    }
    i += len;
    if (m == 0xDA) {
      if (!frame_seen) return JpegShape{};
      scan_seen = true;
      i = skip_entropy_data(p, n, i);
    }
  }
}

}  // namespace

JpegShape scan_jpeg(const uint8_t* p, size_t n) {
  size_t examined = 0;
  JpegShape shape = scan(p, n, &examined);
  shape.examined = shape.bytes != 0 ? shape.bytes : examined;
  return shape;
}

}  // namespace l3image
