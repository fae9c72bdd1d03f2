// Runs on different threads of one process proceed independently; a thread
// may interleave runs of several contexts; a buffer run refuses to be
// continued on a thread other than the one its worker started on. These
// tests also run under ThreadSanitizer (test.sh).
#include <gtest/gtest.h>

#include <thread>

#include "api/memory_streams.h"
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
  for (Expected& e : v) EXPECT_EQ(encode_memory(e.audio, e.frames, e.literals), EXIT_OK) << e.name;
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
      if (encode_memory(files[1].audio, frames, literals) != EXIT_OK || frames != files[1].frames)
        result[2] = "memory encode differs";
      else if (decode_memory(frames, literals, back) != EXIT_OK || back != files[1].audio)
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

// A run parked mid-way refuses another thread and leaves its buffers alone;
// its own thread finishes it. A run is bound by its first working call, not
// by init, and a new init frees the context for any thread.
TEST(ConcurrentRuns, ARunStaysOnTheThreadItStartedOn) {
  const std::vector<Expected> files = two_files();
  const Expected& e = files[0];
  Context c;
  Bytes frames, literals;
  Bytes fspace(1 << 16), lspace(1 << 16);
  l3_in_buffer in{e.audio.data(), e.audio.size() / 3, 0};
  l3_out_buffer f{fspace.data(), fspace.size(), 0}, l{lspace.data(), lspace.size(), 0};
  auto collect = [&] {
    frames.insert(frames.end(), fspace.begin(), fspace.begin() + static_cast<long>(f.pos));
    literals.insert(literals.end(), lspace.begin(), lspace.begin() + static_cast<long>(l.pos));
    f.pos = l.pos = 0;
  };

  // Initialized here, started on another thread: that thread owns the run.
  ASSERT_EQ(l3_encode_init(c.ctx), L3_OK);
  int r = 0;
  std::thread([&] { r = l3_encode_stream(c.ctx, &in, 0, &f, &l); }).join();
  ASSERT_GT(r, 0);
  const size_t in_pos = in.pos, f_pos = f.pos;
  EXPECT_EQ(l3_encode_stream(c.ctx, &in, 0, &f, &l), L3_ERROR_WRONG_THREAD);
  EXPECT_EQ(in.pos, in_pos);
  EXPECT_EQ(f.pos, f_pos);

  // A new run, started and finished on this thread, while another thread
  // is refused in between.
  frames.clear();
  literals.clear();
  ASSERT_EQ(l3_encode_init(c.ctx), L3_OK);
  in = {e.audio.data(), e.audio.size() / 3, 0};
  f.pos = l.pos = 0;
  r = l3_encode_stream(c.ctx, &in, 0, &f, &l);
  ASSERT_GT(r, 0);
  int other = 0;
  std::thread([&] { other = l3_encode_stream(c.ctx, &in, 0, &f, &l); }).join();
  EXPECT_EQ(other, L3_ERROR_WRONG_THREAD);
  int ends = 0;
  for (int calls = 0; r > 0 && calls < 100000; ++calls) {
    collect();
    if (r == L3_NEED_AUDIO_IN) {
      in = {e.audio.data() + e.audio.size() / 3, e.audio.size() - e.audio.size() / 3, 0};
      ends = 1;
    }
    r = l3_encode_stream(c.ctx, &in, ends, &f, &l);
  }
  collect();
  EXPECT_EQ(r, L3_DONE);
  EXPECT_TRUE(frames == e.frames);
  EXPECT_TRUE(literals == e.literals);
  // Finished: the result is the same from any thread.
  std::thread([&] { other = l3_encode_stream(c.ctx, &in, 1, &f, &l); }).join();
  EXPECT_EQ(other, L3_DONE);
}
