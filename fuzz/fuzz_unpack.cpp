// SPDX-License-Identifier: BSD-3-Clause
// fuzz_unpack.cpp - libFuzzer target: hostile coded data into FrameUnpacker.
// Reading must end with 0 or -1 without any out-of-bounds access; the output
// is capped so that a long but valid-looking stream ends the run. Each input
// goes to the decoder of model version 10 and to the fast model's.
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/frame_stream_coder.h"

namespace {
constexpr size_t kOutputCap = 1u << 20;
struct Src {
  const uint8_t* p;
  size_t n, pos;
};
long src_read(void* ctx, void* p, size_t n) {
  auto* s = static_cast<Src*>(ctx);
  size_t k = s->n - s->pos;
  if (k > n) k = n;
  if (k > 997) k = 997;  // odd piece sizes exercise the refill path
  std::memcpy(p, s->p + s->pos, k);
  s->pos += k;
  return static_cast<long>(k);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One model memory for the whole run, as a program decoding many small
  // streams keeps it: each input finds the tables mapped and zeroed.
  static l3model::ModelMemory memory;
  static std::vector<uint8_t> buf(70000);
  for (const uint8_t version : {l3model::MODEL_VERSION, l3model::FAST_MODEL_VERSION}) {
    Src src{data, size, 0};
    l3model::FrameUnpacker unpacker({&src, src_read}, version, &memory);
    if (!unpacker.ok()) continue;
    size_t total = 0;
    long r;
    while ((r = unpacker.read(buf.data(), buf.size())) > 0) {
      total += static_cast<size_t>(r);
      // 1 MiB of frame stream is ~180 records. A mutated stream that decodes
      // without damage runs on to the cap, and with 8 MiB a few such inputs
      // (3% of them) took most of a run's time: 40 executions a second
      // against 65 with 1 MiB, run side by side, at the same coverage.
      if (total > kOutputCap) break;
    }
  }
  return 0;
}
