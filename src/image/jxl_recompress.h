// SPDX-License-Identifier: BSD-3-Clause
// jxl_recompress.h - a JPEG coded as JPEG XL with its reconstruction data
// (libjxl), and the JPEG given back byte for byte; with caps on what a
// coded image may make a decoder spend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3image {

struct ImageCaps {
  // Pixels (width x height) of an image, read from the coded form's header
  // before anything is decoded.
  uint64_t max_pixels = uint64_t{1} << 24;
  // Bytes of the JPEG an image gives back.
  uint64_t max_jpeg_bytes = uint64_t{64} << 20;
  // Bytes libjxl may allocate through its memory manager.
  size_t max_memory = size_t{1} << 30;
};

enum class Recompressed {
  Coded,     // `coded` holds the JPEG XL form; it gives back the JPEG exactly
  Refused,   // libjxl would not code it (or it is over the caps)
  Mismatch,  // the coded form did not give back the same bytes
  NoGain,    // the coded form is not smaller than the JPEG
};

struct Recompression {
  Recompressed outcome = Recompressed::Refused;
  std::vector<uint8_t> coded;
};

// Codes the JPEG p[0..n) with libjxl on `threads` threads (1: the calling
// thread alone; Refused when libjxl cannot be loaded), then decodes the result and compares it with p; the coded
// form is kept only when it is identical and smaller by more than `overhead`
// bytes (what its record costs beside it).
Recompression recompress_jpeg(const uint8_t* p, size_t n, int threads, size_t overhead = 0,
                              const ImageCaps& caps = ImageCaps{});

enum class Restored {
  Ok,
  OverCaps,     // the image says it is larger than the caps allow
  Damaged,      // libjxl failed, the data ended early, or gave other than jpeg_bytes bytes
  Unavailable,  // libjxl could not be loaded
};

// The JPEG of `jpeg_bytes` bytes that the coded form p[0..n) gives back,
// into *out (resized to it). jpeg_bytes is checked against the caps before
// anything is decoded, the image's pixels as soon as its header is read.
Restored restore_jpeg(const uint8_t* p, size_t n, uint64_t jpeg_bytes, int threads, std::vector<uint8_t>* out,
                      const ImageCaps& caps = ImageCaps{});

}  // namespace l3image
