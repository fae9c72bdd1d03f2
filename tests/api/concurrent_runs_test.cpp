// SPDX-License-Identifier: BSD-3-Clause
// Runs on different threads of one process proceed independently; a thread
// may interleave runs of several contexts; a buffer run may continue on
// another thread between calls. These tests also run under
// ThreadSanitizer (test.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "devkit/memory_runs.h"
#include "support/api_runs.h"
#include "support/frame_generator.h"

namespace {

struct Expected {
  std::string name;
  Bytes audio, frames, literals;
};

// Two different files, real ones where present; their streams made on the
// main thread before any other thread starts.
std::vector<Expected> two_files() {
  std::vector<Expected> v;
  const auto streams = conformance_streams();
  for (size_t i = 0; i < streams.size() && v.size() < 2; i += streams.size() / 2 + 1)
    v.push_back({streams[i], read_file(streams[i]), {}, {}});
  for (uint32_t seed = 31; v.size() < 2; ++seed) {
    GeneratorOptions o;
    o.frames = 150;
    v.push_back({"generated " + std::to_string(seed), generate_stream(seed, o).bytes, {}, {}});
  }
  for (Expected& e : v) EXPECT_EQ(encode_memory(e.audio, e.frames, e.literals), L3_DONE) << e.name;
  return v;
}

// A whole round trip, checked byte by byte; the failures as text (gtest
// assertions belong to the main thread's test).
std::string round_trip_on_this_thread(const Expected& e, bool buffers, int repeats) {
  Context c;
  if (!c.ctx) return "no context";
  for (int i = 0; i < repeats; ++i) {
    Bytes frames, literals, back;
    if (buffers) {
      const Pieces p{1000 + 17 * static_cast<size_t>(i), 0, 4093, 61};
      const BufferRun enc = encode_buffers(c.ctx, e.audio, p, frames, literals);
      if (enc.result != L3_DONE || !enc.violation.empty()) return "encode: " + enc.violation;
      const BufferRun dec = decode_buffers(c.ctx, frames, literals, {3001, 29, 7777, 0}, back);
      if (dec.result != L3_DONE || !dec.violation.empty()) return "decode: " + dec.violation;
    } else {
      if (encode_callbacks(c.ctx, e.audio, frames, literals) != L3_DONE) return "encode failed";
      if (decode_callbacks(c.ctx, frames, literals, back) != L3_DONE) return "decode failed";
    }
    if (frames != e.frames) return "frame stream differs";
    if (literals != e.literals) return "literal stream differs";
    if (back != e.audio) return "audio differs";
  }
  return "";
}

}  // namespace

TEST(ConcurrentRuns, TwoThreadsRoundTripDifferentFilesAtOnce) {
  const std::vector<Expected> files = two_files();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_NE(files[0].audio, files[1].audio);
  std::string result[3];
  // Buffers in odd pieces, callbacks, and the in-memory helper on its own
  // thread context.
  std::thread a([&] { result[0] = round_trip_on_this_thread(files[0], true, 2); });
  std::thread b([&] { result[1] = round_trip_on_this_thread(files[1], false, 3); });
  std::thread m([&] {
    Bytes frames, literals, back;
    for (int i = 0; i < 2 && result[2].empty(); ++i) {
      if (encode_memory(files[1].audio, frames, literals) != L3_DONE || frames != files[1].frames)
        result[2] = "memory encode differs";
      else if (decode_memory(frames, literals, back) != L3_DONE || back != files[1].audio)
        result[2] = "memory decode differs";
    }
  });
  a.join();
  b.join();
  m.join();
  EXPECT_EQ(result[0], "") << files[0].name << " through buffers";
  EXPECT_EQ(result[1], "") << files[1].name << " through callbacks";
  EXPECT_EQ(result[2], "") << files[1].name << " in memory";
}

// One thread, two buffer runs, calls alternating: each call serves its own
// context only.
TEST(ConcurrentRuns, OneThreadInterleavesTwoContexts) {
  const std::vector<Expected> files = two_files();
  Context c[2];
  Bytes space[2] = {Bytes(5000), Bytes(5000)};
  Bytes frames[2];
  l3_in_buffer in[2];
  l3_out_buffer f[2], l[2];
  int r[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(l3_encode_init(c[k].ctx), L3_OK);
    in[k] = {files[k].audio.data(), files[k].audio.size(), 0};
    f[k] = {space[k].data(), 4000, 0};
    l[k] = {space[k].data() + 4000, 1000, 0};
    r[k] = L3_NEED_FRAMES_OUT;
  }
  Bytes literals[2];
  while (r[0] > 0 || r[1] > 0) {
    for (int k = 0; k < 2; ++k) {
      if (r[k] <= 0) continue;
      r[k] = l3_encode_stream(c[k].ctx, &in[k], 1, &f[k], &l[k]);
      frames[k].insert(frames[k].end(), space[k].begin(), space[k].begin() + static_cast<long>(f[k].pos));
      literals[k].insert(literals[k].end(), space[k].begin() + 4000,
                         space[k].begin() + 4000 + static_cast<long>(l[k].pos));
      f[k].pos = 0;
      l[k].pos = 0;
    }
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r[k], L3_DONE);
    EXPECT_TRUE(frames[k] == files[k].frames) << files[k].name;
    EXPECT_TRUE(literals[k] == files[k].literals) << files[k].name;
  }
}

// A buffer run may continue on any thread, one thread at a time: every call
// here runs on a fresh thread, joined before the next starts (the join is
// the hand-off), in small pieces so that the worker parks and moves many
// times, in both directions; every byte of both streams and of the rebuilt
// audio is checked, and no call reports L3_ERROR_WRONG_THREAD.
TEST(ConcurrentRuns, ABufferRunHopsThreadsBetweenCalls) {
  const std::vector<Expected> files = two_files();
  const Expected& e = files[0];
  Context c;
  ASSERT_NE(c.ctx, nullptr);
  int hops = 0;
  // One call on a thread of its own.
  auto on_new_thread = [&](auto call) {
    int r = 0;
    std::thread([&] { r = call(); }).join();
    ++hops;
    return r;
  };

  Bytes frames, literals;
  Bytes fspace(3001), lspace(257);
  l3_in_buffer in{e.audio.data(), 0, 0};
  l3_out_buffer f{fspace.data(), fspace.size(), 0}, l{lspace.data(), lspace.size(), 0};
  ASSERT_EQ(on_new_thread([&] { return l3_encode_init(c.ctx); }), L3_OK);
  int r = L3_NEED_AUDIO_IN;
  for (int calls = 0; r > 0 && calls < 1000000; ++calls) {
    if (r == L3_NEED_AUDIO_IN) in.size = std::min(in.size + 7001, e.audio.size());
    const int ends = in.size == e.audio.size();
    r = on_new_thread([&] { return l3_encode_stream(c.ctx, &in, ends, &f, &l); });
    ASSERT_NE(r, L3_ERROR_WRONG_THREAD);
    frames.insert(frames.end(), fspace.begin(), fspace.begin() + static_cast<long>(f.pos));
    literals.insert(literals.end(), lspace.begin(), lspace.begin() + static_cast<long>(l.pos));
    f.pos = l.pos = 0;
  }
  EXPECT_EQ(r, L3_DONE);
  EXPECT_TRUE(frames == e.frames) << e.name;
  EXPECT_TRUE(literals == e.literals) << e.name;
  const int encode_hops = hops;
  EXPECT_GT(encode_hops, 20);

  Bytes audio;
  Bytes aspace(4093);
  l3_in_buffer fin{frames.data(), 0, 0}, lin{literals.data(), 0, 0};
  l3_out_buffer out{aspace.data(), aspace.size(), 0};
  ASSERT_EQ(on_new_thread([&] { return l3_decode_init(c.ctx); }), L3_OK);
  r = L3_NEED_FRAMES_IN;
  for (int calls = 0; r > 0 && calls < 1000000; ++calls) {
    if (r == L3_NEED_FRAMES_IN) fin.size = std::min(fin.size + 9973, frames.size());
    if (r == L3_NEED_LITERALS_IN) lin.size = std::min(lin.size + 101, literals.size());
    const int fends = fin.size == frames.size(), lends = lin.size == literals.size();
    r = on_new_thread([&] { return l3_decode_stream(c.ctx, &fin, fends, &lin, lends, &out); });
    ASSERT_NE(r, L3_ERROR_WRONG_THREAD);
    audio.insert(audio.end(), aspace.begin(), aspace.begin() + static_cast<long>(out.pos));
    out.pos = 0;
  }
  EXPECT_EQ(r, L3_DONE);
  EXPECT_TRUE(audio == e.audio) << e.name;
  EXPECT_GT(hops - encode_hops, 20);
}
