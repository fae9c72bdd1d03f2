// SPDX-License-Identifier: BSD-3-Clause
// image_seeds.cpp - seeds for fuzz_image: each JPEG given, coded by the
// recompressor and written as its recorded size (uint32 LE) and coded
// form; and the JPEG itself.
//   image_seeds OUT_FOLDER JPEG...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/jxl_recompress.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = std::string(argv[a]).substr(std::string(argv[a]).find_last_of('/') + 1);
    std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    const l3image::Recompression r = l3image::recompress_jpeg(jpeg.data(), jpeg.size(), 1);
    if (r.outcome != l3image::Recompressed::Coded) continue;
    std::vector<uint8_t> seed(4);
    for (int i = 0; i < 4; ++i) seed[i] = static_cast<uint8_t>(jpeg.size() >> (8 * i));
    seed.insert(seed.end(), r.coded.begin(), r.coded.end());
    std::ofstream(std::string(argv[1]) + "/" + name + ".coded", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
