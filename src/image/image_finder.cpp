// SPDX-License-Identifier: BSD-3-Clause
// image_finder.cpp - ID3v2 pictures and bare JPEG streams in literal bytes.
#include "image/image_finder.h"

#include <algorithm>

#include "image/id3_pictures.h"

namespace l3image {

namespace {

void add_if_whole(const uint8_t* p, size_t offset, size_t bytes, bool in_tag, std::vector<FoundImage>* out) {
  if (bytes < MIN_IMAGE_BYTES) return;
  const JpegShape shape = scan_jpeg(p + offset, bytes);
  if (shape.recompressible() && shape.bytes >= MIN_IMAGE_BYTES) out->push_back({offset, shape, in_tag});
}

}  // namespace

std::vector<FoundImage> find_images(const uint8_t* p, size_t n) {
  // Bare streams are read for at most about twice the bytes: candidates in
  // long runs of entropy-coded-looking data (FF D8 FF ... SOS and no EOI)
  // would otherwise each read to the end.
  size_t budget = 2 * n + (1u << 20);
  return search_images(p, n, false, 0, &budget).images;
}

ImageSearch search_images(const uint8_t* p, size_t n, bool more_to_come, size_t wait_cap, size_t* budget) {
  ImageSearch out;
  size_t i = 0;
  while (i < n) {
    const size_t left = n - i;
    if (p[i] == 'I' && (left < 3 || (p[i + 1] == 'D' && p[i + 2] == '3'))) {
      if (more_to_come && left < 10 && (left < 2 || p[i + 1] == 'D')) break;  // a tag header may be starting
      const Id3Pictures tag = id3_pictures(p + i, left);
      if (tag.tag_bytes != 0) {
        for (const ByteRange& r : tag.pictures) add_if_whole(p, i + r.offset, r.bytes, true, &out.images);
        i += tag.tag_bytes;
        continue;
      }
      if (more_to_come && left >= 10) {
        // A sound header whose tag has not all arrived: wait for it.
        const bool header_ok = (p[i + 3] == 3 || p[i + 3] == 4) && p[i + 4] != 0xFF &&
                               ((p[i + 6] | p[i + 7] | p[i + 8] | p[i + 9]) & 0x80) == 0;
        const size_t body = size_t{p[i + 6]} << 21 | size_t{p[i + 7]} << 14 | size_t{p[i + 8]} << 7 | p[i + 9];
        const size_t total = 10 + body + (p[i + 3] == 4 && (p[i + 5] & 0x10) ? 10 : 0);
        if (header_ok && total > left && total <= wait_cap) break;
      }
    } else if (p[i] == 0xFF && (left < 3 || (p[i + 1] == 0xD8 && p[i + 2] == 0xFF))) {
      if (left < 3) {
        if (more_to_come && (left < 2 || p[i + 1] == 0xD8)) break;
      } else if (*budget != 0 && left >= MIN_IMAGE_BYTES) {
        const size_t before = out.images.size();
        const JpegShape s = scan_jpeg(p + i, left);
        *budget -= std::min(*budget, s.examined);
        if (s.bytes != 0) {
          if (s.recompressible() && s.bytes >= MIN_IMAGE_BYTES) out.images.push_back({i, s, false});
          if (out.images.size() != before) {
            i += s.bytes;
            continue;
          }
        } else if (more_to_come && s.examined >= left && left < wait_cap) {
          break;  // ran out of bytes: the rest of the stream may come
        }
      } else if (more_to_come && left < MIN_IMAGE_BYTES) {
        break;
      }
    }
    ++i;
  }
  out.settled = std::min(i, n);
  return out;
}

}  // namespace l3image
