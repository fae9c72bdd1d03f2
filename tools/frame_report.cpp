// SPDX-License-Identifier: BSD-3-Clause
// frame_report.cpp - encodes files in memory and reports, per file, how many
// frames were taken, how many travel raw and why, and whether decoding gives
// the input back.  Usage: frame_report FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "devkit/memory_runs.h"
#include "transform/frame_analysis.h"

int main(int argc, char** argv) {
  // Slot 0 counts the parsed frames and slots 1 to 4 the raw ones, one slot per reason, in the
  // order the printed columns name them.
  uint64_t all[5] = {0, 0, 0, 0, 0};
  uint64_t total_frames = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> audio((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint8_t> frames, lits, back;
    RunReport report;
    // Decoding runs even if encoding reported an error; both codes are kept and judged together in
    // the last column, so every file gets its row.
    int rc1 = encode_memory(audio, frames, lits, &report);
    int rc2 = decode_memory(frames, lits, back);
    uint64_t counts[5];
    uint64_t n = 0;
    // The per-file sum n is built from the same five slots as the totals, so parsed plus the four
    // raw reasons add up to the frames column.
    for (int k = 0; k < 5; ++k) {
      counts[k] = report.frames_by_reason[k];
      n += counts[k];
      all[k] += counts[k];
    }
    total_frames += n;
    std::printf("%-40s %8zu bytes  frames %6llu  parsed %6llu  raw: no-reservoir %llu too-long %llu overlap %llu undecodable %llu  lits %zu  %s\n",
                argv[i], audio.size(), (unsigned long long)n, (unsigned long long)counts[0],
                (unsigned long long)counts[1], (unsigned long long)counts[2], (unsigned long long)counts[3],
                (unsigned long long)counts[4], lits.size(),
                (rc1 == 0 && rc2 == 0 && back == audio) ? "identical" : "MISMATCH");
  }
  // Raw is whatever was not parsed: 1000 frames with 940 parsed print raw 60, which equals the sum
  // of the four reasons in brackets.
  std::printf("TOTAL frames %llu parsed %llu raw %llu (no-reservoir %llu too-long %llu overlap %llu undecodable %llu)\n",
              (unsigned long long)total_frames, (unsigned long long)all[0],
              (unsigned long long)(total_frames - all[0]), (unsigned long long)all[1],
              (unsigned long long)all[2], (unsigned long long)all[3], (unsigned long long)all[4]);
}
