// SPDX-License-Identifier: BSD-3-Clause
// archive_format_test.cpp - the one encoder and decoder of the archive's
// fixed-layout parts: headers of every length and kind, chunk heads of
// every type at and past their length limits (a PART chunk's exactly), the
// payloads of the END chunk, of a section's end and of a PART chunk at
// their frozen offsets, the sizes a PART chunk may give, and an END chunk
// found at an archive's end or refused there.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

namespace {

// The n bytes at p as the little-endian number they hold, read here byte
// by byte rather than by the code under test.
uint64_t le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

TEST(ArchiveFormat, PayloadsKeepTheirFieldsAtTheirFrozenOffsets) {
  // Every field a different value, each byte of it different, so that two
  // fields swapped, a field at the wrong offset or a byte order reversed
  // all show; and the widest values, which a narrower field would cut.
  const uint64_t distinct[] = {0x0102030405060708, 0x1112131415161718, 0x2122232425262728,
                               0x3132333435363738, 0x4142434445464748, 0x5152535455565758};
  const uint64_t widest[] = {~uint64_t{0}, ~uint64_t{0} - 1, uint64_t{1} << 63, uint64_t{1} << 32, 1, 0};
  for (const uint64_t* f : {distinct, widest}) {
    SCOPED_TRACE(f[0]);
    const Trailer t{f[0], f[1], f[2], f[3], f[4], f[5]};
    uint8_t end[END_PAYLOAD];
    encode_trailer(t, end);
    // original size, frames, raw frames, literal bytes, XXH3 high, low
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(le(end + 8 * i, 8), f[i]) << "END field " << i;
    const Trailer d = decode_trailer(end);
    EXPECT_EQ((std::vector<uint64_t>{d.facts.original_size, d.facts.frames, d.facts.raw_frames, d.facts.literal_bytes,
                                     d.hash_high, d.hash_low}),
              (std::vector<uint64_t>(f, f + 6)));

    uint8_t section[SECTION_END_PAYLOAD];
    encode_section_end(f[0], section);
    EXPECT_EQ(le(section, 8), f[0]);
    EXPECT_EQ(decode_section_end(section), f[0]);

    // (Sizes outside a part's bounds are encoded all the same: the reader
    // refuses them, the next test.)
    uint8_t part[PART_PAYLOAD];
    encode_part_sizes(PartSizes{f[1], f[2]}, part);
    EXPECT_EQ(le(part, 8), f[1]) << "archive bytes";
    EXPECT_EQ(le(part + 8, 8), f[2]) << "original bytes";
  }
}

TEST(ArchiveFormat, PartSizesDecodeWithinTheReadersBoundsOnly) {
  constexpr uint64_t SMALLEST_ARCHIVE = HEADER_BYTES + CHUNK_END_BYTES;  // a header and an END chunk
  struct Case {
    const char* what;
    uint64_t archive_bytes, original_bytes;
    PackError expect;
  };
  const Case cases[] = {
      {"smallest of both", SMALLEST_ARCHIVE, 1, PackError::Ok},
      {"largest of both", PART_ARCHIVE_MAX, PART_ORIGINAL_MAX, PackError::Ok},
      {"archive shorter than a header and an END chunk", SMALLEST_ARCHIVE - 1, 1, PackError::BadChunk},
      {"archive of no bytes", 0, 1, PackError::BadChunk},
      {"archive one byte past its bound", PART_ARCHIVE_MAX + 1, 1, PackError::BadChunk},
      {"archive of 2^63 bytes", uint64_t{1} << 63, 1, PackError::BadChunk},
      {"original of no bytes", SMALLEST_ARCHIVE, 0, PackError::BadChunk},
      {"original one byte past its bound", SMALLEST_ARCHIVE, PART_ORIGINAL_MAX + 1, PackError::BadChunk},
      {"original of 2^64 - 1 bytes", SMALLEST_ARCHIVE, ~uint64_t{0}, PackError::BadChunk},
  };
  for (const Case& c : cases) {
    uint8_t b[PART_PAYLOAD];
    encode_part_sizes(PartSizes{c.archive_bytes, c.original_bytes}, b);
    const PartSizes untouched{12345, 678};
    PartSizes d = untouched;
    EXPECT_EQ(decode_part_sizes(b, &d), c.expect) << c.what;
    if (c.expect == PackError::Ok) {
      EXPECT_EQ(d.archive_bytes, c.archive_bytes) << c.what;
      EXPECT_EQ(d.original_bytes, c.original_bytes) << c.what;
    } else {
      EXPECT_EQ(d.archive_bytes, untouched.archive_bytes) << c.what << ": refused sizes are not handed on";
      EXPECT_EQ(d.original_bytes, untouched.original_bytes) << c.what;
    }
  }
}

TEST(ArchiveFormat, EndChunkIsFoundByItsHeadAlone) {
  const Trailer t{1000, 10, 2, 300, 0xAAAA, 0x5555};
  uint8_t good[CHUNK_END_BYTES];
  encode_chunk_head(ChunkHead{CHUNK_END, END_PAYLOAD}, good);
  encode_trailer(t, good + CHUNK_HEAD_BYTES);
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t length;
    PackError expect;
  };
  const Case cases[] = {
      {"an END chunk", CHUNK_END, END_PAYLOAD, PackError::Ok},
      {"a stored section's end", CHUNK_STORED_END, END_PAYLOAD, PackError::BadChunk},
      {"a PART chunk", CHUNK_PART, END_PAYLOAD, PackError::BadChunk},
      {"a chunk of stored bytes", CHUNK_STORED, END_PAYLOAD, PackError::BadChunk},
      {"an END chunk a byte short", CHUNK_END, END_PAYLOAD - 1, PackError::BadChunk},
      {"an END chunk a byte long", CHUNK_END, END_PAYLOAD + 1, PackError::BadChunk},
      {"an END chunk of no bytes", CHUNK_END, 0, PackError::BadChunk},
  };
  for (const Case& c : cases) {
    uint8_t b[CHUNK_END_BYTES];
    std::copy(good, good + sizeof good, b);
    encode_chunk_head(ChunkHead{c.type, c.length}, b);
    Trailer d{};
    EXPECT_EQ(decode_end_chunk(b, &d), c.expect) << c.what;
    if (c.expect == PackError::Ok) {
      EXPECT_EQ(d.facts.original_size, t.facts.original_size);
      EXPECT_EQ(d.facts.literal_bytes, t.facts.literal_bytes);
      EXPECT_EQ(d.hash_low, t.hash_low);
    } else {
      EXPECT_EQ(d.facts.original_size, 0u) << c.what << ": a refused chunk gives no trailer";
    }
  }
}
