// SPDX-License-Identifier: BSD-3-Clause
// part_lab.cpp - measures what cutting an input into parts costs: for each
// file, the archive size with parts of the given size cut at the given
// kind of point (format version 2, two threads, no verification), and the
// raw frames.  Usage: part_lab target|header|train SIZE FILE...
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pack/engine/parallel_compressor.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: part_lab target|header|train SIZE FILE...\n");
    return 1;
  }
  l3pack::ParallelOptions o;
  o.pack.verify = false;
  o.parts = true;
  o.threads = 2;
  o.part_bytes = std::strtoull(argv[2], nullptr, 10);
  if (!std::strcmp(argv[1], "target")) o.cut = l3pack::CutAt::Target;
  else if (!std::strcmp(argv[1], "header")) o.cut = l3pack::CutAt::FrameHeader;
  else o.cut = l3pack::CutAt::AfterRawTrain;
  uint64_t in_sum = 0, out_sum = 0, raw_sum = 0;
  for (int i = 3; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), {});
    std::vector<uint8_t> out;
    l3pack::MemorySource src(in.data(), in.size());
    l3pack::MemorySink dst(&out);
    l3pack::PackReport rep;
    if (l3pack::pack_parallel(src, dst, o, &rep) != l3pack::PackError::Ok) {
      std::fprintf(stderr, "%s: failed\n", argv[i]);
      return 2;
    }
    std::printf("%s %zu %zu %" PRIu64 "\n", argv[i], in.size(), out.size(), rep.facts.raw_frames);
    in_sum += in.size();
    out_sum += out.size();
    raw_sum += rep.facts.raw_frames;
  }
  std::printf("TOTAL %" PRIu64 " %" PRIu64 " %" PRIu64 " %.3f%%\n", in_sum, out_sum, raw_sum,
              100.0 * (double(in_sum) - double(out_sum)) / double(in_sum));
  return 0;
}
