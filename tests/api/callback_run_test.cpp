// SPDX-License-Identifier: BSD-3-Clause
// Callback runs: a failing read or write callback ends the run at once with
// L3_ERROR_IO, before damage; missing callbacks are refused.
#include <gtest/gtest.h>

#include "support/api_runs.h"
#include "support/frame_generator.h"

namespace {

// Streams that fail after a given number of successful calls (-1: never).
struct Endpoint {
  const Bytes* source = nullptr;
  size_t pos = 0;
  Bytes sink;
  int calls_before_failure = -1;
  int calls = 0;
  size_t grant = 0;  // bytes a successful read claims; 0: what it copied
};

long read_endpoint(void* opaque, void* buf, size_t n) {
  auto* e = static_cast<Endpoint*>(opaque);
  if (e->calls++ == e->calls_before_failure) return -1;
  const size_t k = std::min(n, e->source->size() - e->pos);
  std::copy_n(e->source->data() + e->pos, k, static_cast<uint8_t*>(buf));
  e->pos += k;
  return static_cast<long>(e->grant ? e->grant : k);
}

int write_endpoint(void* opaque, const void* buf, size_t n) {
  auto* e = static_cast<Endpoint*>(opaque);
  if (e->calls++ == e->calls_before_failure) return 1;
  const auto* p = static_cast<const uint8_t*>(buf);
  e->sink.insert(e->sink.end(), p, p + n);
  return 0;
}

Bytes many_blocks_audio() {
  GeneratorOptions o;
  o.frames = 400;
  o.version = 0;
  return generate_stream(21, o).bytes;
}

}  // namespace

TEST(CallbackRuns, AFailingCallbackEndsTheRunWithAnIoError) {
  Context c;
  const Bytes audio = many_blocks_audio();
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  ASSERT_GT(frames.size(), 3u * 65536);
  // Which endpoint fails (0, 1, 2 in argument order) after how many calls.
  struct Case {
    bool decode;
    int endpoint;
    int after;
    size_t grant = 0;
  };
  const Case cases[] = {
      {false, 0, 0}, {false, 0, 2}, {false, 1, 0}, {false, 1, 2}, {false, 2, 0},
      {true, 0, 0},  {true, 0, 3},  {true, 1, 0},  {true, 2, 0},  {true, 2, 1},
      {false, -1, -1, 65537},  // a read that claims more than it was asked for
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.decode ? "decode" : "encode") + " endpoint " + std::to_string(k.endpoint) +
                 " after " + std::to_string(k.after));
    Endpoint e[3];
    if (k.endpoint >= 0) e[k.endpoint].calls_before_failure = k.after;
    int r;
    if (k.decode) {
      e[0].source = &frames;
      e[1].source = &literals;
      const l3_reader a{read_endpoint, &e[0]}, b{read_endpoint, &e[1]};
      const l3_writer w{write_endpoint, &e[2]};
      r = l3_decode(c.ctx, &a, &b, &w);
    } else {
      e[0].source = &audio;
      e[0].grant = k.grant;
      const l3_reader a{read_endpoint, &e[0]};
      const l3_writer f{write_endpoint, &e[1]}, l{write_endpoint, &e[2]};
      r = l3_encode(c.ctx, &a, &f, &l);
    }
    EXPECT_EQ(r, L3_ERROR_IO);
    // No call after the failure.
    if (k.endpoint >= 0) {
      EXPECT_EQ(e[k.endpoint].calls, k.after + 1);
    }
  }
  // The context runs normally afterwards.
  Bytes back;
  EXPECT_EQ(decode_callbacks(c.ctx, frames, literals, back), L3_DONE);
  EXPECT_TRUE(back == audio);
}

// A failed audio write outranks the damage found in the same run.
TEST(CallbackRuns, AnIoErrorOutranksDamage) {
  Context c;
  const Bytes audio = many_blocks_audio();
  Bytes frames, literals;
  ASSERT_EQ(encode_callbacks(c.ctx, audio, frames, literals), L3_DONE);
  frames.resize(frames.size() - 100);
  Bytes back;
  ASSERT_EQ(decode_callbacks(c.ctx, frames, literals, back), L3_ERROR_FRAMES_TRUNCATED);
  ASSERT_NE(back.size() % 65536, 0u);  // a last, partial block is written after the damage
  Endpoint e[3];
  e[0].source = &frames;
  e[1].source = &literals;
  e[2].calls_before_failure = static_cast<int>(back.size() / 65536);  // the last, partial block
  const l3_reader a{read_endpoint, &e[0]}, b{read_endpoint, &e[1]};
  const l3_writer w{write_endpoint, &e[2]};
  EXPECT_EQ(l3_decode(c.ctx, &a, &b, &w), L3_ERROR_IO);
}

TEST(CallbackRuns, MissingContextOrCallbacksAreRefused) {
  Context c;
  Endpoint e;
  const l3_reader r{read_endpoint, &e}, no_read{nullptr, &e};
  const l3_writer w{write_endpoint, &e}, no_write{nullptr, &e};
  EXPECT_EQ(l3_encode(nullptr, &r, &w, &w), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode(c.ctx, nullptr, &w, &w), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode(c.ctx, &no_read, &w, &w), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_encode(c.ctx, &r, &w, &no_write), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_decode(c.ctx, &r, &no_read, &w), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(l3_decode(c.ctx, &r, &r, nullptr), L3_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(e.calls, 0);
}
