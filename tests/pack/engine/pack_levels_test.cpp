// SPDX-License-Identifier: BSD-3-Clause
// pack_levels_test.cpp - the level table as the engine writes it: levels
// 1-3 the fast model and 4-9 the strong one once the fast model is
// released, every level the strong one before; the archives a level writes
// name its model and decode to the input; -l's names of the models.
#include "pack/engine/pack_levels.h"

#include <gtest/gtest.h>

#include "pack/archive/archive_format.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {
constexpr uint8_t STRONG = l3model::MODEL_VERSION, FAST = l3model::FAST_MODEL_VERSION;

}  // namespace

TEST(PackLevels, EachLevelsModelReleasedOrNot) {
  struct Case {
    int level;
    uint8_t released, unreleased;  // the model written with the fast model released, and before
  };
  const Case cases[] = {{1, FAST, STRONG}, {2, FAST, STRONG}, {3, FAST, STRONG}, {4, STRONG, STRONG},
                        {5, STRONG, STRONG}, {6, STRONG, STRONG}, {7, STRONG, STRONG}, {8, STRONG, STRONG},
                        {9, STRONG, STRONG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_TRUE(valid_level(c.level));
    EXPECT_EQ(level_model_version(c.level, true), c.released);
    EXPECT_EQ(level_model_version(c.level, false), c.unreleased);
    EXPECT_FALSE(level_falls_back(c.level, true));
    EXPECT_EQ(level_falls_back(c.level, false), c.released != c.unreleased);
    // This build: the state its switch says.
    EXPECT_EQ(level_model_version(c.level), l3model::FAST_MODEL_RELEASED ? c.released : c.unreleased);
  }
  for (int level : {-1, 0, 10, 19}) EXPECT_FALSE(valid_level(level)) << level;
  // The default, --fast and --best.
  EXPECT_EQ(level_or_default(0), LEVEL_DEFAULT);
  EXPECT_EQ(level_model_version(LEVEL_DEFAULT, true), STRONG);
  EXPECT_EQ(level_model_version(LEVEL_FAST, true), FAST);
  EXPECT_EQ(level_model_version(LEVEL_BEST, true), STRONG);
}

TEST(PackLevels, ArchivesNameTheirModelAndListByIt) {
  Bytes mp3 = small_mp3("--quiet -b 128", 3.0);
  if (mp3.empty()) mp3 = empty_granule_frames(120, 3);
  // Every level in either state: its model in the header, the input back;
  // levels of one model write the same archive.
  for (bool released : {false, true}) {
    Bytes of_model[256];
    for (int level = LEVEL_MIN; level <= LEVEL_MAX; ++level) {
      SCOPED_TRACE(std::to_string(level) + (released ? " released" : " unreleased"));
      const Bytes a = pack_bytes(mp3, PackMode::Model, true, nullptr, level_model_version(level, released));
      ArchiveHeader h;
      ASSERT_EQ(decode_header(a.data(), a.size(), &h), PackError::Ok);
      EXPECT_EQ(h.model_version, level_model_version(level, released));
      EXPECT_EQ(unpack_bytes(a), mp3);
      Bytes& same = of_model[h.model_version];
      if (same.empty()) same = a;
      EXPECT_EQ(a, same);
    }
    // The two models write different archives once both are written.
    if (released) {
      EXPECT_NE(of_model[FAST], of_model[STRONG]);
    } else {
      EXPECT_TRUE(of_model[FAST].empty());
    }
  }
  // What -l calls an archive of each model; a version no level writes has no name.
  ASSERT_NE(level_range_of_model(STRONG), nullptr);
  ASSERT_NE(level_range_of_model(FAST), nullptr);
  EXPECT_STREQ(level_range_of_model(STRONG)->name, "strong");
  EXPECT_STREQ(level_range_of_model(FAST)->name, "fast");
  EXPECT_EQ(level_span(*level_range_of_model(STRONG)), "4-9");
  EXPECT_EQ(level_span(*level_range_of_model(FAST)), "1-3");
  EXPECT_EQ(level_range_of_model(9), nullptr);
  EXPECT_EQ(level_range_of_model(12), nullptr);
}
