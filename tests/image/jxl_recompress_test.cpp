// SPDX-License-Identifier: BSD-3-Clause
// jxl_recompress_test.cpp - JPEG to JPEG XL and back: exact round trips on
// each kind of fixture with one and four threads, what is refused, and coded
// forms that are damaged, lie about their size or pass the caps.
#include "image/jxl_recompress.h"

#include <gtest/gtest.h>

#include "image/image_fixtures.h"

namespace {

using l3image::Recompressed;
using l3image::Restored;

TEST(JxlRecompress, EachKindComesBackByteForByteAndSmallerWithOneAndFourThreads) {
  for (const char* file : {"photo128_baseline.jpg", "photo128_gray.jpg", "photo128_progressive.jpg",
                           "photo128_restart.jpg"}) {
    SCOPED_TRACE(file);
    const Bytes jpeg = l3test::image_fixture(file);
    Bytes coded_one_thread;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      const l3image::Recompression r = l3image::recompress_jpeg(jpeg.data(), jpeg.size(), threads);
      ASSERT_EQ(r.outcome, Recompressed::Coded);
      EXPECT_LT(r.coded.size(), jpeg.size());
      Bytes back;
      ASSERT_EQ(l3image::restore_jpeg(r.coded.data(), r.coded.size(), jpeg.size(), threads, &back), Restored::Ok);
      EXPECT_EQ(back, jpeg);
      // The coded form does not depend on the threads (archives do not either).
      if (threads == 1) coded_one_thread = r.coded;
      else EXPECT_EQ(r.coded, coded_one_thread);
    }
  }
}

TEST(JxlRecompress, LeavesAloneWhatItCannotCodeOrWouldNotShrink) {
  const Bytes jpeg = l3test::image_fixture("photo128_baseline.jpg");
  const Bytes arithmetic = l3test::image_fixture("photo128_arithmetic.jpg");
  Bytes trailing = jpeg;
  trailing.push_back(0);
  struct Case {
    const char* what;
    Bytes bytes;
    size_t overhead;
    l3image::ImageCaps caps;
    Recompressed outcome;
  } cases[] = {
      {"arithmetic-coded", arithmetic, 0, {}, Recompressed::Refused},
      {"cut short", Bytes(jpeg.begin(), jpeg.end() - 10), 0, {}, Recompressed::Refused},
      {"a byte after EOI", trailing, 0, {}, Recompressed::Refused},
      {"not a JPEG", Bytes(5000, 0x42), 0, {}, Recompressed::Refused},
      {"over the pixel cap", jpeg, 0, {128 * 128 - 1, 64u << 20, 1u << 30}, Recompressed::Refused},
      {"over the byte cap", jpeg, 0, {1u << 24, jpeg.size() - 1, 1u << 30}, Recompressed::Refused},
      {"libjxl refused its memory", jpeg, 0, {1u << 24, 64u << 20, 256}, Recompressed::Refused},
      {"its record costs what it saves", jpeg, jpeg.size() / 10, {}, Recompressed::NoGain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const l3image::Recompression r = l3image::recompress_jpeg(c.bytes.data(), c.bytes.size(), 1, c.overhead, c.caps);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_TRUE(r.coded.empty());
  }
}

TEST(JxlRecompress, DamagedOrLyingCodedFormsAreRefused) {
  const Bytes jpeg = l3test::image_fixture("photo128_progressive.jpg");
  const l3image::Recompression r = l3image::recompress_jpeg(jpeg.data(), jpeg.size(), 1);
  ASSERT_EQ(r.outcome, Recompressed::Coded);
  const Bytes& coded = r.coded;
  Bytes back;
  struct Case {
    const char* what;
    Bytes coded;
    uint64_t jpeg_bytes;
    l3image::ImageCaps caps;
    Restored outcome;
  } cases[] = {
      {"recorded size one short", coded, jpeg.size() - 1, {}, Restored::Damaged},
      {"recorded size one long", coded, jpeg.size() + 1, {}, Restored::Damaged},
      {"no size", coded, 0, {}, Restored::OverCaps},
      {"size over the byte cap", coded, (64u << 20) + 1, {}, Restored::OverCaps},
      {"pixels over the cap", coded, jpeg.size(), {128 * 127, 64u << 20, 1u << 30}, Restored::OverCaps},
      {"cut short", Bytes(coded.begin(), coded.end() - 1), jpeg.size(), {}, Restored::Damaged},
      {"cut in half", Bytes(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.size() / 2)),
       jpeg.size(), {}, Restored::Damaged},
      {"nothing", Bytes{}, jpeg.size(), {}, Restored::Damaged},
      {"not coded at all", jpeg, jpeg.size(), {}, Restored::Damaged},
      // A JPEG XL file of pixels only: no JPEG to give back.
      {"no reconstruction data", l3test::image_fixture("photo128_pixels.jxl"), jpeg.size(), {}, Restored::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(l3image::restore_jpeg(c.coded.data(), c.coded.size(), c.jpeg_bytes, 1, &back, c.caps), c.outcome);
  }
  // Any single byte changed anywhere: refused or some JPEG of the recorded
  // size (the archive's checksum catches that), never more.
  for (size_t at = 0; at < coded.size(); at += 7) {
    Bytes bad = coded;
    bad[at] ^= 0x5A;
    const Restored got = l3image::restore_jpeg(bad.data(), bad.size(), jpeg.size(), 1, &back);
    if (got == Restored::Ok) EXPECT_EQ(back.size(), jpeg.size()) << at;
    else EXPECT_EQ(got, Restored::Damaged) << at;
  }
}

}  // namespace
