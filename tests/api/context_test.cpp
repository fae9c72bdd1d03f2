// SPDX-License-Identifier: BSD-3-Clause
// Contexts in library or caller memory, the version, and the result values
// with their names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/codec_state.h"
#include "support/api_runs.h"
#include "support/frame_generator.h"

TEST(Context, PlacedInCallerMemoryWhenLargeAndAlignedEnough) {
  const size_t size = l3_ctx_size();
  // The state of a run plus a little bookkeeping, the same for every run.
  EXPECT_GE(size, sizeof(CodecState));
  EXPECT_LT(size, sizeof(CodecState) + 256);
  void* mem = std::aligned_alloc(L3_CTX_ALIGNMENT, size + L3_CTX_ALIGNMENT);
  ASSERT_NE(mem, nullptr);
  auto* bytes = static_cast<uint8_t*>(mem);
  EXPECT_EQ(l3_init_static(nullptr, size), nullptr);
  EXPECT_EQ(l3_init_static(mem, size - 1), nullptr);
  EXPECT_EQ(l3_init_static(bytes + 8, size), nullptr);
  EXPECT_EQ(l3_init_static(bytes + L3_CTX_ALIGNMENT / 2, size), nullptr);
  l3_ctx* ctx = l3_init_static(bytes + L3_CTX_ALIGNMENT, size);
  ASSERT_NE(ctx, nullptr);
  // Runs in place, and its release leaves the memory to the caller.
  const Bytes audio = {1, 2, 3, 0xFF, 0xFB, 0x90, 0x64, 9};
  Bytes frames, literals, back;
  EXPECT_EQ(encode_callbacks(ctx, audio, frames, literals), L3_DONE);
  EXPECT_EQ(decode_callbacks(ctx, frames, literals, back), L3_DONE);
  EXPECT_TRUE(back == audio);
  l3_free(ctx);
  std::memset(mem, 0xA5, size + L3_CTX_ALIGNMENT);  // still the caller's
  std::free(mem);
  l3_free(nullptr);
}

// The first run on a context from l3_create leaves out clearing the run
// state (calloc left it zero); every other start must clear it. Caller
// memory full of 0xA5 bytes, and a library context that has just coded
// other streams (frames, reservoir, literals, a damaged decode), must give
// the streams and the audio of a fresh context byte for byte.
TEST(Context, EveryRunStartsFromTheSameStateWhateverTheMemoryHeld) {
  GeneratorOptions o;
  o.frames = 30;
  const Bytes audio = generate_stream(21, o).bytes;
  const Bytes other = generate_stream(22, o).bytes;
  Bytes want_frames, want_literals, want_audio;
  l3_ctx* fresh = l3_create();
  ASSERT_EQ(encode_callbacks(fresh, audio, want_frames, want_literals), L3_DONE);
  l3_free(fresh);
  fresh = l3_create();
  ASSERT_EQ(decode_callbacks(fresh, want_frames, want_literals, want_audio), L3_DONE);
  l3_free(fresh);
  ASSERT_TRUE(want_audio == audio);

  const size_t size = l3_ctx_size();
  void* mem = std::aligned_alloc(L3_CTX_ALIGNMENT, size);
  ASSERT_NE(mem, nullptr);
  std::memset(mem, 0xA5, size);
  l3_ctx* placed = l3_init_static(mem, size);
  l3_ctx* used = l3_create();
  Bytes f, l, a;
  ASSERT_EQ(encode_callbacks(used, other, f, l), L3_DONE);
  const Bytes cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(f.size() / 2));
  EXPECT_EQ(decode_callbacks(used, cut, l, a), L3_ERROR_FRAMES_TRUNCATED);  // a damaged decode left behind
  for (l3_ctx* ctx : {placed, used}) {
    Bytes frames, literals, back;
    EXPECT_EQ(encode_callbacks(ctx, audio, frames, literals), L3_DONE);
    EXPECT_TRUE(frames == want_frames);
    EXPECT_TRUE(literals == want_literals);
    EXPECT_EQ(decode_callbacks(ctx, want_frames, want_literals, back), L3_DONE);
    EXPECT_TRUE(back == want_audio);
  }
  l3_free(used);
  l3_free(placed);
  std::free(mem);
}

TEST(Context, VersionOfTheLinkedLibraryMatchesTheHeader) {
  EXPECT_EQ(l3_version_number(), static_cast<unsigned>(L3_VERSION_NUMBER));
  EXPECT_STREQ(l3_version_string(), L3_VERSION_STRING);
  EXPECT_EQ(std::to_string(L3_VERSION_MAJOR) + "." + std::to_string(L3_VERSION_MINOR) + "." +
                std::to_string(L3_VERSION_PATCH),
            L3_VERSION_STRING);
}

// Every result has a name of its own; the damage values are exactly the
// decoder's causes, negated.
TEST(Results, EveryValueHasItsOwnNameAndClass) {
  struct Value {
    int code;
    bool error, damage;
  };
  std::vector<Value> values = {
      {L3_DONE, false, false},           {L3_NEED_AUDIO_IN, false, false},
      {L3_NEED_FRAMES_IN, false, false}, {L3_NEED_LITERALS_IN, false, false},
      {L3_NEED_FRAMES_OUT, false, false}, {L3_NEED_LITERALS_OUT, false, false},
      {L3_NEED_AUDIO_OUT, false, false}, {L3_ERROR_IO, true, false},
      {L3_ERROR_BAD_ARGUMENT, true, false}, {L3_ERROR_WRONG_STATE, true, false},
      {L3_ERROR_WRONG_THREAD, true, false},
  };
  for (int d = DAMAGE_FRAMES_TRUNCATED; d <= DAMAGE_RUN_LENGTH; ++d) values.push_back({-d, true, true});
  std::set<std::string> names;
  for (const Value& v : values) {
    const std::string name = l3_error_name(v.code);
    EXPECT_NE(name, "unknown result") << v.code;
    EXPECT_NE(name, "damaged input") << v.code;
    EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
    EXPECT_EQ(l3_is_error(v.code) != 0, v.error) << v.code;
    EXPECT_EQ(l3_is_damage(v.code) != 0, v.damage) << v.code;
  }
  EXPECT_STREQ(l3_error_name(12345), "unknown result");
  EXPECT_STREQ(l3_error_name(-1000), "unknown result");
}
