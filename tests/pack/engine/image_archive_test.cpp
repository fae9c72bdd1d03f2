// SPDX-License-Identifier: BSD-3-Clause
// image_archive_test.cpp - archives of files with cover art: each kind of
// tag and image round-trips, through one archive and through parts on
// threads, decoded with one thread and several; the images that cannot be
// coded leave the archive exactly what it is with image coding off; an
// album's repeated cover is coded once.
#include <gtest/gtest.h>

#include "image/image_fixtures.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/engine/decompressor.h"
#include "pack/engine/pack_policy.h"
#include "pack/engine/parallel_compressor.h"
#include "pack/engine/parallel_decompressor.h"
#include "support/test_support.h"

using namespace l3pack;
using l3test::apic_body;
using l3test::id3_tag;

namespace {

void append(Bytes* to, const Bytes& b) { to->insert(to->end(), b.begin(), b.end()); }

Bytes golden(const std::string& name) { return read_file(std::string(L3_GOLDEN_DIR) + "/" + name); }

Bytes pack_with(const Bytes& in, const ParallelOptions& o, PackReport* rep) {
  MemorySource src(in.data(), in.size());
  Bytes out;
  MemorySink sink(&out);
  EXPECT_EQ(pack_parallel(src, sink, o, rep), PackError::Ok);
  return out;
}

Bytes unpack_with(const Bytes& archive, int threads) {
  MemorySource src(archive.data(), archive.size());
  Bytes out;
  MemorySink sink(&out);
  UnpackReport rep;
  EXPECT_EQ(unpack_archive(src, sink, threads, &rep), PackError::Ok);
  return out;
}

struct Case {
  const char* what;
  Bytes input;
  uint64_t images;       // image records written
  uint64_t new_images;   // of them, coded (not repeats): bounds the records' bytes
  bool smaller = true;   // the archive is smaller than with image coding off
  int part_images = -1;  // image records in 16 KiB parts, when not `images`
};

std::vector<Case> cases() {
  const Bytes cover = l3test::image_fixture("photo128_baseline.jpg");
  const Bytes back = l3test::image_fixture("photo128_progressive.jpg");
  const Bytes sound = golden("cbr128_joint.mp3");
  std::vector<Case> v;
  auto with_tag = [&](const Bytes& tag) {
    Bytes b = tag;
    append(&b, sound);
    return b;
  };
  v.push_back({"ID3v2.3 front cover", with_tag(id3_tag(3, {{"APIC", apic_body(cover), 0}})), 1, 1});
  // (The progressive back cover saves too little to pay for its record.)
  v.push_back({"ID3v2.4 front and back covers, UTF-16 description",
               with_tag(id3_tag(4, {{"APIC", apic_body(cover, 1), 0}, {"APIC", apic_body(back, 3, "back"), 0}})), 1,
               1, false});
  // A tag longer than the encoder's literal buffer: its bytes come in
  // several pieces, and the cover is whole only once they all have.
  v.push_back({"cover in a tag of 300 KiB padding",
               with_tag(id3_tag(3, {{"TIT2", {0, 't'}, 0}, {"APIC", apic_body(cover), 0}}, 0, 300u << 10)), 1, 1});
  {
    // A cover across the encoder's first literal hand-over (a 62 KiB text
    // frame ahead of it), before more than 64 KiB of frame stream: the
    // encoder has frame bytes out before the tag's literal bytes, and the
    // cover's start waits across a hand-over that moved the frames.
    Bytes long_sound;
    for (int i = 0; i < 4; ++i) append(&long_sound, sound);
    Bytes note{0, 'n', 0};
    note.resize(note.size() + (62u << 10), 'x');
    Bytes b = id3_tag(3, {{"TXXX", note, 0}, {"APIC", apic_body(cover), 0}});
    append(&b, long_sound);
    v.push_back({"cover across the first literal hand-over, before 160 KB of frames", b, 1, 1});
  }
  {
    Bytes album = with_tag(id3_tag(3, {{"APIC", apic_body(cover), 0}}));
    append(&album, with_tag(id3_tag(3, {{"TIT2", {0, '2'}, 0}, {"APIC", apic_body(cover), 0}})));
    v.push_back({"two tracks with the same cover", album, 2, 1});
  }
  {
    Bytes bare = cover;
    append(&bare, sound);
    v.push_back({"a JPEG with no tag ahead of the stream", bare, 1, 1});
    // Once the archive has an image, later images are coded wherever they are.
    Bytes later = with_tag(id3_tag(3, {{"APIC", apic_body(cover), 0}}));
    append(&later, l3test::image_fixture("photo128_restart.jpg"));
    append(&later, sound);
    // (The second JPEG is the cover with restart markers: zstd finds much of
    // it in the first when both are literal bytes, so this archive is larger
    // than with image coding off.)
    v.push_back({"a cover, then a JPEG between two streams", later, 2, 2, false});
  }
  // Nothing to code: the archive is the one written with image coding off.
  v.push_back({"cover cut short", with_tag(id3_tag(3, {{"APIC", apic_body(Bytes(cover.begin(), cover.end() - 700)), 0}})),
               0, 0});
  v.push_back({"unsynchronised tag", with_tag(id3_tag(3, {{"APIC", apic_body(cover), 0}}, 0x80)), 0, 0});
  v.push_back({"arithmetic-coded cover",
               with_tag(id3_tag(3, {{"APIC", apic_body(l3test::image_fixture("photo128_arithmetic.jpg")), 0}})), 0, 0});
  v.push_back({"no image", sound, 0, 0});
  // A file whose start holds no image decides the archive's format there
  // (format version 1): an image after that stays in the literal stream.
  {
    Bytes late = with_tag(id3_tag(3, {{"TIT2", {0, 't'}, 0}}));
    append(&late, cover);
    append(&late, sound);
    // Each part decides for itself: the JPEG starts the second part's
    // literal stream, and is coded there.
    v.push_back({"a JPEG between two streams, a tag without one at the start", late, 0, 0, true, 1});
  }
  return v;
}

TEST(ImageArchives, RoundTripWithOneAndFourThreadsAndImagesOnlyWhereTheyPay) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    ParallelOptions o;
    PackReport with, without;
    const Bytes archive = pack_with(c.input, o, &with);
    o.pack.images = false;
    const Bytes plain = pack_with(c.input, o, &without);
    EXPECT_EQ(plain.at(4), FORMAT_VERSION);
    EXPECT_EQ(with.images, c.images);
    if (c.images == 0) {
      EXPECT_EQ(archive, plain);
    } else {
      EXPECT_EQ(archive.at(4), FORMAT_VERSION_IMAGES);
      // Each coded image's record is smaller than the image. (zstd may find
      // more in two tiny images side by side than the record saves: the
      // two-cover case's archive is 38 bytes larger.)
      EXPECT_LT(with.image_record_bytes, with.image_bytes / c.images * c.new_images);
      if (c.smaller) {
        EXPECT_LT(archive.size(), plain.size());
      }
    }
    for (int threads : {1, 4}) EXPECT_EQ(unpack_with(archive, threads), c.input) << threads;
    // Parts on four threads (several parts, none cutting a tag).
    ParallelOptions parts;
    parts.parts = true;
    parts.threads = 4;
    parts.part_bytes = 16u << 10;
    PackReport part_rep;
    const Bytes of_parts = pack_with(c.input, parts, &part_rep);
    EXPECT_EQ(of_parts.at(4), FORMAT_VERSION_PARTS);
    EXPECT_EQ(part_rep.images, c.part_images < 0 ? c.images : static_cast<uint64_t>(c.part_images));
    for (int threads : {1, 4}) EXPECT_EQ(unpack_with(of_parts, threads), c.input) << threads;
    // The same archive of parts whatever the threads.
    parts.threads = 2;
    EXPECT_EQ(pack_with(c.input, parts, nullptr), of_parts);
  }
}

TEST(ImageArchives, TheUnpackReportCountsTheImagesPutBack) {
  const Case album = cases()[4];
  ParallelOptions o;
  const Bytes archive = pack_with(album.input, o, nullptr);
  MemorySource src(archive.data(), archive.size());
  Bytes out;
  MemorySink sink(&out);
  UnpackReport rep;
  ASSERT_EQ(unpack_stream(src, sink, &rep), PackError::Ok);
  EXPECT_EQ(rep.images, 2u);
  EXPECT_EQ(out, album.input);
}

}  // namespace
