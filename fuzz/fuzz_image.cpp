// SPDX-License-Identifier: BSD-3-Clause
// fuzz_image.cpp - libFuzzer target of the cover-art path: the image finder
// on any bytes, and a coded image given back from hostile data: it must end
// in Ok (exactly the recorded bytes), OverCaps or Damaged, within the caps.
//   input: uint32 LE recorded JPEG bytes, then the coded form
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/image_finder.h"
#include "image/jxl_recompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const l3image::FoundImage& f : l3image::find_images(data, size))
    if (f.offset + f.shape.bytes > size || !f.shape.recompressible()) std::abort();
  if (size < 4) return 0;
  const uint64_t jpeg_bytes = uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 |
                              uint64_t{data[3]} << 24;
  // Caps a fuzzer's run can afford: a megapixel, a MiB of JPEG.
  l3image::ImageCaps caps;
  caps.max_pixels = 1u << 20;
  caps.max_jpeg_bytes = 1u << 20;
  caps.max_memory = 256u << 20;
  std::vector<uint8_t> out;
  const l3image::Restored r = l3image::restore_jpeg(data + 4, size - 4, jpeg_bytes, 1, &out, caps);
  if (r == l3image::Restored::Ok && out.size() != jpeg_bytes) std::abort();
  return 0;
}
