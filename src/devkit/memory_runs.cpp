// SPDX-License-Identifier: BSD-3-Clause
// memory_runs.cpp - in-memory runs over the public buffer interface.
#include "devkit/memory_runs.h"

#include <cstring>

#include "api/context.h"
#include "devkit/thread_context.h"

namespace {

// An output vector behind an out buffer: grows when the run needs space.
struct GrowingOutput {
  std::vector<uint8_t>& bytes;
  l3_out_buffer buffer{nullptr, 0, 0};

  void grow() {
    bytes.resize(bytes.size() < 4096 ? 4096 : bytes.size() * 2);
    buffer.dst = bytes.data();
    buffer.size = bytes.size();
  }
  void finish() { bytes.resize(buffer.pos); }
};

}  // namespace

int encode_memory(const std::vector<uint8_t>& audio, std::vector<uint8_t>& frames,
                  std::vector<uint8_t>& literals, RunReport* report) {
  l3_ctx* ctx = thread_context();
  frames.clear();
  literals.clear();
  if (report) *report = RunReport{};
  if (!ctx) return L3_ERROR_IO;
  l3_encode_init(ctx);
  l3_in_buffer in{audio.data(), audio.size(), 0};
  GrowingOutput f{frames}, l{literals};
  int r;
  // With the whole input given and its end flagged, the run only ever
  // waits for output space.
  while ((r = l3_encode_stream(ctx, &in, 1, &f.buffer, &l.buffer)) > 0) {
    if (r == L3_NEED_FRAMES_OUT) f.grow();
    else if (r == L3_NEED_LITERALS_OUT) l.grow();
    else break;
  }
  f.finish();
  l.finish();
  if (report)
    std::memcpy(report->frames_by_reason, ctx->state.frames_by_reason, sizeof report->frames_by_reason);
  return r;
}

int decode_memory(const std::vector<uint8_t>& frames, const std::vector<uint8_t>& literals,
                  std::vector<uint8_t>& audio, RunReport* report) {
  l3_ctx* ctx = thread_context();
  audio.clear();
  if (report) *report = RunReport{};
  if (!ctx) return L3_ERROR_IO;
  l3_decode_init(ctx);
  l3_in_buffer f{frames.data(), frames.size(), 0}, l{literals.data(), literals.size(), 0};
  GrowingOutput out{audio};
  int r;
  while ((r = l3_decode_stream(ctx, &f, 1, &l, 1, &out.buffer)) > 0) {
    if (r == L3_NEED_AUDIO_OUT) out.grow();
    else break;
  }
  out.finish();
  if (report && l3_is_damage(r)) report->damage = static_cast<Damage>(-r);
  return r;
}
