// SPDX-License-Identifier: BSD-3-Clause
// Encode then decode gives every input back byte for byte, and the frame
// stream has the exact layout of the container format.
#include <gtest/gtest.h>

#include <random>

#include "devkit/memory_runs.h"
#include "support/test_support.h"

namespace {

// Needs lame on the machine, so callers check have_lame() first. An empty result records a
// non-fatal failure and is still returned, so the calling test goes on with empty bytes.
Bytes lame_or_skip(const Bytes& wav, const std::string& args) {
  Bytes mp3 = lame_encode(wav, args);
  EXPECT_FALSE(mp3.empty()) << "lame " << args;
  return mp3;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(RoundTrip, ConformanceStreams) {
  auto streams = conformance_streams();
  if (streams.empty()) GTEST_SKIP() << vectors_missing_reason();
  for (const auto& s : streams) {
    Bytes audio = read_file(s);
    Bytes frames;
    // round_trip also hands back the frame stream through its second argument, and the record
    // counts below are taken from that stream.
    EXPECT_TRUE(round_trip(audio, &frames)) << s;
    FrameStats st = frame_stats(frames);
    // Free-format frames are not taken; every other stream is made of frames
    // (the file name tells, not the folders above it).
    if (s.substr(s.find_last_of('/') + 1).find("free") == std::string::npos) {
      EXPECT_GT(st.records, 0u) << s;
    } else {
      // A free-format stream must still come back whole, but with no frame records at all.
      EXPECT_EQ(st.records, 0u) << s;
    }
  }
}

TEST(RoundTrip, LameFilesOfEveryRateAndMode) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  struct Case {
    int rate, channels;
    const char* args;
  };
  // The rates cover MPEG-1 (32000 to 48000), MPEG-2 (16000 to 24000) and MPEG-2.5 (8000 to 12000),
  // which differ in header bits and frame length.
  const Case cases[] = {
      {44100, 2, "-b 128"},
      {48000, 2, "-b 320 -m s"},
      {32000, 1, "-b 32 -m m"},
      {44100, 2, "-V 2"},
      {44100, 2, "-V 7 -m j"},
      {44100, 2, "-b 192 -m d"},
      {44100, 2, "-p -b 160"},
      {44100, 2, "-b 128 -t"},  // no info tag
      {44100, 2, "--freeformat -b 400"},
      {22050, 2, "-b 64"},
      {24000, 2, "-b 8"},
      {16000, 1, "-b 8 -m m"},
      {24000, 1, "-b 8 -m m -p"},
      {11025, 2, "-b 32"},
      {12000, 1, "-b 16 -m m"},
      {8000, 2, "-b 8 -p"},
      {8000, 1, "-V 9 -m m"},
      {22050, 2, "-b 160 -m j"},
  };
  for (const Case& c : cases) {
    // lame takes the rate in kHz, so 22050 becomes "22.050000". Naming the input's own rate keeps
    // lame from choosing a lower one at small bit rates.
    std::string args = std::string(c.args) + " --resample " + std::to_string(c.rate / 1000.0);
    Bytes mp3 = lame_or_skip(make_wav(c.rate, c.channels, 2.0, static_cast<uint32_t>(c.rate)), args);
    Bytes frames;
    EXPECT_TRUE(round_trip(mp3, &frames)) << args;
    FrameStats st = frame_stats(frames);
    if (std::string(c.args).find("freeformat") == std::string::npos) {
      // A loose floor: two seconds at 8000 Hz, with 576 samples a frame, is already about 27
      // frames.
      EXPECT_GT(st.records, 10u) << args;
    }
  }
}

TEST(RoundTrip, LameFilesWithTags) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  Bytes wav = make_wav(44100, 2, 1.5);
  // ID3v1 sits after the audio and ID3v2 before it, so non-frame bytes are tried at both ends, the
  // last case with a padded tag.
  for (const char* args : {"--id3v1-only --tt Title --ta Artist", "--id3v2-only --tt Title --tc Comment",
                           "--add-id3v2 --pad-id3v2-size 3000 --tt T"}) {
    Bytes mp3 = lame_or_skip(wav, args);
    EXPECT_TRUE(round_trip(mp3)) << args;
  }
}

TEST(RoundTrip, DamagedAndUnusualInputs) {
  Bytes mp3;
  // Without lame, mp3 stays empty and the test still runs the synthetic cases instead of being
  // skipped.
  if (have_lame()) mp3 = lame_encode(make_wav(44100, 2, 1.0), "-b 128");
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(42);
  Bytes random(100000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"random bytes", random},
      {"all 0xFF", Bytes(70000, 0xFF)},
      {"exactly 65536 bytes", Bytes(65536, 0x55)},
      {"sync-like junk", Bytes(5000, 0xFB)},
  };
  if (!mp3.empty()) {
    Bytes junk_between = mp3;
    // 0xFF 0xFB is how an MPEG-1 Layer III header begins, so the junk itself holds a false sync.
    junk_between.insert(junk_between.begin() + 5000, {1, 2, 3, 0xFF, 0xFB, 9});
    Bytes deleted = mp3;
    // Every later byte moves down by one, so frames after this point no longer lie where the
    // earlier ones predict.
    deleted.erase(deleted.begin() + 7000);
    Bytes other = lame_encode(make_wav(22050, 1, 1.0, 3), "-b 32 -m m --resample 22.05");
    cases.push_back({"junk between frames", junk_between});
    cases.push_back({"byte deleted inside a run", deleted});
    cases.push_back({"two rates concatenated", concat({mp3, other, mp3})});
    cases.push_back({"mp3 inside random bytes", concat({Bytes(random.begin(), random.begin() + 999), mp3, random})});
    Bytes flipped = mp3;
    // Flips one bit at 3000, 7111, 11222 and so on; the step is no multiple of the frame length,
    // so the hits fall at different places within frames.
    for (size_t i = 3000; i < flipped.size(); i += 4111) flipped[i] ^= 0x10;
    cases.push_back({"flipped bits", flipped});
  }
  for (const auto& [name, audio] : cases) EXPECT_TRUE(round_trip(audio)) << name;
}

TEST(RoundTrip, ShortFileCutAtEveryOffset) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  Bytes mp3 = lame_or_skip(make_wav(44100, 2, 0.2), "-b 128 -t");
  // Three frames from the middle of the file (reservoir in use).
  ASSERT_GT(mp3.size(), 6 * 417u);
  // 417 is 144 * 128000 / 44100 rounded down, the length of an unpadded frame. The size check
  // above keeps the end of this slice, 2085, inside the file.
  Bytes three(mp3.begin() + 2 * 417, mp3.begin() + 5 * 417);
  // Both ends count: cut 0 is the empty input and the last cut is the whole slice. ASSERT stops at
  // the first offset that fails.
  for (size_t cut = 0; cut <= three.size(); ++cut) {
    Bytes part(three.begin(), three.begin() + static_cast<long>(cut));
    ASSERT_TRUE(round_trip(part)) << "cut at " << cut;
  }
}

TEST(FrameStreamBytes, EmptyInput) {
  Bytes frames, literals;
  ASSERT_EQ(encode_memory({}, frames, literals), L3_DONE);
  // The last byte is the end marker's count as a varint: 2 * 0 + 2 = 2, with the high bit set on a
  // varint's final byte, gives 0x82.
  EXPECT_EQ(frames, (Bytes{0x01, 0x00, 0x82, 0x82}));
  EXPECT_TRUE(literals.empty());
}

TEST(FrameStreamBytes, JunkOnlyGivesEndMarkerWithItsCount) {
  Bytes junk = {1, 2, 3, 4, 5};
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(junk, frames, literals), L3_DONE);
  // 12 with the final-byte bit set is 0x8C.
  EXPECT_EQ(frames, (Bytes{0x01, 0x00, 0x82, 0x8C}));  // 2 * 5 + 2
  EXPECT_EQ(literals, junk);
}

TEST(FrameStreamBytes, OneFrameAloneAndJunkBeforeARun) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  // With -t there is no info frame, so the file opens with an audio frame.
  Bytes mp3 = lame_or_skip(make_wav(44100, 2, 0.3), "-b 128 -t");
  // A frame whose main_data_begin is 0: the first frame of a file.
  Bytes one(mp3.begin(), mp3.begin() + 417);
  ASSERT_EQ(one[0], 0xFF);
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(one, frames, literals), L3_DONE);
  // Five bytes before the body, a body of 5610 bytes, then the four-byte end marker.
  ASSERT_EQ(frames.size(), 4u + 1 + 5610 + 4);
  // The fourth byte is odd under its high bit, 2 * 0 + 1, where an end marker has an even value: a
  // run with no junk before it.
  EXPECT_EQ(Bytes(frames.begin(), frames.begin() + 5), (Bytes{0x01, 0x00, 0x82, 0x81, 0x80}));
  // Header bytes reversed at body offsets 0 to 3.
  EXPECT_EQ(frames[5], one[3]);
  EXPECT_EQ(frames[6], one[2]);
  EXPECT_EQ(frames[7], one[1]);
  EXPECT_EQ(frames[8], one[0]);
  EXPECT_EQ(Bytes(frames.end() - 4, frames.end()), (Bytes{0x01, 0x00, 0x82, 0x82}));
  // The literal stream is the tail: run length 417 as a varint, then B.
  ASSERT_GE(literals.size(), 3u);
  EXPECT_EQ(literals[0], 417 & 127);
  // Low seven bits come first: 417 = 3 * 128 + 33, so the bytes are 0x21 and then 0x83, whose high
  // bit ends the number.
  EXPECT_EQ(literals[1], 0x80 | (417 >> 7));

  Bytes junk_first = concat({Bytes{7, 8, 9}, one});
  // The same two vectors are used again, so the checks below hold only if encode_memory replaces
  // what they held.
  ASSERT_EQ(encode_memory(junk_first, frames, literals), L3_DONE);
  // Three junk bytes before a run give 2 * 3 + 1 = 7, stored as 0x87.
  EXPECT_EQ(Bytes(frames.begin(), frames.begin() + 4), (Bytes{0x01, 0x00, 0x82, 0x87}));
  EXPECT_EQ(Bytes(literals.begin(), literals.begin() + 3), (Bytes{7, 8, 9}));
}

TEST(RoundTrip, LargeFileCrossesSeveralAlignmentBoundaries) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  // Thirty seconds is about 1148 frames of 1152 samples, so the records come to over 6 million
  // bytes, well above the 4 MiB checked below.
  Bytes mp3 = lame_or_skip(make_wav(44100, 2, 30.0, 9), "-b 320");
  Bytes frames;
  ASSERT_TRUE(round_trip(mp3, &frames));
  // Each 320 kbit/s frame becomes a record of about 5.6 KiB.
  EXPECT_GT(frames.size(), 4u * 1048576);
}
