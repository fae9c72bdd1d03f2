// archive_damage_test.cpp - damaged and hostile archives: every region
// flipped, every truncation point class, wrong magic and versions, trailing
// data. Each must end in an error, never in success or a crash.
#include <gtest/gtest.h>

#include "pack/archive_format.h"
#include "pack/byte_io.h"
#include "pack/decompressor.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

// Unpacks an archive held in memory and returns only the error code. Without `out`, the output
// goes to `local`, which is declared before the sink because the sink writes through a pointer to
// it. On failure `out` may hold partial output, so compare it only after Ok.
PackError unpack_error(const Bytes& archive, Bytes* out = nullptr) {
  MemorySource src(archive.data(), archive.size());
  Bytes local;
  MemorySink sink(out ? out : &local);
  return unpack_stream(src, sink);
}

struct ChunkPlace {
  uint8_t type;
  size_t head;  // offset of the type byte
  size_t len;
};

// Steps from chunk to chunk by the stored little-endian lengths. Only the head is checked against
// the end of the archive, not the payload, so pass it intact archives: a damaged length would send
// the walk to a wrong place.
std::vector<ChunkPlace> chunk_places(const Bytes& a) {
  std::vector<ChunkPlace> v;
  for (size_t p = HEADER_BYTES; p + CHUNK_HEAD_BYTES <= a.size();) {
    const size_t len = get_le32(&a[p + 1]);
    v.push_back({a[p], p, len});
    p += CHUNK_HEAD_BYTES + len;
  }
  return v;
}

Bytes model_archive() {
  Bytes mp3 = small_mp3();
  // small_mp3() can come back empty, for instance without lame; the first conformance stream then
  // takes its place.
  if (mp3.empty()) mp3 = read_file(conformance_streams().empty() ? "" : conformance_streams()[0]);
  return pack_bytes(mp3_with_tag_and_junk(mp3, 20000), PackMode::Model);
}

}  // namespace

// A flip either is reported or leaves the rebuilt bytes exactly right (the
// frame stream has fields a frame does not use; the checksum covers the
// original, not the archive's own bytes). Wrong output is never accepted.
TEST(ArchiveDamage, ByteFlipsInEveryRegionNeverGiveWrongOutput) {
  for (PackMode mode : {PackMode::Model, PackMode::Stored}) {
    const Bytes good = mode == PackMode::Model ? model_archive() : pack_bytes(random_bytes(100000, 3), mode);
    Bytes original;
    ASSERT_EQ(unpack_error(good, &original), PackError::Ok);
    size_t reported = 0, flips = 0;
    std::vector<size_t> spots = {0, 3, 4, 5, 6, 7};
    for (const ChunkPlace& c : chunk_places(good)) {
      spots.push_back(c.head);      // type
      spots.push_back(c.head + 1);  // length
      spots.push_back(c.head + 4);
      // An empty chunk has no payload byte to flip, and `c.len - 1` would wrap around. With a
      // length of 1 the three spots coincide and that byte is simply tried three times.
      if (c.len) {
        spots.push_back(c.head + CHUNK_HEAD_BYTES);
        spots.push_back(c.head + CHUNK_HEAD_BYTES + c.len / 2);
        spots.push_back(c.head + CHUNK_HEAD_BYTES + c.len - 1);
      }
    }
    // The header gives 6 spots and a chunk with a payload 6 more, so a single chunk reaches only
    // 12. This fails if the walk stopped after it.
    ASSERT_GT(spots.size(), 15u);
    for (size_t s : spots) {
      // The lowest and the highest bit. In the first length byte they change the length by 1 or
      // 128, in the last by 16 MiB or 2 GiB.
      for (uint8_t mask : {0x01, 0x80}) {
        Bytes bad = good;
        bad[s] ^= mask;
        SCOPED_TRACE("offset " + std::to_string(s) + " mask " + std::to_string(mask));
        Bytes out;
        const PackError e = unpack_error(bad, &out);
        ++flips;
        if (e != PackError::Ok) {
          ++reported;
        } else {
          EXPECT_EQ(out, original);
        }
      }
    }
    // Header, chunk heads, zstd data and the trailer are always caught.
    EXPECT_GT(reported, flips * 3 / 4);
  }
}

TEST(ArchiveDamage, TruncationAnywhereIsCaught) {
  const Bytes good = model_archive();
  for (size_t cut : {size_t{0}, size_t{2}, size_t{7}, size_t{8}, size_t{12}, good.size() / 3, good.size() / 2,
                     good.size() - CHUNK_END_BYTES, good.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PackError e = unpack_error(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_NE(e, PackError::Ok);
    // Cuts at 0, 2 and 7 fall inside the header, where any error will do. From 8 on the header is
    // whole, so the cause must be Truncated.
    if (cut >= HEADER_BYTES) {
      EXPECT_EQ(e, PackError::Truncated);
    }
  }
}

TEST(ArchiveDamage, NamedCauses) {
  const Bytes good = model_archive();
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    PackError expect;
  };
  // The archive ends with the 16-byte checksum, and the end payload opens with the original size.
  // Both cases flip one bit of the stored byte, so the value is sure to differ.
  const size_t hash = good.size() - 16;
  const size_t size_field = good.size() - END_PAYLOAD;
  const Case cases[] = {
      {"magic", 1, 'X', PackError::NotAnArchive},
      {"format version", 4, 9, PackError::UnsupportedVersion},
      {"model version", 5, 77, PackError::UnsupportedVersion},
      {"compressor", 6, 2, PackError::UnsupportedVersion},
      {"chunk type", HEADER_BYTES, 'Q', PackError::BadChunk},
      {"chunk length", HEADER_BYTES + 4, 0x7F, PackError::BadChunk},
      {"checksum", hash, static_cast<uint8_t>(good[hash] ^ 1), PackError::ChecksumMismatch},
      {"original size", size_field, static_cast<uint8_t>(good[size_field] ^ 1), PackError::SizeMismatch},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.offset] = c.value;
    EXPECT_EQ(unpack_error(bad), c.expect) << c.what;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(unpack_error(trailing), PackError::TrailingData);
  const Bytes mp3 = small_mp3();
  if (!mp3.empty()) {
    EXPECT_EQ(unpack_error(mp3), PackError::NotAnArchive);
  }
}

TEST(ArchiveDamage, RandomGarbageAfterAHeaderIsCaught) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Bytes bad = {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3], FORMAT_VERSION, 0, COMPRESSOR_ZSTD, 0};
    const Bytes junk = random_bytes(2000 + seed * 37, seed);
    bad.insert(bad.end(), junk.begin(), junk.end());
    // Odd seeds fix the first chunk's type byte; even seeds leave it random.
    if (seed % 2) bad[HEADER_BYTES] = 'F';
    EXPECT_NE(unpack_error(bad), PackError::Ok) << seed;
  }
}
