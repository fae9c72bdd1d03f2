// SPDX-License-Identifier: BSD-3-Clause
// Archives whose frames the fast model (model version 11) codes: asked for
// through PackOptions::model_version, whole or in parts, verified while
// written; the header names the model and the archive decodes to its input.
// The default stays model version 10.
#include <gtest/gtest.h>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/engine/decompressor.h"
#include "pack/pack_fixtures.h"
#include "pack/parts_fixtures.h"

using namespace l3pack;

namespace {
constexpr uint64_t SMALL_PART = 16u << 10;
}  // namespace

TEST(FastModelArchive, HeaderNamesTheModelAndTheArchiveDecodes) {
  const Bytes mp3 = small_mp3();
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  const Bytes input = mp3_with_tag_and_junk(mp3, 1000);
  struct Case {
    uint8_t version;
    PackMode mode;
  };
  const Case cases[] = {{l3model::MODEL_VERSION, PackMode::Model},
                        {l3model::FAST_MODEL_VERSION, PackMode::Model},
                        {l3model::FAST_MODEL_VERSION, PackMode::Auto}};
  size_t sizes[2] = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    PackReport rep;
    const Bytes a = pack_bytes(input, c.mode, true, &rep, c.version);
    ASSERT_GE(a.size(), HEADER_BYTES);
    EXPECT_EQ(a[5], c.version);
    EXPECT_FALSE(rep.stored);
    EXPECT_GT(rep.facts.frames, 60u);
    EXPECT_EQ(unpack_bytes(a), input);
    sizes[c.version == l3model::MODEL_VERSION ? 0 : 1] = a.size();
  }
  // Both models code the frames (each archive smaller than the input); the
  // fast model's differs from model 10's.
  EXPECT_LT(sizes[0], input.size());
  EXPECT_LT(sizes[1], input.size());
  EXPECT_NE(sizes[0], sizes[1]);
  // Options left alone write model version 10.
  EXPECT_EQ(pack_bytes(input, PackMode::Model)[5], l3model::MODEL_VERSION);
}

TEST(FastModelArchive, ArchiveOfPartsWithTheFastModel) {
  const Bytes mp3 = long_mp3();
  ParallelOptions o;
  o.pack.mode = PackMode::Model;
  o.pack.model_version = l3model::FAST_MODEL_VERSION;
  o.parts = true;
  o.threads = 4;
  o.part_bytes = SMALL_PART;
  MemorySource src(mp3.data(), mp3.size());
  Bytes a;
  MemorySink sink(&a);
  ASSERT_EQ(pack_parallel(src, sink, o), PackError::Ok);
  ASSERT_GE(part_places(a).size(), 2u);
  EXPECT_EQ(a[5], l3model::FAST_MODEL_VERSION);
  Bytes back;
  ASSERT_EQ(unpack_parts(a, 3, &back), PackError::Ok);
  EXPECT_EQ(back, mp3);
}
