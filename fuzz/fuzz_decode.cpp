// SPDX-License-Identifier: BSD-3-Clause
// Any pair of frame and literal streams: decoding terminates with exit code
// 0 or 5 and a bounded output. The input is split at its first two bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "devkit/memory_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = (static_cast<size_t>(data[0]) << 8 | data[1]) % (size - 1);
  data += 2;
  size -= 2;
  if (split > size) split = size;
  std::vector<uint8_t> frames(data, data + split), literals(data + split, data + size), audio;
  const int rc = decode_memory(frames, literals, audio);
  if (rc != L3_DONE && !l3_is_damage(rc)) std::abort();
  if (audio.size() > literals.size() + (frames.size() / 5610 + 1) * 1441) std::abort();
  return 0;
}
