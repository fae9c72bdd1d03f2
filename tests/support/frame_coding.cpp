// SPDX-License-Identifier: BSD-3-Clause
// frame_coding.cpp - packing and unpacking frame streams in memory for the
// frame coder's tests.
#include "support/frame_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "devkit/memory_runs.h"
#include "format/frame_stream_items.h"

// Runs frame streams through the frame coder in memory, in pieces of a chosen size. The packer
// pushes coded bytes into a byte vector through a write callback, and the unpacker pulls them back
// through a read callback whose position lives in a BytesSource. The round-trip check chains both
// between splitting the audio and rebuilding it.
int bytes_sink_write(void* ctx, const void* buf, size_t n) {
  auto* v = static_cast<Bytes*>(ctx);
  const auto* p = static_cast<const uint8_t*>(buf);
  v->insert(v->end(), p, p + n);
  return 0;
}

long bytes_source_read(void* ctx, void* p, size_t n) {
  auto* s = static_cast<BytesSource*>(ctx);
  // With nothing left this is 0, which tells the reader that the stream has ended.
  const size_t k = std::min({s->v->size() - s->pos, n, s->piece});
  std::memcpy(p, s->v->data() + s->pos, k);
  s->pos += k;
  return static_cast<long>(k);
}

bool pack_frames(const Bytes& frames, Bytes& coded, size_t piece, l3model::PackStats* stats,
                 l3model::ModelMemory* memory, uint8_t model_version) {
  l3model::FramePacker packer({&coded, bytes_sink_write}, memory, model_version);
  if (!packer.ok()) return false;
  // `piece` must not be 0, or pos never advances; 10 bytes in pieces of 4 go in as 4, 4 and 2.
  for (size_t pos = 0; pos < frames.size(); pos += piece)
    if (!packer.write(frames.data() + pos, std::min(piece, frames.size() - pos))) return false;
  const bool ok = packer.finish();
  // Filled even when finish() fails; a refused write returns earlier and leaves it untouched.
  if (stats) *stats = packer.stats();
  return ok;
}

long unpack_frames(const Bytes& coded, Bytes& out, size_t piece, size_t limit, uint8_t model_version,
                   l3model::ModelMemory* memory) {
  BytesSource src{&coded, 0, piece};
  l3model::FrameUnpacker unpacker({&src, bytes_source_read}, model_version, memory);
  EXPECT_TRUE(unpacker.ok());
  std::vector<uint8_t> buf(piece);
  long r;
  while ((r = unpacker.read(buf.data(), buf.size())) > 0) {
    out.insert(out.end(), buf.begin(), buf.begin() + r);
    // Tested after the append, so `out` can pass the limit by up to one read; r is then positive,
    // not 0.
    if (out.size() > limit) break;
  }
  return r;
}

Bytes zero_gaps(Bytes s) {
  FrameStreamItem item;
  // A gap runs from item.end to item.next; the clamp keeps the fill inside s when next lies past
  // its end.
  for (size_t pos = 0; read_frame_stream_item(s.data(), s.size(), pos, item); pos = item.next)
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(item.end),
              s.begin() + static_cast<std::ptrdiff_t>(std::min(item.next, s.size())), uint8_t{0});
  return s;
}

void check_frame_round_trip(const Bytes& audio, const std::string& what, size_t piece, uint8_t model_version) {
  Bytes frames, lits, coded, back, rebuilt;
  ASSERT_EQ(encode_memory(audio, frames, lits), 0) << what;
  ASSERT_TRUE(pack_frames(frames, coded, piece, nullptr, nullptr, model_version)) << what;
  ASSERT_EQ(unpack_frames(coded, back, piece == 1 ? 7 : 65536, SIZE_MAX, model_version), 0) << what;
  ASSERT_EQ(back.size(), frames.size()) << what;
  EXPECT_TRUE(back == zero_gaps(frames)) << what;
  // Rebuilds from the unpacked stream, so a pass also shows that zeroed gaps do not change the
  // audio.
  ASSERT_EQ(decode_memory(back, lits, rebuilt), 0) << what;
  EXPECT_TRUE(rebuilt == audio) << what;
}
