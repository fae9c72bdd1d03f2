// SPDX-License-Identifier: BSD-3-Clause
// parallel_compressor_test.cpp - archives of parts: every input kind comes
// back whatever the thread counts on either side; the archive depends on
// the part size, not on the threads; an input of one part is the archive
// one thread writes; the trailer sums the parts; a part whose model does
// not pay or fails verification is stored alone.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "pack/archive/archive_format.h"
#include "pack/engine/model_section_writer.h"
#include "pack/parts_fixtures.h"

using namespace l3pack;

namespace {

constexpr uint64_t SMALL_PART = 16u << 10;

Trailer trailer_of(const Bytes& a) { return decode_trailer(&a[a.size() - END_PAYLOAD]); }

}  // namespace

TEST(ParallelCompressor, EveryInputComesBackAcrossThreadCounts) {
  for (const NamedInput& in : round_trip_inputs()) {
    SCOPED_TRACE(in.name);
    const Bytes two = pack_parts(in.bytes, 4, SMALL_PART);
    // Parts when the input is longer than one, else the one-thread archive.
    const bool several = in.bytes.size() > SMALL_PART + SMALL_PART / 2;
    EXPECT_EQ(two.size() >= HEADER_BYTES && two[4] == FORMAT_VERSION_PARTS, several);
    if (several) {
      EXPECT_GE(part_places(two).size(), 2u);
    }
    EXPECT_EQ(pack_parts(in.bytes, 3, SMALL_PART, nullptr, PackMode::Auto, false), two)
        << "the archive must not depend on the threads or on verification";
    for (int threads : {1, 2, 5}) {
      Bytes back;
      EXPECT_EQ(unpack_parts(two, threads, &back), PackError::Ok) << threads << " threads";
      EXPECT_EQ(back, in.bytes) << threads << " threads";
    }
  }
}

TEST(ParallelCompressor, OnePartIsTheOneThreadArchive) {
  const Bytes mp3 = long_mp3();
  const Bytes one = pack_bytes(mp3, PackMode::Auto);
  EXPECT_EQ(pack_parts(mp3, 2, PART_BYTES), one);
  EXPECT_EQ(pack_parts(mp3, 1, SMALL_PART), one);
  // Verified, two or three threads make one part at a time (a coder and
  // its verifier), still in parts: the archive of any other count.
  const Bytes parts = pack_parts(mp3, 2, SMALL_PART, nullptr, PackMode::Auto, false);
  EXPECT_NE(parts, one);
  EXPECT_EQ(pack_parts(mp3, 2, SMALL_PART), parts);
  EXPECT_EQ(pack_parts(mp3, 3, SMALL_PART), parts);
  Bytes back;
  EXPECT_EQ(unpack_parts(one, 2, &back), PackError::Ok);
  EXPECT_EQ(back, mp3);
}

TEST(ParallelCompressor, PartsAreWholeArchivesOfConsecutiveSlicesAndTheTrailerSumsThem) {
  const Bytes mp3 = long_mp3();
  PackReport rep;
  const Bytes a = pack_parts(mp3, 4, SMALL_PART, &rep);
  const std::vector<PartPlace> parts = part_places(a);
  ASSERT_GE(parts.size(), 3u);
  uint64_t original = 0, frames = 0, raw = 0, literals = 0;
  for (const PartPlace& p : parts) {
    const Bytes inner(a.begin() + static_cast<long>(p.body()), a.begin() + static_cast<long>(p.body() + p.length));
    Bytes back;
    ASSERT_EQ(unpack_parts(inner, 1, &back), PackError::Ok);
    ASSERT_EQ(inner[4], FORMAT_VERSION);
    EXPECT_EQ(back, Bytes(mp3.begin() + static_cast<long>(original),
                          mp3.begin() + static_cast<long>(original + p.original)));
    const Trailer t = trailer_of(inner);
    original += p.original;
    frames += t.facts.frames;
    raw += t.facts.raw_frames;
    literals += t.facts.literal_bytes;
  }
  EXPECT_EQ(parts.back().body() + parts.back().length + CHUNK_END_BYTES, a.size()) << "END follows the last part";
  const Trailer t = trailer_of(a);
  EXPECT_EQ(t.facts.original_size, mp3.size());
  EXPECT_EQ(original, mp3.size());
  EXPECT_EQ(t.facts.frames, frames);
  EXPECT_EQ(t.facts.raw_frames, raw);
  EXPECT_EQ(t.facts.literal_bytes, literals);
  EXPECT_EQ(rep.facts.frames, frames);
  EXPECT_GT(frames, 0u);
  const XXH128_hash_t h = XXH3_128bits(mp3.data(), mp3.size());
  EXPECT_EQ(t.hash_high, h.high64);
  EXPECT_EQ(t.hash_low, h.low64);
}

TEST(ParallelCompressor, PartsWhereTheModelDoesNotPayAreStoredAlone) {
  // MP3, then random bytes, then MP3 again: the random part is stored, the
  // others keep the model.
  const Bytes mp3 = long_mp3();
  Bytes in = mp3;
  const Bytes noise = random_bytes(3 * SMALL_PART, 11);
  in.insert(in.end(), noise.begin(), noise.end());
  in.insert(in.end(), mp3.begin(), mp3.end());
  PackReport rep;
  const Bytes a = pack_parts(in, 4, SMALL_PART, &rep);
  EXPECT_TRUE(rep.redone_stored || rep.model_cut);
  EXPECT_FALSE(rep.stored);
  EXPECT_LT(a.size(), in.size());
  Bytes back;
  ASSERT_EQ(unpack_parts(a, 2, &back), PackError::Ok);
  EXPECT_EQ(back, in);
}

TEST(ParallelCompressor, EachPartIsVerifiedAndAFailedOneStored) {
  const Bytes mp3 = long_mp3();
  test_hooks::corrupt_model_frames = true;
  PackReport rep;
  const Bytes a = pack_parts(mp3, 4, SMALL_PART, &rep);
  // Model mode has nothing to fall back on: the run fails.
  ParallelOptions o;
  o.pack.mode = PackMode::Model;
  o.parts = true;
  o.threads = 4;
  o.part_bytes = SMALL_PART;
  MemorySource src(mp3.data(), mp3.size());
  Bytes out;
  MemorySink sink(&out);
  const PackError model = pack_parallel(src, sink, o);
  test_hooks::corrupt_model_frames = false;
  EXPECT_EQ(model, PackError::VerifyFailed);
  EXPECT_TRUE(rep.verify_fell_back);
  EXPECT_TRUE(rep.stored) << "every part failed verification";
  Bytes back;
  ASSERT_EQ(unpack_parts(a, 1, &back), PackError::Ok);
  EXPECT_EQ(back, mp3);
}

// Parts in flight: the input is read no further ahead than the parts
// packed at once and one more (each at most part_bytes_max) and what the
// slicer looks ahead, whatever the input's length: the first part is
// written when at most that much has been read. 512 KiB of zeros in parts
// of 4 KiB, with and without verification (which halves the parts packed
// at once).
TEST(ParallelCompressor, InputIsReadOnlyAsFarAsThePartsInFlight) {
  constexpr uint64_t PART = PART_BYTES_MIN, INPUT = 512u << 10;
  struct Case {
    int threads;
    bool verify;
  };
  for (const Case c : {Case{4, false}, Case{8, true}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads" + (c.verify ? ", verified" : ""));
    struct ZeroSource : ByteSource {
      uint64_t served = 0;
      long read(uint8_t* buf, size_t n) override {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, INPUT - served));
        std::memset(buf, 0, k);
        served += k;
        return static_cast<long>(k);
      }
    } src;
    struct WatchingSink : ByteSink {
      const ZeroSource& src;
      uint64_t bytes = 0, read_at_first_part = 0;
      explicit WatchingSink(const ZeroSource& s) : src(s) {}
      bool write(const uint8_t*, size_t n) override {
        if (bytes >= HEADER_BYTES && read_at_first_part == 0) read_at_first_part = src.served;
        bytes += n;
        return true;
      }
    } sink(src);
    ParallelOptions o;
    o.pack.verify = c.verify;
    o.parts = true;
    o.threads = c.threads;
    o.part_bytes = PART;
    PackReport rep;
    ASSERT_EQ(pack_parallel(src, sink, o, &rep), PackError::Ok);
    EXPECT_EQ(src.served, INPUT);
    EXPECT_EQ(rep.archive_size, sink.bytes);
    const uint64_t workers = c.verify ? c.threads / 2 : c.threads;
    EXPECT_GT(sink.read_at_first_part, 0u);
    EXPECT_LE(sink.read_at_first_part, (workers + 2) * part_bytes_max(PART));
  }
}
