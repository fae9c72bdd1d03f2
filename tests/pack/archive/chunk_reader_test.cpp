// SPDX-License-Identifier: BSD-3-Clause
// chunk_reader_test.cpp - chunks read back whole, and heads that declare
// more than follows: Truncated, with memory for the bytes that came (at
// most twice them) rather than for the declared length; the fixed chunks
// the writer makes read back through their decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_reader.h"
#include "pack/archive/chunk_writer.h"

using namespace l3pack;

namespace {

// Builds one chunk whose head declares `declared` bytes while `present` bytes follow it, so the
// two can disagree. Payload byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on, with 37
// giving 262 - 256 = 6. Neighbouring bytes differ, so a payload shifted by one byte would not
// compare equal.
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
  // The sizes sit around 64 KiB (65536 bytes): 100 stays below it, 200000 goes past it, and one
  // case has its input run out exactly there. The last case also lacks most of its bytes, yet
  // expects BadChunk: the length limit decides before the missing payload does.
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
    // A new chunk for each case: a vector keeps its capacity, so one reused after the largest
    // payload would spoil the capacity check below.
    Chunk chunk;
    EXPECT_EQ(reader.next(chunk), c.want) << c.name;
    if (c.want == PackError::Ok) {
      EXPECT_EQ(chunk.type, CHUNK_FRAMES) << c.name;
      // With both ends given, std::equal also compares the lengths, so a payload cut short fails
      // here too.
      EXPECT_TRUE(std::equal(chunk.payload.begin(), chunk.payload.end(), bytes.begin() + CHUNK_HEAD_BYTES,
                             bytes.end()))
          << c.name;
      EXPECT_EQ(chunk.payload.size(), c.declared) << c.name;
    }
    if (c.want == PackError::Truncated) {
      // With 65536 bytes present the limit is 131072, below the 200000 declared, so reserving the
      // declared length up front would fail. With ten bytes present the 64 KiB floor applies.
      EXPECT_LE(chunk.payload.capacity(), std::max<size_t>(2 * c.present, 64u << 10)) << c.name;
    }
  }
}

// One reader and one Chunk serve both calls. The second payload must replace the 70000 bytes of
// the first, not follow them, and its head must be picked up right where the first payload ends.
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
  // The count takes in heads as well as payloads: two heads plus 70005 bytes.
  EXPECT_EQ(reader.bytes(), bytes.size());
  // Input that ends cleanly between chunks still gives Truncated, so a caller has to stop at the
  // END chunk by itself.
  EXPECT_EQ(reader.next(chunk), PackError::Truncated);  // no head left
}

TEST(ChunkReader, ReadsBackTheFixedChunksTheWriterMakes) {
  std::vector<uint8_t> bytes;
  MemorySink sink(&bytes);
  ChunkWriter w(sink);
  ArchiveHeader header = current_header(10);
  header.format_version = FORMAT_VERSION_PARTS;
  // Both sizes must lie within the bounds decode_part_sizes accepts, or the read back below is
  // refused: the archive size is one above the smallest, the original size is the largest.
  const PartSizes part{HEADER_BYTES + CHUNK_END_BYTES + 1, PART_ORIGINAL_MAX};
  const Trailer trailer{123456789, 4000, 30, 2000000, 0x0123456789ABCDEF, 0xFEDCBA9876543210};
  ASSERT_TRUE(w.header(header));
  ASSERT_TRUE(w.section_end(CHUNK_MODEL_END, 987654321));
  ASSERT_TRUE(w.part(part));
  ASSERT_TRUE(w.end(trailer));
  ASSERT_EQ(w.bytes(), bytes.size());
  // Three chunk heads for three chunks; the archive header has none.
  ASSERT_EQ(bytes.size(), HEADER_BYTES + 3 * CHUNK_HEAD_BYTES + SECTION_END_PAYLOAD + PART_PAYLOAD + END_PAYLOAD);

  MemorySource src(bytes.data(), bytes.size());
  ChunkReader r(src);
  uint8_t head[HEADER_BYTES];
  // The header is not a chunk, so it has to be taken off the source before the first next().
  ASSERT_EQ(r.read_exact(head, sizeof head), static_cast<long>(sizeof head));
  ArchiveHeader h;
  ASSERT_EQ(decode_header(head, sizeof head, &h), PackError::Ok);
  EXPECT_EQ(h.format_version, FORMAT_VERSION_PARTS);
  EXPECT_EQ(h.model_version, 10);
  Chunk c;
  // The payload decoders take a bare pointer and no length, so a failed read has to end the test
  // before they run.
  ASSERT_EQ(r.next(c), PackError::Ok);
  EXPECT_EQ(c.type, CHUNK_MODEL_END);
  EXPECT_EQ(decode_section_end(c.payload.data()), 987654321u);
  ASSERT_EQ(r.next(c), PackError::Ok);
  EXPECT_EQ(c.type, CHUNK_PART);
  PartSizes p;
  ASSERT_EQ(decode_part_sizes(c.payload.data(), &p), PackError::Ok);
  EXPECT_EQ(p.archive_bytes, part.archive_bytes);
  EXPECT_EQ(p.original_bytes, part.original_bytes);
  ASSERT_EQ(r.next(c), PackError::Ok);
  EXPECT_EQ(c.type, CHUNK_END);
  const Trailer t = decode_trailer(c.payload.data());
  EXPECT_EQ(t.facts.original_size, trailer.facts.original_size);
  EXPECT_EQ(t.facts.frames, trailer.facts.frames);
  EXPECT_EQ(t.facts.raw_frames, trailer.facts.raw_frames);
  EXPECT_EQ(t.facts.literal_bytes, trailer.facts.literal_bytes);
  EXPECT_EQ(t.hash_high, trailer.hash_high);
  EXPECT_EQ(t.hash_low, trailer.hash_low);
  // The END chunk is the archive's last bytes, found there by its head.
  Trailer at_end;
  // Unlike decode_trailer, this takes a pointer to the chunk's head, hence the step back by head
  // and payload together.
  ASSERT_EQ(decode_end_chunk(bytes.data() + bytes.size() - CHUNK_END_BYTES, &at_end), PackError::Ok);
  EXPECT_EQ(at_end.facts.literal_bytes, trailer.facts.literal_bytes);
  EXPECT_EQ(r.next(c), PackError::Truncated);  // nothing after it
}
