// SPDX-License-Identifier: BSD-3-Clause
// CostScope: the decisions coded in a scope count into the bucket named
// last, the coder's own pointer comes back when the scope ends, and without
// statistics nothing is counted anywhere.
#include <gtest/gtest.h>

#include <vector>

#include "model/cost_scope.h"

namespace {

using l3model::ArithCoder;
using l3model::CostScope;

struct TwoBuckets {
  uint64_t first = 0, second = 0;
};

int discard(void*, const void*, size_t) { return 0; }

// One decision at P(1) = 1/2: 256 (one bit in 1/256 bits).
void one_bit(ArithCoder& ac) { ac.code(1, 32768); }

struct Counted {
  uint64_t root = 0;
  TwoBuckets buckets;
  bool pointer_back = false;  // the coder has its own pointer again once the scope has ended
};

// Two decisions in `first`, three in `second`, one after restore(), one
// after the scope, with `root` as the coder's pointer when `root_set`.
template <bool ENABLED>
Counted run(bool root_set, bool buckets_given) {
  Counted r;
  ArithCoder ac;
  ac.start_encoding({nullptr, discard});
  ac.cost = root_set ? &r.root : nullptr;
  {
    CostScope<TwoBuckets, ENABLED> cost(ac, buckets_given ? &r.buckets : nullptr);
    cost.count_in(&TwoBuckets::first);
    one_bit(ac);
    one_bit(ac);
    cost.count_in(&TwoBuckets::second);
    one_bit(ac);
    one_bit(ac);
    one_bit(ac);
    cost.restore();
    one_bit(ac);
    cost.count_in(&TwoBuckets::first);  // left set at the end of the scope
  }
  r.pointer_back = ac.cost == (root_set ? &r.root : nullptr);
  one_bit(ac);
  return r;
}

TEST(CostScope, CountsIntoTheBucketNamedLastAndGivesThePointerBack) {
  const uint64_t BIT = ArithCoder::bit_cost(32768);
  ASSERT_GT(BIT, 0u);
  struct Case {
    const char* what;
    Counted r;
    uint64_t first, second, root;
  };
  const Case cases[] = {
      {"statistics on", run<true>(true, true), 2 * BIT, 3 * BIT, 2 * BIT},
      {"no cost record: everything in the coder's own", run<true>(true, false), 0, 0, 7 * BIT},
      {"no statistics in the coder", run<true>(false, true), 0, 0, 0},
      {"a path compiled without statistics", run<false>(true, true), 0, 0, 7 * BIT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.buckets.first, c.first) << c.what;
    EXPECT_EQ(c.r.buckets.second, c.second) << c.what;
    EXPECT_EQ(c.r.root, c.root) << c.what;
    EXPECT_TRUE(c.r.pointer_back) << c.what;
  }
}

}  // namespace
