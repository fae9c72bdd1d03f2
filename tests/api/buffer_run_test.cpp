// SPDX-License-Identifier: BSD-3-Clause
// Buffer runs: input offered in pieces of any size and output space of any
// size give exactly the bytes of a callback run; the result names what the
// run waits for; damage is reported once the audio rebuilt before it has
// been delivered; misuse is refused with a named error.
#include <gtest/gtest.h>

#include "devkit/memory_runs.h"
#include "support/api_runs.h"
#include "support/frame_generator.h"

namespace {

// Audio with literal bytes before, between and after runs of frames.
Bytes mixed_audio() {
  GeneratorOptions o;
  o.frames = 40;
  Bytes a = generate_stream(7, o).bytes;
  Bytes junk(3000, 0x5A);
  a.insert(a.begin(), junk.begin(), junk.end());
  Bytes b = generate_stream(8, o).bytes;
  a.insert(a.end(), junk.begin(), junk.begin() + 100);
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), junk.begin(), junk.begin() + 17);
  return a;
}

// Real files where present, else generated ones.
std::vector<std::pair<std::string, Bytes>> inputs() {
  std::vector<std::pair<std::string, Bytes>> v = {{"mixed", mixed_audio()}, {"empty", {}}};
  const auto streams = conformance_streams();
  if (!streams.empty()) v.push_back({streams.back(), read_file(streams.back())});
  if (have_lame()) v.push_back({"lame -V2", lame_encode(make_wav(44100, 2, 4.0, 3), "-V 2")});
  return v;
}

}  // namespace

TEST(BufferRuns, AnyPieceSizesGiveTheBytesOfACallbackRun) {
  Context c;
  ASSERT_NE(c.ctx, nullptr);
  const Pieces sizes[] = {
      {1, 1, 1, 1},                // one byte at a time
      {4093, 7, 1021, 13},         // odd sizes, tiny literal pieces
      {65536, 65536, 65536, 65536},
      {100000, 3, 200000, 5},      // more than a block at once
  };
  for (const auto& [name, audio] : inputs()) {
    Bytes frames, literals, back;
    ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE) << name;
    for (const Pieces& p : sizes) {
      // A byte-wise run over a large file takes long; it is covered by the
      // small inputs.
      if (p.in1 == 1 && audio.size() > 50000) continue;
      SCOPED_TRACE(name + " pieces " + std::to_string(p.in1) + "/" + std::to_string(p.in2) + "/" +
                   std::to_string(p.out1) + "/" + std::to_string(p.out2));
      Bytes f, l;
      const BufferRun enc = encode_buffers(c.ctx, audio, p, f, l);
      EXPECT_EQ(enc.violation, "");
      ASSERT_EQ(enc.result, L3_DONE);
      EXPECT_TRUE(f == frames);
      EXPECT_TRUE(l == literals);
      // The decoder takes the frame stream in in1 pieces, the literal stream
      // in in2 pieces, and writes audio into out2-sized space.
      const BufferRun dec = decode_buffers(c.ctx, frames, literals, {p.in1, p.in2, p.out2, 0}, back);
      EXPECT_EQ(dec.violation, "");
      ASSERT_EQ(dec.result, L3_DONE);
      EXPECT_TRUE(back == audio);
      // Byte-sized pieces make both runs wait for input.
      if (p.in1 == 1 && !audio.empty()) {
        EXPECT_GT(dec.needs[L3_NEED_FRAMES_IN], 0);
        EXPECT_GT(enc.needs[L3_NEED_AUDIO_IN], 0);
      }
    }
  }
}

// The decoder names the input it waits for: with no literal bytes offered
// it asks for literals, with no frame bytes for frames, and it takes none
// of the other input meanwhile.
TEST(BufferRuns, DecoderSaysWhichInputItWaitsFor) {
  Context c;
  const Bytes audio = mixed_audio();
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  ASSERT_GT(literals.size(), 100u);
  Bytes space(1 << 20);
  l3_out_buffer out{space.data(), space.size(), 0};

  ASSERT_EQ(l3_decode_init(c.ctx), L3_OK);
  l3_in_buffer f{frames.data(), frames.size(), 0}, none{nullptr, 0, 0};
  // The stream opens with 3000 literal bytes: the first marker is read,
  // then the literals are needed.
  EXPECT_EQ(l3_decode_stream(c.ctx, &f, 1, &none, 0, &out), L3_NEED_LITERALS_IN);
  const size_t frames_taken = f.pos;
  EXPECT_GT(frames_taken, 0u);
  EXPECT_EQ(l3_decode_stream(c.ctx, &f, 1, nullptr, 0, &out), L3_NEED_LITERALS_IN);
  EXPECT_EQ(f.pos, frames_taken);
  EXPECT_EQ(out.pos, 0u);

  // Now all literals but no further frames.
  ASSERT_EQ(l3_decode_init(c.ctx), L3_OK);
  out.pos = 0;
  l3_in_buffer l{literals.data(), literals.size(), 0};
  EXPECT_EQ(l3_decode_stream(c.ctx, nullptr, 0, &l, 1, &out), L3_NEED_FRAMES_IN);
  EXPECT_EQ(l.pos, 0u);
  l3_in_buffer head{frames.data(), 3, 0};
  EXPECT_EQ(l3_decode_stream(c.ctx, &head, 0, &l, 1, &out), L3_NEED_FRAMES_IN);
  EXPECT_EQ(head.pos, 3u);
  l3_in_buffer rest{frames.data() + 3, frames.size() - 3, 0};
  EXPECT_EQ(l3_decode_stream(c.ctx, &rest, 1, &l, 1, &out), L3_DONE);
  EXPECT_EQ(out.pos, audio.size());
  EXPECT_TRUE(Bytes(space.begin(), space.begin() + static_cast<long>(out.pos)) == audio);
  // The final result repeats and no buffer is touched.
  const size_t before = rest.pos;
  EXPECT_EQ(l3_decode_stream(c.ctx, &rest, 1, &l, 1, &out), L3_DONE);
  EXPECT_EQ(rest.pos, before);
}

// On damage the audio rebuilt before it is delivered first, through an
// output too small to take it at once; then the damage value comes back,
// and again on every later call. Callback and buffer runs agree.
TEST(BufferRuns, DamageComesAfterTheRebuiltAudio) {
  Context c;
  const Bytes audio = mixed_audio();
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  struct Case {
    const char* what;
    Bytes frames, literals;
    int result;
  };
  const Case cases[] = {
      {"frame stream cut", Bytes(frames.begin(), frames.begin() + static_cast<long>(frames.size() / 2)),
       literals, L3_ERROR_FRAMES_TRUNCATED},
      {"literal stream cut", frames, Bytes(literals.begin(), literals.begin() + 1500),
       L3_ERROR_LITERALS_TRUNCATED},
      {"no marker first", Bytes{0x81}, {}, L3_ERROR_NO_START_MARKER},
  };
  for (const Case& k : cases) {
    Bytes expected, back;
    EXPECT_EQ(decode_callbacks(c.ctx, k.frames, k.literals, expected), k.result) << k.what;
    const BufferRun run = decode_buffers(c.ctx, k.frames, k.literals, {999, 37, 501, 0}, back);
    EXPECT_EQ(run.violation, "") << k.what;
    EXPECT_EQ(run.result, k.result) << k.what;
    EXPECT_TRUE(back == expected) << k.what;
    EXPECT_TRUE(std::equal(back.begin(), back.end(), audio.begin())) << k.what;
    if (back.size() > 501) {
      EXPECT_GT(run.needs[L3_NEED_AUDIO_OUT], 0) << k.what;
    }
    l3_in_buffer f{k.frames.data(), k.frames.size(), 0};
    EXPECT_EQ(l3_decode_stream(c.ctx, &f, 1, nullptr, 1, nullptr), k.result) << k.what;
    EXPECT_EQ(f.pos, 0u) << k.what;
    // decode_memory reports the same cause.
    RunReport report;
    EXPECT_EQ(decode_memory(k.frames, k.literals, back, &report), k.result) << k.what;
    EXPECT_EQ(-static_cast<int>(report.damage), k.result) << k.what;
  }
}

TEST(BufferRuns, MisuseIsRefusedWithANamedError) {
  Context c;
  uint8_t byte = 0;
  l3_in_buffer in{&byte, 1, 0}, past_end{&byte, 1, 2}, no_memory{nullptr, 5, 0};
  l3_out_buffer out{&byte, 1, 0}, out_past_end{&byte, 1, 2};
  // No run started on a fresh context.
  EXPECT_EQ(l3_encode_stream(c.ctx, &in, 1, &out, &out), L3_ERROR_WRONG_STATE);
  EXPECT_EQ(l3_decode_stream(c.ctx, &in, 1, &in, 1, &out), L3_ERROR_WRONG_STATE);
  EXPECT_EQ(l3_encode_init(nullptr), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_decode_init(nullptr), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode_stream(nullptr, &in, 1, &out, &out), L3_ERROR_BAD_ARGUMENT);
  // A run of the other direction.
  ASSERT_EQ(l3_encode_init(c.ctx), L3_OK);
  EXPECT_EQ(l3_decode_stream(c.ctx, &in, 1, &in, 1, &out), L3_ERROR_WRONG_STATE);
  // Buffers whose pos lies past their size, or bytes without memory.
  EXPECT_EQ(l3_encode_stream(c.ctx, &past_end, 1, &out, &out), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode_stream(c.ctx, &in, 1, &out_past_end, &out), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode_stream(c.ctx, &no_memory, 1, &out, &out), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(in.pos, 0u);
  // The refused calls left the run intact: it still encodes the byte.
  Bytes space(16);
  l3_out_buffer f{space.data(), 8, 0}, l{space.data() + 8, 8, 0};
  EXPECT_EQ(l3_encode_stream(c.ctx, &in, 1, &f, &l), L3_DONE);
  EXPECT_EQ(Bytes(space.begin(), space.begin() + static_cast<long>(f.pos)), (Bytes{0x01, 0x00, 0x82, 0x84}));
  EXPECT_EQ(l.pos, 1u);
  // A callback run ends with no buffer run on the context.
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, {}, frames, literals), L3_DONE);
  EXPECT_EQ(l3_encode_stream(c.ctx, &in, 1, &out, &out), L3_ERROR_WRONG_STATE);
}

// A new init abandons a run parked halfway; the context then serves a
// fresh run of either direction.
TEST(BufferRuns, InitAbandonsARunInProgress) {
  Context c;
  const Bytes audio = mixed_audio();
  Bytes frames, literals, f, l, back;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  ASSERT_EQ(l3_encode_init(c.ctx), L3_OK);
  l3_in_buffer half{audio.data(), audio.size() / 2, 0};
  Bytes space(100);
  l3_out_buffer small{space.data(), space.size(), 0};
  EXPECT_EQ(l3_encode_stream(c.ctx, &half, 0, &small, &small), L3_NEED_FRAMES_OUT);
  EXPECT_EQ(decode_buffers(c.ctx, frames, literals, {5000, 300, 7000, 0}, back).result, L3_DONE);
  EXPECT_TRUE(back == audio);
  EXPECT_EQ(encode_buffers(c.ctx, audio, {777, 0, 3333, 55}, f, l).result, L3_DONE);
  EXPECT_TRUE(f == frames);
  EXPECT_TRUE(l == literals);
}

// Flushing between steps hands over the bytes of partly filled blocks at
// once, and leaves the streams exactly as a run without flushes makes them;
// output space that runs out during a flush is asked for by name.
TEST(BufferRuns, FlushDeliversHeldBytesWithoutChangingTheStreams) {
  Context c;
  ASSERT_NE(c.ctx, nullptr);
  const Bytes audio = mixed_audio();
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  ASSERT_EQ(l3_encode_flush(c.ctx, nullptr, nullptr), L3_ERROR_WRONG_STATE);  // no buffer run

  ASSERT_EQ(l3_encode_init(c.ctx), L3_OK);
  EXPECT_EQ(l3_encode_flush(c.ctx, nullptr, nullptr), L3_OK);  // nothing produced yet
  Bytes f, l;
  uint8_t fbuf[777], lbuf[5];
  size_t offered = 0, flushes_with_bytes = 0;
  int rc;
  do {
    const size_t k = std::min<size_t>(1500, audio.size() - offered);
    l3_in_buffer in{audio.data() + offered, k, 0};
    const int end = offered + k == audio.size();
    do {
      l3_out_buffer fo{fbuf, sizeof fbuf, 0}, lo{lbuf, sizeof lbuf, 0};
      rc = l3_encode_stream(c.ctx, &in, end, &fo, &lo);
      ASSERT_GE(rc, 0) << l3_error_name(rc);
      f.insert(f.end(), fbuf, fbuf + fo.pos);
      l.insert(l.end(), lbuf, lbuf + lo.pos);
      if (rc == L3_DONE) break;
      // After every step, everything produced so far comes out.
      int fr;
      do {
        l3_out_buffer ff{fbuf, sizeof fbuf, 0}, lf{lbuf, sizeof lbuf, 0};
        fr = l3_encode_flush(c.ctx, &ff, &lf);
        ASSERT_TRUE(fr == L3_OK || fr == L3_NEED_FRAMES_OUT || fr == L3_NEED_LITERALS_OUT)
            << l3_error_name(fr);
        if (ff.pos || lf.pos) ++flushes_with_bytes;
        f.insert(f.end(), fbuf, fbuf + ff.pos);
        l.insert(l.end(), lbuf, lbuf + lf.pos);
      } while (fr != L3_OK);
    } while (rc != L3_NEED_AUDIO_IN);
    offered += k;
  } while (rc != L3_DONE);
  EXPECT_GT(flushes_with_bytes, 0u);
  EXPECT_TRUE(f == frames);
  EXPECT_TRUE(l == literals);
  EXPECT_EQ(l3_encode_flush(c.ctx, nullptr, nullptr), L3_DONE);  // the finished run's result
}
