// SPDX-License-Identifier: BSD-3-Clause
// image_lab.cpp - what the cover-art recompressor makes of files: each JPEG
// image found, its size and kind, the coded size, the outcome, and the time
// to code (with the check) and to give it back.
//   image_lab [-T THREADS] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_finder.h"
#include "image/jxl_recompress.h"

namespace {

// The switch has no default, so compilers that warn about unhandled enumerators can point here
// when an outcome is added; until then such a value prints as "?".
const char* outcome_name(l3image::Recompressed r) {
  switch (r) {
    case l3image::Recompressed::Coded: return "coded";
    case l3image::Recompressed::Refused: return "refused";
    case l3image::Recompressed::Mismatch: return "mismatch";
    case l3image::Recompressed::NoGain: return "no-gain";
  }
  return "?";
}

// Takes the second byte of the JPEG frame marker. Only 0xC2 and 0xC1 are told apart; any other
// value is shown as baseline.
const char* kind_name(uint8_t sof) {
  return sof == 0xC2 ? "progressive" : sof == 0xC1 ? "extended" : "baseline";
}

// The steady clock is never set back, so a change of system time cannot distort a duration.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  int first = 1;
  // The option counts only as the first argument and needs a value after it; files then start at
  // index 3 instead of 1.
  if (argc > 2 && std::strcmp(argv[1], "-T") == 0) {
    threads = std::atoi(argv[2]);
    first = 3;
  }
  std::printf("file\toffset\tpixels\tkind\tjpeg_bytes\tcoded_bytes\tratio\toutcome\tcode_s\trestore_s\n");
  for (int a = first; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const l3image::FoundImage& f : l3image::find_images(bytes.data(), bytes.size())) {
      const auto t0 = std::chrono::steady_clock::now();
      const l3image::Recompression r =
          l3image::recompress_jpeg(bytes.data() + f.offset, f.shape.bytes, threads);
      // Read before the restore below, so the two times do not overlap.
      const double code_s = seconds_since(t0);
      // Stays 0 unless the image was coded, so 0.000 can mean that no restore was run.
      double restore_s = 0;
      if (r.outcome == l3image::Recompressed::Coded) {
        std::vector<uint8_t> back;
        const auto t1 = std::chrono::steady_clock::now();
        if (l3image::restore_jpeg(r.coded.data(), r.coded.size(), f.shape.bytes, threads, &back) !=
            l3image::Restored::Ok) {
          // A failed restore ends the whole run with status 1, leaving later images and files
          // unmeasured.
          std::fprintf(stderr, "%s: restore failed\n", argv[a]);
          return 1;
        }
        restore_s = seconds_since(t1);
      }
      // The ratio is coded size over JPEG size: 80000 from 100000 bytes prints 0.800. With no
      // coded bytes it prints 1.000, not 0.
      std::printf("%s\t%zu\t%ux%u\t%s\t%zu\t%zu\t%.3f\t%s\t%.3f\t%.3f\n", argv[a], f.offset, f.shape.width,
                  f.shape.height, kind_name(f.shape.frame_marker), f.shape.bytes, r.coded.size(),
                  r.coded.empty() ? 1.0 : double(r.coded.size()) / double(f.shape.bytes), outcome_name(r.outcome),
                  code_s, restore_s);
    }
  }
  return 0;
}
