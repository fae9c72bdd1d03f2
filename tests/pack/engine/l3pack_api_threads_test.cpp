// SPDX-License-Identifier: BSD-3-Clause
// l3pack_api_threads_test.cpp - l3pack contexts on several threads at once,
// and one context whose calls are each made on a new thread (also built
// with ThreadSanitizer).
#include <gtest/gtest.h>

#include <thread>

#include "l3pack.h"
#include "pack/l3pack_api_runs.h"

namespace {

// Runs `f` on a thread of its own and waits for it.
void on_new_thread(const std::function<void()>& f) { std::thread(f).join(); }

}  // namespace

TEST(PackApiThreads, AContextMovesToANewThreadForEveryCall) {
  const Bytes input = golden_file("tags_and_junk.mp3"), golden = golden_file("tags_and_junk.mp3.l3p");
  l3pack_cctx* c = l3pack_cctx_create();
  const StreamOutcome packed = stream_in_pieces(
      [c](l3pack_out_buffer* o, l3pack_in_buffer* i, int end) { return l3pack_compress_stream(c, o, i, end); },
      input, 4093, 1021, on_new_thread);
  l3pack_cctx_free(c);
  ASSERT_EQ(packed.result, L3PACK_DONE) << l3pack_error_name(packed.result);
  EXPECT_EQ(packed.out, golden);
  l3pack_dctx* d = l3pack_dctx_create();
  const StreamOutcome back = stream_in_pieces(
      [d](l3pack_out_buffer* o, l3pack_in_buffer* i, int end) { return l3pack_decompress_stream(d, o, i, end); },
      packed.out, 1021, 4093, on_new_thread);
  l3pack_dctx_free(d);
  ASSERT_EQ(back.result, L3PACK_DONE) << l3pack_error_name(back.result);
  EXPECT_EQ(back.out, input);
}

TEST(PackApiThreads, SeveralContextsOnSeveralThreads) {
  // Each thread compresses and decompresses every MP3 golden input with
  // its own contexts; all give the golden archives and the inputs back.
  std::vector<std::string> mp3s;
  for (const std::string& n : golden_inputs())
    if (n.find(".mp3") != std::string::npos) mp3s.push_back(n);
  ASSERT_FALSE(mp3s.empty());
  constexpr int kThreads = 4;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      l3pack_cctx* c = l3pack_cctx_create();
      l3pack_dctx* d = l3pack_dctx_create();
      for (size_t k = 0; k < mp3s.size(); ++k) {
        const std::string& name = mp3s[(k + static_cast<size_t>(t)) % mp3s.size()];
        const Bytes input = golden_file(name);
        l3pack_cctx_reset(c);
        l3pack_dctx_reset(d);
        const StreamOutcome packed = compress_in_pieces(c, input, 4093 + static_cast<size_t>(t), 7919);
        const StreamOutcome back = decompress_in_pieces(d, packed.out, 7919, 4093);
        if (packed.result != L3PACK_DONE || packed.out != golden_file(name + ".l3p") || back.result != L3PACK_DONE ||
            back.out != input)
          ++failures[static_cast<size_t>(t)];
      }
      l3pack_cctx_free(c);
      l3pack_dctx_free(d);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}
