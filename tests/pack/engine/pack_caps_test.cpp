// SPDX-License-Identifier: BSD-3-Clause
// pack_caps_test.cpp - what the decompressor holds with the shipped caps: a
// run of frames longer than its queue bound, between gaps of other bytes,
// stays one model section and decodes holding a few hundred KiB at most;
// a gap longer than the gap cap ends the model section. Each is packed
// without verification (so that nothing rescues an archive the decompressor
// cannot read) and then decompressed, and packed again with verification.
// The writer itself holds no more than a gap's literal chunks, in memory
// to match, on a long mixture of junk and frames.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_writer.h"
#include "pack/archive/hashing_streams.h"
#include "pack/engine/model_section_writer.h"
#include "pack/engine/pack_policy.h"
#include "pack/engine/decompressor.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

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

// Packs with the shipped caps and no verification, then decompresses;
// returns the most payload bytes the decompressor held ahead of their turn.
uint64_t expect_round_trip(const Bytes& data, PackReport* rep, Bytes* archive) {
  MemorySource src(data.data(), data.size());
  MemorySink sink(archive);
  PackOptions o;
  o.mode = PackMode::Model;
  o.verify = false;
  EXPECT_EQ(o.section_frames_cap, NO_SECTION_CAP);
  EXPECT_EQ(pack_stream(src, sink, o, rep), PackError::Ok);
  MemorySource asrc(archive->data(), archive->size());
  DiscardSink out;
  UnpackReport urep;
  const PackError e = unpack_stream(asrc, out, &urep);
  EXPECT_EQ(e, PackError::Ok) << error_name(e);
  EXPECT_EQ(urep.output_size, data.size());
  return urep.peak_queued;
}

// The same with verification: the verifier decodes the archive while it is
// written and must accept it.
void expect_verified(const Bytes& data, const Bytes& archive) {
  MemorySource src(data.data(), data.size());
  Bytes again;
  MemorySink sink(&again);
  PackOptions o;
  o.mode = PackMode::Model;
  EXPECT_EQ(pack_stream(src, sink, o), PackError::Ok);
  EXPECT_TRUE(again == archive);
}

// Pseudo-random bytes without 0xFF, hence without a frame sync the l3split
// encoder could take for a frame: the frame stream stands still over them.
Bytes gap_bytes(size_t n, uint32_t seed) {
  Bytes gap = random_bytes(n, seed);
  for (uint8_t& b : gap)
    if (b == 0xFF) b = 0x5A;
  return gap;
}

// A long junk mixture made as it is read: `units` times 1 MiB of
// pseudo-random bytes without 0xFF, then `frames` frames
// (empty_granule_frames). With a few frames per MiB the frame stream grows
// so slowly that the coded frames the literal chunks of each gap wait for
// come out long after them. Tracks the most bytes read that had not yet
// reached `written` (the output).
class JunkMixture : public ByteSource {
 public:
  static constexpr size_t JUNK = 1u << 20, FRAME = 1044;
  JunkMixture(size_t units, size_t frames, const uint64_t& written)
      : frames_(empty_granule_frames(units * frames, 41)), units_(units), per_unit_(frames), written_(written) {}
  long read(uint8_t* buf, size_t n) override {
    const uint64_t unit = JUNK + per_unit_ * FRAME;
    size_t k = 0;
    while (k < n && pos_ < units_ * unit) {
      const uint64_t u = pos_ / unit, in_unit = pos_ % unit;
      size_t m;
      if (in_unit < JUNK) {
        m = static_cast<size_t>(std::min<uint64_t>(n - k, JUNK - in_unit));
        for (size_t i = 0; i < m; ++i) {
          rng_ = rng_ * 6364136223846793005u + 1442695040888963407u;
          const uint8_t b = static_cast<uint8_t>(rng_ >> 56);
          buf[k + i] = b == 0xFF ? 0xFE : b;
        }
      } else {
        const uint64_t f = u * per_unit_ * FRAME + (in_unit - JUNK);
        m = static_cast<size_t>(std::min<uint64_t>(n - k, unit - in_unit));
        std::memcpy(buf + k, frames_.data() + f, m);
      }
      k += m;
      pos_ += m;
    }
    most_ahead_ = std::max(most_ahead_, pos_ - std::min(pos_, written_));
    return static_cast<long>(k);
  }
  uint64_t most_ahead() const { return most_ahead_; }

 private:
  Bytes frames_;
  size_t units_, per_unit_;
  const uint64_t& written_;
  uint64_t pos_ = 0, most_ahead_ = 0;
  uint64_t rng_ = 12345;
};

}  // namespace

// One run of frames whose coded form is larger than the decompressor's
// queue bound, with gaps of a few MiB before it, after it and before a
// second run. The run stays in one model section, and the decompressor
// holds at most a few hundred KiB ahead of their turn: the run's length is
// read when the run closes, and the writer holds each gap's literal chunks
// until the start marker they follow is out. (Archives that put the coded
// frames of the whole run, or a whole gap, ahead of their turn needed
// more than 2 MiB here.)
TEST(PackCaps, LongRunAndGapsDecodeHoldingLittle) {
  const size_t frames = (QUEUE_LIMIT + (2u << 20)) / 1008;
  Bytes data = gap_bytes(2u << 20, 34);
  const Bytes run = empty_granule_frames(frames, 31);
  data.insert(data.end(), run.begin(), run.end());
  const Bytes gap = gap_bytes(3u << 20, 35);
  data.insert(data.end(), gap.begin(), gap.end());
  const Bytes second = empty_granule_frames(300, 36);
  data.insert(data.end(), second.begin(), second.end());
  data.insert(data.end(), gap.begin(), gap.begin() + (1u << 20));
  PackReport rep;
  Bytes archive;
  const uint64_t peak = expect_round_trip(data, &rep, &archive);
  EXPECT_EQ(rep.facts.frames, frames + 300);
  const auto v = sections(archive);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].end_type, CHUNK_MODEL_END);
  EXPECT_GT(v[0].frames, QUEUE_LIMIT);
  // The frame coder's 64 KiB chunks and what it holds back: about 130 KiB
  // here; more than 3 MiB when the writer sends a gap's literals at once.
  EXPECT_LT(peak, 512u << 10);
  expect_verified(data, archive);
}

// Frames, then more pseudo-random bytes than the queue holds once coded,
// then frames: the gap cap ends the model section inside the gap and the
// rest is stored.
TEST(PackCaps, GapLongerThanTheQueueEndsTheModelSection) {
  const Bytes run = empty_granule_frames(40, 32);
  Bytes data = run;
  const Bytes gap = gap_bytes(QUEUE_LIMIT + (1u << 20), 33);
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

// Many gaps of 1 MiB, each followed by a few frames that code to little:
// the frame coder holds back the coded frames of a dozen gaps and more
// while their literals wait. The writer must not let the literals go ahead
// of those frames (archives that did put 32 MiB of literals before the
// frames the decoder needed first); the hold ends the section instead once
// it reaches HOLD_LIMIT, and no section's literals outgrow the limit.
namespace {

// 34 gaps of 1 MiB, each followed by 2000 bytes of frames that code to
// little (22.05 kHz mono at 32 kbit/s).
Bytes many_gaps_with_few_frames() {
  const Bytes mp3 = lame_encode(make_wav(22050, 1, 3.0, 5), "--quiet -b 32");
  Bytes frames;
  for (const Bytes& f : mp3_frames(mp3))
    if (frames.size() < 2000) frames.insert(frames.end(), f.begin(), f.end());
  if (frames.size() < 2000) return {};
  Bytes data;
  for (uint32_t unit = 0; unit < 34; ++unit) {
    const Bytes gap = gap_bytes(1u << 20, 100 + unit);
    data.insert(data.end(), gap.begin(), gap.end());
    data.insert(data.end(), frames.begin(), frames.end());
  }
  return data;
}

}  // namespace

TEST(PackCaps, ManyGapsWithFewFramesStayWithinTheQueue) {
  const Bytes data = many_gaps_with_few_frames();
  if (data.empty()) GTEST_SKIP() << "lame is missing";
  PackReport rep;
  Bytes archive;
  const uint64_t peak = expect_round_trip(data, &rep, &archive);
  EXPECT_LE(peak, QUEUE_LIMIT);
  EXPECT_FALSE(rep.model_cut);
  const auto v = sections(archive);
  ASSERT_GE(v.size(), 2u);
  for (const SectionBytes& s : v) {
    EXPECT_EQ(s.end_type, CHUNK_MODEL_END);
    EXPECT_LE(s.literals, QUEUE_LIMIT);
  }
  expect_verified(data, archive);
}

// A writer that sends held literals ahead of their frames whenever its
// hold exceeds 16 MiB (test hooks; an earlier writer did so) would make
// archives of this input that the decompressor must refuse: 32 MiB of
// literal chunks before the frames it needs first. The check where the
// chunks are emitted refuses to write that layout.
TEST(PackCaps, LayoutTheReaderRefusesIsNeverWritten) {
  const Bytes data = many_gaps_with_few_frames();
  if (data.empty()) GTEST_SKIP() << "lame is missing";
  test_hooks::hold_limit = ~uint64_t{0};
  test_hooks::early_release_above = GAP_CAP;
  MemorySource src(data.data(), data.size());
  Bytes archive;
  MemorySink sink(&archive);
  PackOptions o;
  o.mode = PackMode::Model;
  o.verify = false;
  const PackError e = pack_stream(src, sink, o);
  test_hooks::hold_limit = HOLD_LIMIT;
  test_hooks::early_release_above = ~uint64_t{0};
  EXPECT_EQ(e, PackError::EncoderError) << error_name(e);
}

// The writer's memory on long junk mixtures, each through one model
// section writer, in a child that may map 160 MiB more than it starts with
// (the writer took 63 and 90 MB here, its model tables included):
//  - 3 frames per MiB (up to 64 MiB): the literal chunks of the gaps wait
//    for coded frames that come out slowly; the writer holds at most
//    HOLD_LIMIT of them, then ends the section. It never has more than
//    HOLD_LIMIT plus its overshoot allowance (the reader's QUEUE_LIMIT)
//    bytes of input that have not reached its output. (A writer that held
//    on to them took 238 MB.)
//  - 48 frames per MiB (128 MiB): the literal chunks go out a few MiB
//    after they are made, and more than 100 MiB of them pass through the
//    writer's hold in one section. (A hold that kept what it sent took
//    437 MB.)
// zstd runs at level 1 here (the archive's level 19 takes seconds per
// 10 MiB of noise); the writer's holding does not depend on it.
TEST(PackCaps, WriterMemoryStaysBoundedOnLongJunkMixtures) {
  struct Case {
    size_t units, frames;
    bool gaps_wait;  // else: the literals pass through
  };
  for (const Case c : {Case{64, 3, true}, Case{128, 48, false}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames per MiB");
    const int r = in_bounded_child(
        [&c] {
          uint64_t written = 0;
          JunkMixture mix(c.units, c.frames, written);
          struct CountingSink : ByteSink {
            uint64_t& bytes;
            explicit CountingSink(uint64_t& b) : bytes(b) {}
            bool write(const uint8_t*, size_t n) override {
              bytes += n;
              return true;
            }
          } sink(written);
          Xxh3Ptr hash(XXH3_createState());
          HashedSource in(mix, hash.get());
          ChunkWriter w(sink);
          ZstdCCtxPtr cctx(ZSTD_createCCtx());
          ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1);
          ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, ZSTD_WINDOW_LOG);
          l3model::ModelMemory memory;
          ModelSectionWriter section(in, w, cctx.get(), ModelLoss::Tolerate, NO_SECTION_CAP, memory);
          const PackError e = section.run();
          if (e != PackError::Ok) return int(e);
          if (mix.most_ahead() > HOLD_LIMIT + HOLD_OVERSHOOT_ALLOWANCE) {
            std::fprintf(stderr, "%llu bytes of input held\n", static_cast<unsigned long long>(mix.most_ahead()));
            return 200;
          }
          // The mixture does what it is for: its frames are coded, and the
          // literals of its gaps wait, or that many pass through.
          if (section.facts().frames < 8 * c.frames) return 201;
          if (c.gaps_wait && mix.most_ahead() < GAP_CAP / 2) return 202;
          if (!c.gaps_wait && section.facts().literal_bytes < (100u << 20)) return 203;
          return 0;
        },
        160u << 20);
    ASSERT_NE(r, -1) << "crashed";
    ASSERT_NE(r, -2) << "allocated past the bound";
    ASSERT_NE(r, 200) << "the writer held more than its hold's limit";
    ASSERT_NE(r, 201) << "too few frames coded";
    ASSERT_NE(r, 202) << "the literals of the gaps did not wait";
    ASSERT_NE(r, 203) << "too few literals through one section";
    EXPECT_EQ(error_name(PackError(r)), error_name(PackError::Ok));
  }
}
