// SPDX-License-Identifier: BSD-3-Clause
// make_seeds.cpp - writes small generated Layer III streams (every version,
// CRC, mixed blocks, every table, reservoir chains) as fuzz seeds.
//   make_seeds FOLDER [COUNT]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/frame_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const int count = argc > 2 ? std::atoi(argv[2]) : 24;
  for (int i = 0; i < count; ++i) {
    GeneratorOptions options;
    options.frames = 4 + i % 5;
    const GeneratedStream s = generate_stream(static_cast<uint32_t>(1000 + i), options);
    write_file(std::string(argv[1]) + "/generated_" + std::to_string(i) + ".mp3", s.bytes);
  }
  return 0;
}
