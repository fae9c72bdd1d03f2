// SPDX-License-Identifier: BSD-3-Clause
// Apm: a context refines to the squash curve until it learns, whether its
// group was made ready on its own or with others; prepare() readies every
// group its range touches; learning moves only the context's own buckets.
#include "model/apm.h"

#include <gtest/gtest.h>

#include "model/logistic.h"
#include "model/zeroed_table.h"

namespace {

using l3model::Apm;
using l3model::ZeroedArena;

// The initial refinement: the squash of the bucket centres around d,
// interpolated as the map does.
// (17 buckets, 256 apart: bucket 8 at d = 0.)
int initial_p16(int d) {
  const int x = d + l3model::STRETCH_LIMIT + 1;
  const int j = x >> 8, w = x & 255;
  auto bucket = [](int k) {
    const int v = l3model::squash((k - 8) * 256) * 16;
    return v > 65535 ? 65535 : v;
  };
  return bucket(j) + (((bucket(j + 1) - bucket(j)) * w) >> 8);
}

TEST(Apm, ContextsStartOnTheSquashCurveAndLearnOnlyThemselves) {
  ZeroedArena arena;
  Apm<4 * 12, 12> grouped(arena);
  Apm<5> single(arena);
  const int ds[] = {-2047, -1000, -257, -256, -129, -128, 0, 1, 127, 255, 700, 2047};
  grouped.prepare(20, 10);  // contexts 20..29: groups 1 and 2
  for (int d : ds) {
    EXPECT_EQ(grouped.slice(24).refine(11, d).p16, initial_p16(d)) << d;
    EXPECT_EQ(single.refine(4, d).p16, initial_p16(d)) << d;
  }
  // Learn a one in slot 3 of group 1 (contexts 12..23) at d = 0.
  for (int i = 0; i < 50; ++i) {
    const auto r = grouped.slice(12).refine(3, 0);
    Apm<4 * 12, 12>::update(r, 1);
  }
  grouped.prepare(12, 12);  // ready already: the learned buckets stay
  EXPECT_GT(grouped.slice(12).refine(3, 0).p16, initial_p16(0) + 10000);
  // The group's other slots, and the other groups (made ready now), are untouched.
  grouped.prepare(0, 48);
  for (int d : ds) {
    EXPECT_EQ(grouped.slice(12).refine(2, d).p16, initial_p16(d)) << d;
    EXPECT_EQ(grouped.slice(0).refine(0, d).p16, initial_p16(d)) << d;
    EXPECT_EQ(grouped.slice(36).refine(0, d).p16, initial_p16(d)) << d;
  }
}

}  // namespace
