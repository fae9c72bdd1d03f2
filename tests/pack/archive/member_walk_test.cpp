// SPDX-License-Identifier: BSD-3-Clause
// member_walk_test.cpp - the walk over a file of concatenated archives
// that reads headers, chunk heads, PART chunks and END chunks alone: which
// files it walks to their end, where it stops on one it cannot, and the
// facts and sums it gives. The archives are made by the room's own chunk
// writer, their payloads empty (the walk reads none of them).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_writer.h"
#include "pack/archive/member_walk.h"
#include "support/test_support.h"

using namespace l3pack;

namespace {

constexpr uint8_t SOME_MODEL = 10;
constexpr uint8_t REFUSED_MODEL = 9;

ArchiveHeader header_of(uint8_t format, uint8_t model = SOME_MODEL) {
  ArchiveHeader h = current_header(model);
  h.format_version = format;
  return h;
}

// A format version 1 archive: a stored section's chunks and the END chunk
// (its counts made from `seed`, so that members tell apart).
Bytes plain_archive(uint64_t seed, uint8_t model = SOME_MODEL) {
  Bytes a;
  MemorySink sink(&a);
  ChunkWriter w(sink);
  const uint8_t payload[3] = {1, 2, 3};
  EXPECT_TRUE(w.header(header_of(FORMAT_VERSION, model)));
  EXPECT_TRUE(w.chunk(CHUNK_STORED, payload, sizeof payload));
  EXPECT_TRUE(w.section_end(CHUNK_STORED_END, seed));
  EXPECT_TRUE(w.end(Trailer{seed, 10 * seed, seed, 100 * seed, 7, 8}));
  return a;
}

// A format version 2 archive of these parts (each with the sizes its PART
// chunk gives), or of `parts` whole plain archives.
Bytes parts_archive(const std::vector<PartSizes>& sizes, const std::vector<Bytes>& parts) {
  Bytes a;
  MemorySink sink(&a);
  ChunkWriter w(sink);
  EXPECT_TRUE(w.header(header_of(FORMAT_VERSION_PARTS)));
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(w.part(sizes[i]));
    EXPECT_TRUE(w.put(parts[i].data(), parts[i].size()));
  }
  EXPECT_TRUE(w.end(Trailer{30, 300, 30, 3000, 1, 2}));
  return a;
}

Bytes whole_parts_archive() {
  const Bytes p1 = plain_archive(1), p2 = plain_archive(2);
  return parts_archive({{p1.size(), 1}, {p2.size(), 2}}, {p1, p2});
}

Bytes joined(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& b : pieces) all.insert(all.end(), b.begin(), b.end());
  return all;
}

PackError refuse_one_model(const ArchiveHeader& h) {
  if (PackError e = check_layout(h); e != PackError::Ok) return e;
  return h.model_version == REFUSED_MODEL ? PackError::UnsupportedVersion : PackError::Ok;
}

PackError walk(const Bytes& file, std::vector<MemberFacts>* members, ArchiveHeader* header) {
  const ReadAt read = [&file](uint64_t offset, uint8_t* buf, size_t n) -> long {
    const size_t k = offset >= file.size() ? 0 : std::min<size_t>(n, file.size() - static_cast<size_t>(offset));
    if (k > 0) std::memcpy(buf, file.data() + offset, k);
    return static_cast<long>(k);
  };
  return walk_members(read, file.size(), refuse_one_model, members, header);
}

}  // namespace

TEST(MemberWalk, WalksEachArchiveToItsEndChunkAndSumsThem) {
  const Bytes one = plain_archive(5), parts = whole_parts_archive();
  std::vector<MemberFacts> members;
  ArchiveHeader h;
  ASSERT_EQ(walk(joined({one, parts, plain_archive(7)}), &members, &h), PackError::Ok);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].archive_size, one.size());
  EXPECT_EQ(members[0].parts, 0u);
  EXPECT_EQ(members[0].trailer.facts.frames, 50u);
  EXPECT_EQ(members[1].archive_size, parts.size());
  EXPECT_EQ(members[1].parts, 2u);
  EXPECT_EQ(members[1].header.format_version, FORMAT_VERSION_PARTS);
  EXPECT_EQ(members[1].trailer.facts.literal_bytes, 3000u);
  const MemberFacts sum = sum_members(members);
  EXPECT_EQ(sum.archive_size, 2 * one.size() + parts.size());
  EXPECT_EQ(sum.trailer.facts.original_size, 5u + 30u + 7u);
  EXPECT_EQ(sum.trailer.facts.frames, 50u + 300u + 70u);
  EXPECT_EQ(sum.trailer.facts.raw_frames, 5u + 30u + 7u);
  EXPECT_EQ(sum.trailer.facts.literal_bytes, 500u + 3000u + 700u);
  EXPECT_EQ(sum.parts, 2u);
  EXPECT_EQ(sum.header.format_version, FORMAT_VERSION);  // the first member's
}

TEST(MemberWalk, StopsAtTheFirstMemberItCannotWalk) {
  const Bytes good = plain_archive(3);
  const Bytes p1 = plain_archive(1), p2 = plain_archive(2);
  const Bytes parts = whole_parts_archive();
  Bytes part_past_the_end = parts;
  part_past_the_end.resize(part_past_the_end.size() - CHUNK_END_BYTES - 1);
  Bytes plain_with_part = good;  // a PART chunk inside a format 1 archive
  plain_with_part[HEADER_BYTES] = CHUNK_PART;
  Bytes parts_with_stored = parts;  // a stored chunk between the parts of a format 2 archive
  parts_with_stored[HEADER_BYTES] = CHUNK_STORED;
  Bytes unknown_chunk = good;
  unknown_chunk[HEADER_BYTES] = 'Q';
  struct Case {
    const char* what;
    Bytes file;
    PackError expect;
    size_t members_before;  // walked whole before the one that stops it
  };
  const Case cases[] = {
      {"nothing", {}, PackError::NotAnArchive, 0},
      {"a header alone", Bytes(good.begin(), good.begin() + HEADER_BYTES), PackError::Truncated, 0},
      {"no END chunk", Bytes(good.begin(), good.end() - CHUNK_END_BYTES), PackError::Truncated, 0},
      {"a model version the check refuses", plain_archive(1, REFUSED_MODEL), PackError::UnsupportedVersion, 0},
      {"... after a good member", joined({good, plain_archive(1, REFUSED_MODEL)}), PackError::UnsupportedVersion, 1},
      {"a part's archive past the end", part_past_the_end, PackError::Truncated, 0},
      {"a part of no original bytes", parts_archive({{p1.size(), 0}, {p2.size(), 2}}, {p1, p2}), PackError::BadChunk,
       0},
      {"a part's archive shorter than any",
       parts_archive({{HEADER_BYTES + CHUNK_END_BYTES - 1, 1}}, {Bytes(HEADER_BYTES + CHUNK_END_BYTES - 1, 0)}),
       PackError::BadChunk, 0},
      {"a part in a format 1 archive", plain_with_part, PackError::BadChunk, 0},
      {"a stored chunk among parts", parts_with_stored, PackError::BadChunk, 0},
      {"an unknown chunk", unknown_chunk, PackError::BadChunk, 0},
      {"bytes after an archive", joined({good, Bytes{0, 1, 2}}), PackError::TrailingData, 1},
      {"a second header cut short", joined({good, Bytes(good.begin(), good.begin() + 6)}), PackError::Truncated, 1},
  };
  for (const Case& c : cases) {
    std::vector<MemberFacts> members;
    ArchiveHeader h;
    EXPECT_EQ(walk(c.file, &members, &h), c.expect) << c.what;
    EXPECT_EQ(members.size(), c.members_before) << c.what;
    if (c.expect == PackError::UnsupportedVersion) {
      EXPECT_EQ(h.model_version, REFUSED_MODEL) << c.what;
    }
  }
}
