// SPDX-License-Identifier: BSD-3-Clause
// chunk_reader_test.cpp - chunks read back whole, and heads that declare
// more than follows: Truncated, with memory for the bytes that came (at
// most twice them) rather than for the declared length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_reader.h"

using namespace l3pack;

namespace {

std::vector<uint8_t> chunk_bytes(uint8_t type, uint32_t declared, size_t present) {
  std::vector<uint8_t> b(CHUNK_HEAD_BYTES);
  encode_chunk_head(ChunkHead{type, declared}, b.data());
  for (size_t i = 0; i < present; ++i) b.push_back(static_cast<uint8_t>(i * 7 + 3));
  return b;
}

}  // namespace

TEST(ChunkReader, ReadsWholeChunksAndRefusesShortOnes) {
  struct Case {
    const char* name;
    uint32_t declared;
    size_t present;
    PackError want;
  };
  const Case cases[] = {
      {"empty payload", 0, 0, PackError::Ok},
      {"small payload", 100, 100, PackError::Ok},
      {"payload past the first read", 200000, 200000, PackError::Ok},
      {"largest payload", CHUNK_MAX, CHUNK_MAX, PackError::Ok},
      {"largest declared, ten bytes there", CHUNK_MAX, 10, PackError::Truncated},
      {"ends where the first read ends", 200000, 64u << 10, PackError::Truncated},
      {"one byte short", 200000, 199999, PackError::Truncated},
      {"head only", 100, 0, PackError::Truncated},
      {"longer than any chunk", CHUNK_MAX + 1, 10, PackError::BadChunk},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = chunk_bytes(CHUNK_FRAMES, c.declared, c.present);
    MemorySource src(bytes.data(), bytes.size());
    ChunkReader reader(src);
    Chunk chunk;
    EXPECT_EQ(reader.next(chunk), c.want) << c.name;
    if (c.want == PackError::Ok) {
      EXPECT_EQ(chunk.type, CHUNK_FRAMES) << c.name;
      EXPECT_TRUE(std::equal(chunk.payload.begin(), chunk.payload.end(), bytes.begin() + CHUNK_HEAD_BYTES,
                             bytes.end()))
          << c.name;
      EXPECT_EQ(chunk.payload.size(), c.declared) << c.name;
    }
    if (c.want == PackError::Truncated) {
      EXPECT_LE(chunk.payload.capacity(), std::max<size_t>(2 * c.present, 64u << 10)) << c.name;
    }
  }
}

TEST(ChunkReader, ReadsChunksOneAfterAnother) {
  std::vector<uint8_t> bytes = chunk_bytes(CHUNK_FRAMES, 70000, 70000);
  const std::vector<uint8_t> second = chunk_bytes(CHUNK_LITERALS, 5, 5);
  bytes.insert(bytes.end(), second.begin(), second.end());
  MemorySource src(bytes.data(), bytes.size());
  ChunkReader reader(src);
  Chunk chunk;
  ASSERT_EQ(reader.next(chunk), PackError::Ok);
  EXPECT_EQ(chunk.payload.size(), 70000u);
  ASSERT_EQ(reader.next(chunk), PackError::Ok);
  EXPECT_EQ(chunk.type, CHUNK_LITERALS);
  EXPECT_EQ(chunk.payload, std::vector<uint8_t>(second.begin() + CHUNK_HEAD_BYTES, second.end()));
  EXPECT_EQ(reader.bytes(), bytes.size());
  EXPECT_EQ(reader.next(chunk), PackError::Truncated);  // no head left
}
