// SPDX-License-Identifier: BSD-3-Clause
// Any bytes: encoding then decoding gives them back, with exit code 0.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devkit/memory_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> audio(data, data + size), frames, literals, back;
  if (encode_memory(audio, frames, literals) != L3_DONE) std::abort();
  if (decode_memory(frames, literals, back) != L3_DONE) std::abort();
  if (back != audio) std::abort();
  return 0;
}
