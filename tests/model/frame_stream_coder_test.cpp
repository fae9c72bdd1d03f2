// SPDX-License-Identifier: BSD-3-Clause
// FramePacker / FrameUnpacker: exact round trips of real and generated frame
// streams (gaps aside), the rebuilt MP3, refusal of streams the coder cannot
// represent, and hostile coded input to the unpacker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "devkit/memory_runs.h"
#include "format/stream_format.h"
#include "model/frame_stream_coder.h"
#include "support/frame_coding.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

bool pack(const Bytes& frames, Bytes& coded, size_t piece) { return pack_frames(frames, coded, piece); }
long unpack(const Bytes& coded, Bytes& out, size_t piece, size_t limit = SIZE_MAX) {
  return unpack_frames(coded, out, piece, limit);
}

// Full check of one audio file: split, pack, unpack, compare, rebuild.
void check_audio(const Bytes& audio, const std::string& what, size_t piece = 65536) {
  check_frame_round_trip(audio, what, piece, l3model::MODEL_VERSION);
}

}  // namespace

TEST(FrameStreamCoder, LameFilesRoundTrip) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed";
  struct Case {
    int rate, channels;
    double seconds;
    const char* args;
  };
  // The 12-second stereo file makes a frame stream of more than 2 MiB, so
  // alignment gaps occur; the others cover VBR, mono, MPEG-2 and -2.5, and
  // MPEG-1 on either side of the highest bitrate whose tables come after
  // the values (224k after, 256k before).
  const Case cases[] = {{44100, 2, 12.0, "-b 128"}, {44100, 2, 3.0, "-V 2"},      {44100, 1, 2.0, "-b 64"},
                        {22050, 2, 2.0, "-b 48"},    {11025, 1, 2.0, "-b 16"},     {44100, 2, 2.0, "-b 320 -p"},
                        {44100, 2, 2.0, "-b 224"},   {44100, 2, 2.0, "-b 256"}};
  for (const Case& c : cases) {
    const Bytes mp3 = lame_encode(make_wav(c.rate, c.channels, c.seconds, 3), c.args);
    ASSERT_FALSE(mp3.empty()) << c.args;
    check_audio(mp3, c.args);
  }
}

TEST(FrameStreamCoder, ConformanceAndGeneratedStreamsRoundTrip) {
  for (const std::string& path : conformance_streams()) check_audio(read_file(path), path);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    GeneratorOptions opt;
    opt.frames = 24;
    const GeneratedStream g = generate_stream(seed, opt);
    // Junk between generated streams makes several runs and literal gaps.
    Bytes audio = g.bytes;
    audio.insert(audio.begin(), {'I', 'D', '3', 1, 2});
    const GeneratedStream g2 = generate_stream(seed + 100, opt);
    audio.push_back(0x55);
    audio.insert(audio.end(), g2.bytes.begin(), g2.bytes.end());
    check_audio(audio, "generated seed " + std::to_string(seed));
  }
}

TEST(FrameStreamCoder, PiecesOfAnySizeAndEdgeStreams) {
  // One byte at a time on both sides.
  if (have_lame()) check_audio(lame_encode(make_wav(44100, 2, 0.5, 9), "-b 128"), "byte pieces", 1);
  // Empty audio, junk only, a single frame.
  check_audio({}, "empty");
  check_audio(Bytes(1000, 0x11), "junk");
  const GeneratedStream g = generate_stream(7, GeneratorOptions{.frames = 1});
  check_audio(g.bytes, "one frame");
}

TEST(FrameStreamCoder, CostStatisticsOnlyOnRequestAndNeverChangeTheCode) {
  Bytes frames, lits;
  ASSERT_EQ(encode_memory(generate_stream(9).bytes, frames, lits), 0);
  Bytes coded[2];
  uint64_t total[2] = {0, 0};
  for (int on = 0; on < 2; ++on) {
    l3model::FramePacker packer({&coded[on], bytes_sink_write});
    packer.set_cost_stats(on == 1);
    ASSERT_TRUE(packer.write(frames.data(), frames.size()));
    ASSERT_TRUE(packer.finish());
    const l3model::PackStats& s = packer.stats();
    EXPECT_GT(s.records, 0u);
    total[on] = s.cost_items + s.cost_header_side + s.cost_scalefac + s.cost_structure + s.cost_magnitude +
                s.cost_sign + s.cost_leftover;
  }
  EXPECT_EQ(total[0], 0u);
  // The ideal length (from a 12-bit cost table) is within 1% of the coded length.
  const double ideal = static_cast<double>(total[1]) / 2048.0, real = static_cast<double>(coded[1].size());
  EXPECT_NEAR(ideal, real, real / 100.0);
  EXPECT_TRUE(coded[0] == coded[1]);
}

TEST(FrameStreamCoder, RefusesWhatItCannotRepresent) {
  Bytes frames, lits;
  ASSERT_EQ(encode_memory(generate_stream(3).bytes, frames, lits), 0);
  Bytes coded;
  // Truncated stream: ends before its end marker.
  EXPECT_FALSE(pack(Bytes(frames.begin(), frames.end() - 1), coded, 4096));
  // Bytes after the end marker.
  Bytes longer = frames;
  longer.push_back(0x80);
  coded.clear();
  EXPECT_FALSE(pack(longer, coded, 4096));
  // A marker varint that is not in its shortest form: 01 00 82 -> 01 80 80 82 is not a varint
  // of this format; 81 -> 01 80 is the value 1 in two bytes.
  Bytes padded = frames;
  ASSERT_EQ(padded[3], 0x81);  // start marker, g = 0
  padded[3] = 0x01;
  padded.insert(padded.begin() + 4, 0x80);
  coded.clear();
  EXPECT_FALSE(pack(padded, coded, 4096));
  // Not starting with an item at all is fine as bytes go, but a record
  // before any marker still round-trips (the decoder, not the coder, refuses it).
}

TEST(FrameStreamCoder, HostileCodedInputNeverCrashes) {
  Bytes frames, lits, coded;
  ASSERT_EQ(encode_memory(generate_stream(5).bytes, frames, lits), 0);
  ASSERT_TRUE(pack(frames, coded, 65536));
  std::mt19937 rng(42);
  int damaged_seen = 0;
  for (int trial = 0; trial < 60; ++trial) {
    Bytes bad;
    if (trial < 20) {  // random bytes
      bad.resize(rng() % 4000);
      for (auto& b : bad) b = static_cast<uint8_t>(rng());
    } else if (trial < 40) {  // truncated
      bad.assign(coded.begin(), coded.begin() + static_cast<long>(rng() % coded.size()));
    } else {  // flipped bits
      bad = coded;
      for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    Bytes out;
    const long r = unpack(bad, out, 65536, 64u << 20);
    if (r < 0) ++damaged_seen;
    if (trial >= 20 && trial < 40) {
      EXPECT_EQ(r, -1) << "a truncated stream must be reported, trial " << trial;
    }
  }
  EXPECT_GT(damaged_seen, 20);
}

// Coded streams the fuzzer found that once made the decoder compute out of
// range (signed overflow, caught by the sanitizer build): each must decode
// to a clean end or a reported failure.
TEST(FrameStreamCoder, HostileCodedInputsFoundByFuzzing) {
  for (const char* name : {"part2_3_length_extreme.bin"}) {
    std::ifstream f(std::string(L3_HOSTILE_DIR) + "/" + name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    const Bytes bad((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bad.empty()) << name;
    Bytes out;
    const long r = unpack(bad, out, 65536, 1u << 20);
    EXPECT_GE(r, -1) << name;  // a clean end, a reported failure, or the cap reached
  }
}

// The coded-byte callbacks report failures: a source that fails ends the
// unpacker at once (a failure, not a clean end, however much it had read),
// and a sink that fails ends the packer.
TEST(FrameStreamCoder, FailingSourceOrSinkStopsTheCoder) {
  Bytes frames, lits, coded;
  ASSERT_EQ(encode_memory(generate_stream(6, GeneratorOptions{.frames = 40}).bytes, frames, lits), 0);
  ASSERT_TRUE(pack(frames, coded, 65536));
  struct Failing {
    const Bytes* v;
    size_t good;  // bytes handed out before the failure
    size_t pos = 0;
    int calls_after_failure = 0;
  };
  auto failing_read = [](void* ctx, void* p, size_t n) -> long {
    auto* s = static_cast<Failing*>(ctx);
    if (s->pos == s->good) {
      ++s->calls_after_failure;
      return -1;
    }
    const size_t k = std::min({n, s->good - s->pos, size_t{100}});
    std::memcpy(p, s->v->data() + s->pos, k);
    s->pos += k;
    return static_cast<long>(k);
  };
  for (const size_t good : {size_t{0}, size_t{3}, coded.size() / 2, coded.size() - 1}) {
    SCOPED_TRACE(good);
    Failing src{&coded, good};
    l3model::FrameUnpacker unpacker({&src, failing_read});
    ASSERT_TRUE(unpacker.ok());
    Bytes out;
    std::vector<uint8_t> buf(4096);
    long r;
    while ((r = unpacker.read(buf.data(), buf.size())) > 0) out.insert(out.end(), buf.begin(), buf.begin() + r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(src.calls_after_failure, 1);
    EXPECT_LT(out.size(), frames.size());
  }
  auto refusing_write = [](void* ctx, const void*, size_t) -> int {
    ++*static_cast<int*>(ctx);
    return 1;
  };
  int writes = 0;
  l3model::FramePacker packer({&writes, refusing_write});
  bool ok = true;
  for (size_t pos = 0; ok && pos < frames.size(); pos += 1000)
    ok = packer.write(frames.data() + pos, std::min<size_t>(1000, frames.size() - pos));
  EXPECT_FALSE(ok && packer.finish());
  EXPECT_EQ(writes, 1);
}

// The decoder takes exactly the bytes the encoder wrote: a coded stream that
// lost any of its last bytes is damaged, also when what was lost were zero
// bytes that the decoder's zero fill would have supplied.
TEST(FrameStreamCoder, CodedStreamCutShortIsReported) {
  // The coder alone: the flush's last byte removed, and a last byte forced to
  // zero and then removed, decode every decision right but read past the end.
  const int bits[] = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1};
  Bytes coded;
  l3model::ArithCoder enc;
  enc.start_encoding({&coded, bytes_sink_write});
  for (int i = 0; i < 400; ++i) enc.code(bits[i % 12], 20000 + 3000 * (i % 7));
  ASSERT_TRUE(enc.finish_encoding());
  Bytes zero_end = coded;
  zero_end.back() = 0;
  for (const Bytes* whole : {&coded, &zero_end})
    for (size_t cut = 0; cut <= 1; ++cut) {
      Bytes data(whole->begin(), whole->end() - static_cast<long>(cut));
      BytesSource src{&data};
      l3model::ArithCoder dec;
      dec.start_decoding({&src, bytes_source_read});
      for (int i = 0; i < 400; ++i) dec.code(0, 20000 + 3000 * (i % 7));
      EXPECT_EQ(dec.read_past_end(), cut == 1) << "cut " << cut;
      EXPECT_FALSE(dec.failed());
    }
  // Whole frame streams: cut by one to four bytes, each is refused.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Bytes frames, lits, packed;
    ASSERT_EQ(encode_memory(generate_stream(seed).bytes, frames, lits), 0);
    ASSERT_TRUE(pack(frames, packed, 65536));
    for (size_t cut = 1; cut <= 4; ++cut) {
      Bytes out;
      EXPECT_EQ(unpack(Bytes(packed.begin(), packed.end() - static_cast<long>(cut)), out, 65536), -1)
          << "seed " << seed << " cut " << cut;
    }
  }
}
