// SPDX-License-Identifier: BSD-3-Clause
// id3_pictures_test.cpp - the pictures of ID3v2.3 and v2.4 tags, and the
// tags whose picture bytes are not the picture (unsynchronisation,
// compressed or encrypted frames) or that are broken.
#include "image/id3_pictures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/image_fixtures.h"

namespace {

using l3test::apic_body;
using l3test::id3_tag;
using l3test::Id3Frame;

// Fourteen bytes that open and close like a JPEG but do not decode as one; the tests here only
// compare byte ranges.
const Bytes picture{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xD9};

// The leading 0 is the encoding byte of an ID3 text frame. These frames stand around the APIC
// ones, so the parser has to step over them by their size.
Id3Frame text_frame(const std::string& id, const std::string& text) {
  Bytes b{0};
  for (char c : text) b.push_back(static_cast<uint8_t>(c));
  return {id, b, 0};
}

// The picture bytes of each listed range.
std::vector<Bytes> pictures_of(const Bytes& tag) {
  const l3image::Id3Pictures found = l3image::id3_pictures(tag.data(), tag.size());
  std::vector<Bytes> out;
  // Offsets count from the start of the buffer given to id3_pictures, so a range can be cut
  // straight out of the same bytes.
  for (const l3image::ByteRange& r : found.pictures)
    out.emplace_back(tag.begin() + static_cast<std::ptrdiff_t>(r.offset),
                     tag.begin() + static_cast<std::ptrdiff_t>(r.offset + r.bytes));
  return out;
}

TEST(Id3Pictures, FindsEachApicPictureInBothVersions) {
  Bytes big(300, 0x55);  // a frame over 127 bytes: v2.4's syncsafe size differs from v2.3's
  // Now 314 bytes. With the 18 bytes that apic_body puts ahead for a one-byte encoding and "back",
  // the frame body is 332: size bytes 00 00 01 4C in v2.3, 00 00 02 4C in v2.4.
  big.insert(big.begin(), picture.begin(), picture.end());
  struct Case {
    const char* what;
    int version;
    uint8_t flags;
    // Must agree with bit 0x40 of flags: id3_tag writes the flags as given and adds the extended
    // header only for this argument. The footer, in contrast, follows from bit 0x10 alone.
    bool extended;
    uint8_t encoding;
  } cases[] = {
      {"v2.3", 3, 0, false, 0},          {"v2.4", 4, 0, false, 0},
      {"v2.3 extended header", 3, 0x40, true, 0}, {"v2.4 extended header", 4, 0x40, true, 0},
      {"v2.4 with footer", 4, 0x10, false, 0},   {"v2.3 UTF-16 description", 3, 0, false, 1},
      {"v2.4 UTF-8 description", 4, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes tag = id3_tag(c.version,
                              {text_frame("TIT2", "title"), {"APIC", apic_body(picture, c.encoding), 0},
                               text_frame("TALB", "album"), {"APIC", apic_body(big, c.encoding, "back"), 0}},
                              c.flags, 64, c.extended);
    Bytes file = tag;
    file.insert(file.end(), {0xFF, 0xFB, 0x90, 0x00});  // audio after the tag
    const l3image::Id3Pictures found = l3image::id3_pictures(file.data(), file.size());
    // The header's size field leaves out the 10-byte header and the footer, yet tag_bytes has to
    // count both, and none of the audio.
    EXPECT_EQ(found.tag_bytes, tag.size());
    const std::vector<Bytes> got = pictures_of(file);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], picture);
    EXPECT_EQ(got[1], big);
  }
}

TEST(Id3Pictures, ListsNoPictureWhoseBytesAreNotThePictures) {
  struct Case {
    const char* what;
    int version;
    uint8_t tag_flags;
    // The same bit differs by version: 0x40 marks encryption in v2.3 but grouping in v2.4.
    uint8_t frame_flags;
  } cases[] = {
      {"v2.3 unsynchronisation", 3, 0x80, 0}, {"v2.4 unsynchronisation", 4, 0x80, 0},
      {"v2.3 compressed frame", 3, 0, 0x80},  {"v2.3 encrypted frame", 3, 0, 0x40},
      {"v2.3 grouped frame", 3, 0, 0x20},     {"v2.4 compressed frame", 4, 0, 0x08},
      {"v2.4 encrypted frame", 4, 0, 0x04},   {"v2.4 unsynchronised frame", 4, 0, 0x02},
      {"v2.4 data length indicator", 4, 0, 0x01}, {"v2.4 grouped frame", 4, 0, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // id3_tag stores the body unchanged whatever the flags say, so an empty list can only come
    // from the flags being honoured.
    const Bytes tag = id3_tag(c.version, {{"APIC", apic_body(picture), c.frame_flags}}, c.tag_flags);
    const l3image::Id3Pictures found = l3image::id3_pictures(tag.data(), tag.size());
    EXPECT_EQ(found.tag_bytes, tag.size());  // the tag is still known, and passed over whole
    EXPECT_TRUE(found.pictures.empty());
  }
}

TEST(Id3Pictures, BrokenTagsAndFrames) {
  const Bytes good = id3_tag(3, {{"APIC", apic_body(picture), 0}});
  {
    SCOPED_TRACE("tag cut short");
    EXPECT_EQ(l3image::id3_pictures(good.data(), good.size() - 1).tag_bytes, 0u);
  }
  {
    SCOPED_TRACE("v2.2 and a version byte of 0xFF");
    Bytes b = good;
    b[3] = 2;
    EXPECT_EQ(l3image::id3_pictures(b.data(), b.size()).tag_bytes, 0u);
    // A valid major version again, so that the revision byte alone causes the refusal.
    b[3] = 3;
    b[4] = 0xFF;
    EXPECT_EQ(l3image::id3_pictures(b.data(), b.size()).tag_bytes, 0u);
  }
  {
    SCOPED_TRACE("a size byte with its top bit set");
    Bytes b = good;
    // The size is syncsafe, seven bits to a byte, so a set top bit makes it invalid.
    b[9] |= 0x80;
    EXPECT_EQ(l3image::id3_pictures(b.data(), b.size()).tag_bytes, 0u);
  }
  {
    SCOPED_TRACE("a frame running past the tag ends the list");
    Bytes b = id3_tag(3, {{"APIC", apic_body(picture), 0}, {"APIC", apic_body(picture), 0}});
    // Tag header, first frame header and its 33-byte body: the second frame starts at 53.
    const size_t second = 10 + 10 + apic_body(picture).size();
    // Low byte of the big-endian size at bytes 4 to 7 of the frame header: 33 becomes 127 with
    // only 33 bytes left.
    b[second + 7] = 0x7F;  // the second frame's size
    const l3image::Id3Pictures found = l3image::id3_pictures(b.data(), b.size());
    EXPECT_EQ(found.tag_bytes, b.size());
    EXPECT_EQ(found.pictures.size(), 1u);
  }
  {
    SCOPED_TRACE("an APIC body with no end to its MIME type or description");
    // In turn: no zero after the MIME type, none after the description, a lone zero where UTF-16
    // needs a pair, and an encoding outside ID3's 0 to 3.
    for (const Bytes& body : {Bytes{0, 'i', 'm', 'a', 'g', 'e'}, Bytes{0, 'x', 0, 3, 'd', 'e', 's', 'c'},
                              Bytes{1, 'x', 0, 3, 'd', 0, 'e'}, Bytes{7, 'x', 0, 3, 0, 1, 2}}) {
      const Bytes b = id3_tag(4, {{"APIC", body, 0}});
      EXPECT_TRUE(l3image::id3_pictures(b.data(), b.size()).pictures.empty());
    }
  }
}

}  // namespace
