// SPDX-License-Identifier: BSD-3-Clause
// image_record.cpp - the head of an IMAGE record.
#include "pack/archive/image_record.h"

#include "pack/archive/archive_format.h"

namespace l3pack {

void encode_image_head(const ImageHead& h, uint8_t* p) {
  put_le64(p, h.place);
  put_le32(p + 8, h.jpeg_bytes);
  put_le32(p + 12, h.coded_bytes);
  put_le32(p + 16, h.same_as);
}

ImageHead decode_image_head(const uint8_t* p) {
  return ImageHead{get_le64(p), get_le32(p + 8), get_le32(p + 12), get_le32(p + 16)};
}

}  // namespace l3pack
