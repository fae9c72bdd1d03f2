// SPDX-License-Identifier: BSD-3-Clause
// image_finder_test.cpp - the images found in bytes such as travel beside
// an MP3's frames: tag pictures, bare JPEG streams, and what is passed over.
#include "image/image_finder.h"

#include <gtest/gtest.h>

#include "image/image_fixtures.h"

namespace {

using l3test::apic_body;
using l3test::id3_tag;

void append(Bytes* to, const Bytes& b) { to->insert(to->end(), b.begin(), b.end()); }

TEST(ImageFinder, FindsTagPicturesAndBareStreamsInOrder) {
  const Bytes cover = l3test::image_fixture("photo128_baseline.jpg");
  const Bytes back = l3test::image_fixture("photo128_progressive.jpg");
  Bytes bytes{'j', 'u', 'n', 'k'};
  // A picture with bytes after its EOI: the image is the JPEG without them.
  Bytes with_tail = back;
  append(&with_tail, Bytes(100, 0xAA));
  const size_t tag_at = bytes.size();
  const Bytes tag = id3_tag(3, {{"APIC", apic_body(cover), 0}, {"APIC", apic_body(with_tail), 0}}, 0, 32);
  append(&bytes, tag);
  append(&bytes, Bytes(50, 0x11));
  const size_t bare_at = bytes.size();
  append(&bytes, l3test::image_fixture("photo128_restart.jpg"));
  append(&bytes, Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0x42});  // a stream too small and not whole

  const std::vector<l3image::FoundImage> found = l3image::find_images(bytes.data(), bytes.size());
  ASSERT_EQ(found.size(), 3u);
  const size_t first_picture = tag_at + 10 + 10 + (apic_body(cover).size() - cover.size());
  EXPECT_EQ(found[0].offset, first_picture);
  EXPECT_EQ(found[0].shape.bytes, cover.size());
  EXPECT_TRUE(found[0].in_tag);
  EXPECT_EQ(found[1].shape.bytes, back.size());
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(found[1].offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(found[1].offset + found[1].shape.bytes)),
            back);
  EXPECT_EQ(found[2].offset, bare_at);
  EXPECT_FALSE(found[2].in_tag);
}

TEST(ImageFinder, PassesOverWhatIsNotARecompressibleWholeImage) {
  const Bytes cover = l3test::image_fixture("photo128_baseline.jpg");
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"unsynchronised tag", id3_tag(4, {{"APIC", apic_body(cover), 0}}, 0x80)},
      {"compressed frame", id3_tag(3, {{"APIC", apic_body(cover), 0x80}})},
      {"picture cut short", id3_tag(3, {{"APIC", apic_body(Bytes(cover.begin(), cover.end() - 100)), 0}})},
      {"arithmetic-coded picture", id3_tag(3, {{"APIC", apic_body(l3test::image_fixture("photo128_arithmetic.jpg")), 0}})},
      {"bare stream cut short", Bytes(cover.begin(), cover.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(l3image::find_images(c.bytes.data(), c.bytes.size()).empty());
  }
  // An unsynchronised tag is passed over whole: not searched for bare streams.
  Bytes tag = id3_tag(3, {{"GEOB", cover, 0}}, 0x80);
  EXPECT_TRUE(l3image::find_images(tag.data(), tag.size()).empty());
  // Inside a tag only APIC frames count; outside one the same bytes are a
  // bare stream.
  tag[5] = 0;
  EXPECT_TRUE(l3image::find_images(tag.data(), tag.size()).empty());
  Bytes bare{'x'};
  append(&bare, cover);
  EXPECT_EQ(l3image::find_images(bare.data(), bare.size()).size(), 1u);
}

TEST(ImageFinder, FalseStartsThatReadToTheEndCostABoundedSearch) {
  // Thousands of stream starts whose comment segments all lead to one frame
  // header and scan, then megabytes of entropy-coded-looking bytes with no
  // EOI: each start would read to the end. The search for bare streams
  // reads at most about twice the bytes and then stops (a bare stream after
  // that is left as it is); tag pictures are still found.
  const Bytes cover = l3test::image_fixture("photo128_baseline.jpg");
  constexpr size_t starts = 10000, step = 6, shared = starts * step;
  Bytes bytes;
  for (size_t j = 0; j < starts; ++j) {
    const size_t len = shared - j * step - 4;
    append(&bytes, {0xFF, 0xD8, 0xFF, 0xFE, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
  }
  append(&bytes, {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 16, 0, 16, 1, 1, 0x11, 0, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0});
  append(&bytes, Bytes(size_t{8} << 20, 0x00));
  const size_t tag_at = bytes.size();
  append(&bytes, id3_tag(3, {{"APIC", apic_body(cover), 0}}));
  append(&bytes, cover);  // a bare stream after the search's bytes are spent
  const std::vector<l3image::FoundImage> found = l3image::find_images(bytes.data(), bytes.size());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].in_tag);
  EXPECT_GT(found[0].offset, tag_at);
  // The same bare stream with no false starts ahead of it is found.
  Bytes plain(size_t{8} << 20, 0x00);
  append(&plain, cover);
  EXPECT_EQ(l3image::find_images(plain.data(), plain.size()).size(), 1u);
}

}  // namespace
