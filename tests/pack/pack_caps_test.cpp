// pack_caps_test.cpp - the compressor's two caps with their shipped values:
// a run of frames longer than a model section may hold, and a gap of other
// bytes longer than the gap cap, each packed without verification and then
// decompressed. Without the caps the decompressor would have to hold more
// than its queue bound and would refuse the archive.
#include <gtest/gtest.h>

#include "pack/archive_format.h"
#include "pack/byte_io.h"
#include "pack/pack_policy.h"
#include "pack/decompressor.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

// MPEG-1 Layer III frames at 320 kbit/s, 44.1 kHz, stereo, no CRC, whose
// side information is all zero: no granule claims any main data, so each
// frame's 1008 bytes of pseudo-random main data travel as leftover bits.
// The frame coder codes them at about their own size, quickly, so a long
// run of frames costs little time yet fills the queue as a long MP3 would.
Bytes empty_granule_frames(size_t count, uint32_t seed) {
  constexpr size_t FRAME = 1044, HEAD_AND_SIDE = 4 + 32;
  const Bytes main_data = random_bytes(count * (FRAME - HEAD_AND_SIDE), seed);
  Bytes out;
  out.reserve(count * FRAME);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t head[4] = {0xFF, 0xFB, 0xE0, 0x00};
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), 32, 0);
    const auto from = main_data.begin() + static_cast<long>(i * (FRAME - HEAD_AND_SIDE));
    out.insert(out.end(), from, from + static_cast<long>(FRAME - HEAD_AND_SIDE));
  }
  return out;
}

struct SectionBytes {
  uint8_t end_type;
  uint64_t frames = 0, literals = 0;
};

// Payload bytes of each section's frame and literal chunks.
std::vector<SectionBytes> sections(const Bytes& a) {
  std::vector<SectionBytes> v;
  SectionBytes cur{0};
  for (size_t p = HEADER_BYTES; p + CHUNK_HEAD_BYTES <= a.size();) {
    const uint8_t type = a[p];
    const uint32_t len = get_le32(&a[p + 1]);
    if (type == CHUNK_FRAMES) cur.frames += len;
    if (type == CHUNK_LITERALS) cur.literals += len;
    if (type == CHUNK_MODEL_END || type == CHUNK_STORED_END) {
      cur.end_type = type;
      v.push_back(cur);
      cur = SectionBytes{0};
    }
    p += CHUNK_HEAD_BYTES + len;
  }
  return v;
}

// Packs with the shipped caps and no verification (so that nothing rescues
// an archive the decompressor cannot read), then decompresses.
void expect_round_trip(const Bytes& data, PackReport* rep, Bytes* archive) {
  MemorySource src(data.data(), data.size());
  MemorySink sink(archive);
  PackOptions o;
  o.mode = PackMode::Model;
  o.verify = false;
  ASSERT_EQ(o.section_frames_cap, SECTION_FRAMES_CAP);
  ASSERT_EQ(pack_stream(src, sink, o, rep), PackError::Ok);
  MemorySource asrc(archive->data(), archive->size());
  DiscardSink out;
  UnpackReport urep;
  const PackError e = unpack_stream(asrc, out, &urep);
  EXPECT_EQ(e, PackError::Ok) << error_name(e);
  EXPECT_EQ(urep.output_size, data.size());
}

}  // namespace

// One run of frames whose coded form is larger than the decompressor's
// queue: it must be split into model sections of at most the section cap
// (plus the allowance the format reserves for overshoot).
TEST(PackCaps, RunLongerThanTheQueueIsSplitIntoSections) {
  const size_t frames = (QUEUE_LIMIT + (2u << 20)) / 1008;
  const Bytes data = empty_granule_frames(frames, 31);
  PackReport rep;
  Bytes archive;
  expect_round_trip(data, &rep, &archive);
  EXPECT_EQ(rep.frames, frames);
  const auto v = sections(archive);
  ASSERT_GE(v.size(), 2u);
  uint64_t coded = 0;
  for (const SectionBytes& s : v) {
    EXPECT_EQ(s.end_type, CHUNK_MODEL_END);
    EXPECT_LE(s.frames, SECTION_FRAMES_CAP + CAP_OVERSHOOT_ALLOWANCE);
    coded += s.frames;
  }
  EXPECT_GT(coded, QUEUE_LIMIT);
}

// Frames, then more pseudo-random bytes than the queue holds once coded,
// then frames: the gap cap ends the model section inside the gap and the
// rest is stored. The gap has no 0xFF byte, hence no frame sync the
// l3split encoder could take for a frame: the frame stream stands still.
TEST(PackCaps, GapLongerThanTheQueueEndsTheModelSection) {
  const Bytes run = empty_granule_frames(40, 32);
  Bytes data = run;
  Bytes gap = random_bytes(QUEUE_LIMIT + (1u << 20), 33);
  for (uint8_t& b : gap)
    if (b == 0xFF) b = 0x5A;
  data.insert(data.end(), gap.begin(), gap.end());
  data.insert(data.end(), run.begin(), run.end());
  PackReport rep;
  Bytes archive;
  expect_round_trip(data, &rep, &archive);
  EXPECT_TRUE(rep.model_cut);
  const auto v = sections(archive);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].end_type, CHUNK_MODEL_END);
  EXPECT_LE(v[0].literals, GAP_CAP + CAP_OVERSHOOT_ALLOWANCE);
  EXPECT_EQ(v[1].end_type, CHUNK_STORED_END);
}
