// SPDX-License-Identifier: BSD-3-Clause
// byte_pipe_test.cpp - the verifier's pipe hands a reader thread exactly
// the bytes written, in order, side by side and taking turns, and neither
// side hangs: a close ends a turn short of its bytes, an abandon frees a
// writer waiting for its turn or for room.
#include <gtest/gtest.h>

#include <thread>

#include "pack/engine/byte_pipe.h"
#include "support/test_support.h"

using namespace l3pack;

namespace {

Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

// Writes `data` in pieces of 1 to `max_piece` bytes while a thread reads
// the pipe in pieces of 1 to `max_read` bytes; returns what it read.
Bytes through_pipe(BytePipe& pipe, const Bytes& data, size_t max_piece, size_t max_read) {
  Bytes got;
  std::thread reader([&] {
    uint32_t r = 7;
    Bytes buf(max_read);
    for (;;) {
      r = r * 1103515245u + 12345u;
      const long n = pipe.read(buf.data(), 1 + (r >> 8) % max_read);
      if (n <= 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
  });
  uint32_t r = 3;
  for (size_t at = 0; at < data.size();) {
    r = r * 1103515245u + 12345u;
    const size_t n = std::min<size_t>(1 + (r >> 8) % max_piece, data.size() - at);
    pipe.write(data.data() + at, n);
    at += n;
  }
  pipe.close();
  reader.join();
  return got;
}

}  // namespace

TEST(BytePipe, PassesEveryByteInOrder) {
  struct Case {
    size_t capacity, turn_bytes, size, max_piece, max_read;
  };
  const Case cases[] = {
      {1u << 20, 0, 300000, 5000, 3000},     // side by side
      {4096, 0, 300000, 5000, 3000},         // pieces above the capacity
      {1u << 20, 10000, 300000, 5000, 3000}, // many turns, pieces crossing them
      {1u << 20, 1, 20000, 3, 2},            // a turn per piece
      {1u << 20, 500000, 300000, 5000, 64},  // one turn, ended by the close
      {8192, 1u << 20, 300000, 5000, 3000},  // a turn above the capacity: the capacity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", turn " << c.turn_bytes);
    const Bytes data = pattern(c.size, static_cast<uint32_t>(c.turn_bytes + 1));
    BytePipe pipe(c.capacity, c.turn_bytes);
    EXPECT_EQ(through_pipe(pipe, data, c.max_piece, c.max_read), data);
  }
}

TEST(BytePipe, ReaderSeesTheEndOfAnEmptyOrShortPipe) {
  for (const size_t turn : {size_t{0}, size_t{1000}}) {
    SCOPED_TRACE(turn);
    BytePipe empty(4096, turn);
    empty.close();
    uint8_t b[16];
    EXPECT_EQ(empty.read(b, sizeof b), 0);

    BytePipe short_pipe(4096, turn);  // fewer bytes than a turn, then closed
    const uint8_t three[3] = {1, 2, 3};
    short_pipe.write(three, 3);
    short_pipe.close();
    ASSERT_EQ(short_pipe.read(b, sizeof b), 3);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(short_pipe.read(b, sizeof b), 0);
  }
}

// A writer waiting for the reader (a full pipe, or the reader's turn)
// goes on once the reader abandons the pipe, and its bytes are dropped.
TEST(BytePipe, AbandonFreesAWaitingWriter) {
  for (const size_t turn : {size_t{0}, size_t{100}}) {
    SCOPED_TRACE(turn);
    BytePipe pipe(100, turn);
    const Bytes data = pattern(1000, 9);
    std::thread writer([&] {
      for (size_t at = 0; at < data.size(); at += 100) pipe.write(data.data() + at, 100);
      pipe.close();
    });
    uint8_t b[10];
    ASSERT_EQ(pipe.read(b, sizeof b), 10);  // the writer has filled the pipe by now
    EXPECT_EQ(Bytes(b, b + 10), Bytes(data.begin(), data.begin() + 10));
    pipe.abandon();
    writer.join();  // would hang if a write still waited
  }
}
