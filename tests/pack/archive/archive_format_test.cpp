// SPDX-License-Identifier: BSD-3-Clause
// archive_format_test.cpp - the one encoder and decoder of the archive's
// fixed-layout parts: headers of every length and kind, chunk heads of
// every type at and past their length limits (a PART chunk's exactly).
#include <gtest/gtest.h>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "support/test_support.h"

using namespace l3pack;

TEST(ArchiveFormat, HeaderDecodesWhatItEncodesAndNamesWhatIsWrong) {
  uint8_t good[HEADER_BYTES];
  encode_header(current_header(l3model::MODEL_VERSION), good);
  ArchiveHeader h;
  ASSERT_EQ(decode_header(good, sizeof good, &h), PackError::Ok);
  EXPECT_EQ(check_layout(h), PackError::Ok);
  EXPECT_EQ(Bytes(good, good + 4), (Bytes{0x89, 'L', '3', 'P'}));
  EXPECT_EQ(good[4], FORMAT_VERSION);
  EXPECT_EQ(good[6], COMPRESSOR_ZSTD);
  EXPECT_EQ(good[7], 0);

  struct Case {
    const char* what;
    size_t length;      // bytes given
    int offset;         // byte changed (-1: none)
    PackError decoded;  // from decode_header
    PackError known;    // then from check_layout (the model version is the engine's)
  };
  const Case cases[] = {
      {"empty", 0, -1, PackError::NotAnArchive, PackError::Ok},
      {"three bytes of magic", 3, -1, PackError::NotAnArchive, PackError::Ok},
      {"magic only", 4, -1, PackError::Truncated, PackError::Ok},
      {"seven bytes", 7, -1, PackError::Truncated, PackError::Ok},
      {"wrong first byte", 8, 0, PackError::NotAnArchive, PackError::Ok},
      {"wrong magic, cut", 2, 1, PackError::NotAnArchive, PackError::Ok},
      {"format version", 8, 4, PackError::Ok, PackError::UnsupportedVersion},
      {"model version", 8, 5, PackError::Ok, PackError::Ok},
      {"compressor", 8, 6, PackError::Ok, PackError::UnsupportedVersion},
      {"flags", 8, 7, PackError::Ok, PackError::UnsupportedVersion},
  };
  for (const Case& c : cases) {
    uint8_t b[HEADER_BYTES];
    std::copy(good, good + HEADER_BYTES, b);
    if (c.offset >= 0) b[c.offset] ^= 0x40;
    ArchiveHeader d;
    EXPECT_EQ(decode_header(b, c.length, &d), c.decoded) << c.what;
    if (c.decoded == PackError::Ok) {
      EXPECT_EQ(check_layout(d), c.known) << c.what;
    }
  }
}

TEST(ArchiveFormat, ChunkHeadsAndTheirLengthRules) {
  struct Case {
    uint8_t type;
    uint32_t length;
    PackError expect;
  };
  const Case cases[] = {
      {CHUNK_FRAMES, 0, PackError::Ok},          {CHUNK_FRAMES, CHUNK_MAX, PackError::Ok},
      {CHUNK_FRAMES, CHUNK_MAX + 1, PackError::BadChunk},
      {CHUNK_LITERALS, CHUNK_MAX + 1, PackError::BadChunk},
      {CHUNK_STORED, CHUNK_MAX, PackError::Ok},  {CHUNK_STORED, 0xFFFFFFFFu, PackError::BadChunk},
      {CHUNK_MODEL_END, 8, PackError::Ok},       {CHUNK_MODEL_END, 7, PackError::BadChunk},
      {CHUNK_STORED_END, 9, PackError::BadChunk}, {CHUNK_END, END_PAYLOAD, PackError::Ok},
      {CHUNK_END, END_PAYLOAD - 1, PackError::BadChunk},
      // A PART chunk is read whole before its fields: only its own length
      // keeps a claimed 4 GiB from being read as its payload.
      {CHUNK_PART, PART_PAYLOAD, PackError::Ok},  {CHUNK_PART, PART_PAYLOAD - 1, PackError::BadChunk},
      {CHUNK_PART, PART_PAYLOAD + 1, PackError::BadChunk}, {CHUNK_PART, 0xFFFFFFFFu, PackError::BadChunk},
      {'Q', 0, PackError::BadChunk},             {0, 0, PackError::BadChunk},
  };
  for (const Case& c : cases) {
    uint8_t b[CHUNK_HEAD_BYTES];
    encode_chunk_head(ChunkHead{c.type, c.length}, b);
    EXPECT_EQ(b[0], c.type);
    EXPECT_EQ(get_le32(b + 1), c.length);
    const ChunkHead d = decode_chunk_head(b);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(check_chunk_head(d), c.expect) << c.type << " " << c.length;
  }
}
