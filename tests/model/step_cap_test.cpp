// SPDX-License-Identifier: BSD-3-Clause
// step_cap_test.cpp - the fast spectrum model's 32-bit capped step change
// (step_cap.h) against the 64-bit at_step it stands for.
#include "model/step_cap.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace l3model {
namespace {

// Every step difference the table holds (and beyond its ends, clamped),
// every magnitude a 16-bit value can have: one mismatch would change the
// fast model's contexts, and so its coded bytes.
template <int CAP>
void expect_same_as_at_step() {
  for (int d = -OTHER_SCALE_RANGE - 3; d <= OTHER_SCALE_RANGE + 3; ++d) {
    const int k = step_cap_index(d);
    const uint32_t ratio = step_ratio(d);
    ASSERT_EQ(step_cap_table<CAP>.ratio[k], ratio) << "d " << d;
    const uint32_t reach = step_cap_table<CAP>.reach[k];
    int mismatches = 0;
    for (int m = 0; m <= 32768; ++m) {
      const int want = std::min(at_step(m, ratio), CAP);
      if (capped_at_step<CAP>(m, ratio, reach) != want && ++mismatches <= 3)
        ADD_FAILURE() << "CAP " << CAP << " d " << d << " m " << m << ": " << capped_at_step<CAP>(m, ratio, reach)
                      << " want " << want;
    }
    EXPECT_EQ(mismatches, 0) << "CAP " << CAP << " d " << d;
    // The reach is the least magnitude that reaches the cap (held lower,
    // the result would be short of it; higher, the product's bound fails).
    EXPECT_EQ(std::min(at_step(static_cast<int>(reach), ratio), CAP), CAP) << "d " << d;
    if (reach > 0) {
      EXPECT_LT(at_step(static_cast<int>(reach) - 1, ratio), CAP) << "d " << d;
    }
  }
}

TEST(StepCap, MatchesAtStepForEveryMagnitudeAndStep) {
  expect_same_as_at_step<64>();  // the fast model's cap
  expect_same_as_at_step<1>();
  expect_same_as_at_step<255>();
}

}  // namespace
}  // namespace l3model
