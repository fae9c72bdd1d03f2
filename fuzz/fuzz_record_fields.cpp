// SPDX-License-Identifier: BSD-3-Clause
// A valid pair with mutations applied to record fields: the input is an
// audio stream plus a list of (record, body offset, value) edits. Decoding
// the edited frame stream terminates with exit code 0 or 5; without edits
// it gives the audio back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/frame_record.h"
#include "devkit/memory_runs.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: number of 8-byte edits at the end of the input.
  const size_t edits = data[0] % 16;
  if (size < 1 + edits * 8) return 0;
  const size_t audio_size = size - 1 - edits * 8;
  std::vector<uint8_t> audio(data + 1, data + 1 + audio_size), frames, literals, back;
  if (encode_memory(audio, frames, literals) != L3_DONE) std::abort();
  std::vector<size_t> bodies;
  for (const RecordPlace& r : record_places(frames)) bodies.push_back(r.body);
  const uint8_t* e = data + 1 + audio_size;
  for (size_t i = 0; i < edits && !bodies.empty(); ++i, e += 8) {
    const size_t rec = (e[0] | e[1] << 8) % bodies.size();
    const size_t off = (e[2] | e[3] << 8) % FRAME_BODY_BYTES;
    const size_t width = (e[4] & 1) ? 4 : 2;
    if (off + width > FRAME_BODY_BYTES) continue;
    std::memcpy(&frames[bodies[rec] + off], e + 4, width);
  }
  const int rc = decode_memory(frames, literals, back);
  if (rc != L3_DONE && !l3_is_damage(rc)) std::abort();
  if (edits == 0 && (rc != L3_DONE || back != audio)) std::abort();
  return 0;
}
