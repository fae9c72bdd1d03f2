// SPDX-License-Identifier: BSD-3-Clause
// jpeg_scan_test.cpp - where a JPEG stream ends, and what it is, on the
// fixture images, on streams with bytes around them and on broken ones.
#include "image/jpeg_scan.h"

#include <gtest/gtest.h>

#include "image/image_fixtures.h"

namespace {

using l3image::scan_jpeg;

struct Kind {
  const char* file;
  uint8_t frame_marker;
  uint8_t components;
  bool recompressible;
};

TEST(JpegScan, WholeFixturesEndAtTheirEoiWhateverFollows) {
  const Kind kinds[] = {
      {"photo128_baseline.jpg", 0xC0, 3, true},   {"photo128_gray.jpg", 0xC0, 1, true},
      {"photo128_progressive.jpg", 0xC2, 3, true}, {"photo128_restart.jpg", 0xC0, 3, true},
      {"photo128_arithmetic.jpg", 0xC9, 3, false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.file);
    Bytes jpeg = l3test::image_fixture(k.file);
    const size_t n = jpeg.size();
    l3image::JpegShape s = scan_jpeg(jpeg.data(), n);
    EXPECT_EQ(s.bytes, n);
    EXPECT_EQ(s.frame_marker, k.frame_marker);
    EXPECT_EQ(s.width, 128);
    EXPECT_EQ(s.height, 128);
    EXPECT_EQ(s.precision, 8);
    EXPECT_EQ(s.components, k.components);
    EXPECT_EQ(s.recompressible(), k.recompressible);
    // Trailing bytes (another image's start among them) are not the image's.
    const Bytes tail{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 0, 0};
    jpeg.insert(jpeg.end(), tail.begin(), tail.end());
    EXPECT_EQ(scan_jpeg(jpeg.data(), jpeg.size()).bytes, n);
  }
}

TEST(JpegScan, AStreamCutAnywhereIsNotWhole) {
  const Bytes jpeg = l3test::image_fixture("photo128_progressive.jpg");
  // In the headers, in a segment's length, in entropy-coded data, just
  // before the EOI and inside it.
  for (size_t cut : {size_t{1}, size_t{3}, size_t{5}, size_t{300}, jpeg.size() / 2, jpeg.size() - 2, jpeg.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(scan_jpeg(jpeg.data(), cut).bytes, 0u);
  }
}

TEST(JpegScan, RefusesWhatNoWholeJpegHas) {
  const Bytes jpeg = l3test::image_fixture("photo128_baseline.jpg");
  struct Case {
    const char* what;
    size_t at;
    Bytes with;
  } cases[] = {
      {"no SOI", 1, {0xD9}},
      {"a second SOI where a marker is due", 2, {0xFF, 0xD8}},
      {"no 0xFF where a marker is due", 2, {0x12}},
      {"a segment length below 2", 4, {0x00, 0x01}},
      {"a segment running past the end", 4, {0xFF, 0xF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = jpeg;
    std::copy(c.with.begin(), c.with.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(scan_jpeg(b.data(), b.size()).bytes, 0u);
  }
  // SOI then EOI: neither a frame header nor a scan.
  const Bytes empty{0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(scan_jpeg(empty.data(), empty.size()).bytes, 0u);
}

TEST(JpegScan, FillBytesBeforeAMarkerBelongToTheStream) {
  Bytes jpeg = l3test::image_fixture("photo128_baseline.jpg");
  // Fill bytes ahead of the first segment's marker and ahead of the EOI.
  jpeg.insert(jpeg.begin() + 2, {0xFF, 0xFF});
  jpeg.insert(jpeg.end() - 2, {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(scan_jpeg(jpeg.data(), jpeg.size()).bytes, jpeg.size());
}

}  // namespace
