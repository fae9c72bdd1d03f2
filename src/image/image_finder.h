// SPDX-License-Identifier: BSD-3-Clause
// image_finder.h - the whole JPEG images in a run of bytes: the pictures of
// ID3v2 tags first, then any other complete JPEG stream outside a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/jpeg_scan.h"

namespace l3image {

struct FoundImage {
  size_t offset = 0;  // from the start of the bytes searched
  JpegShape shape;    // shape.bytes: the image's length
  bool in_tag = false;
};

// Images shorter than this are left alone: the coded form's own overhead
// would eat what recompression saves.
constexpr size_t MIN_IMAGE_BYTES = 2048;

// The recompressible JPEG images in p[0..n), in order, not overlapping.
// Inside an ID3v2 tag only the APIC pictures count (a picture with bytes
// after its EOI gives the image without them); a tag with unsynchronisation
// is passed over whole.
std::vector<FoundImage> find_images(const uint8_t* p, size_t n);

// The same search over bytes that arrive in pieces: p[0..n) are the bytes
// so far. With more to come, a tag whose declared size runs past n (and is
// at most `wait_cap`) or a bare stream that runs to n without its EOI stops
// the search there: `settled` is where it stopped (n when nothing waits),
// and `images` are those before it. `budget` is the bytes bare streams may
// still be read for (see find_images); it shrinks as they are read.
struct ImageSearch {
  std::vector<FoundImage> images;
  size_t settled = 0;
};
ImageSearch search_images(const uint8_t* p, size_t n, bool more_to_come, size_t wait_cap, size_t* budget);

}  // namespace l3image
