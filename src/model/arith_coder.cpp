// SPDX-License-Identifier: BSD-3-Clause
// arith_coder.cpp - the integer code-length table behind the coder's
// statistics, built at compile time.
#include "model/arith_coder.h"

namespace l3model {

namespace {

// log2(x) for x in 1..65536, in 1/256 bits, by integer squaring of the
// mantissa.
constexpr uint32_t log2_q8(uint32_t x) {
  int e = 31 - __builtin_clz(x);
  uint64_t m = (static_cast<uint64_t>(x) << 16) >> e;  // 1.0 .. 2.0 in Q16
  uint32_t r = static_cast<uint32_t>(e) << 8;
  for (int b = 7; b >= 0; --b) {
    m = (m * m) >> 16;
    if (m >= (2u << 16)) {
      m >>= 1;
      r |= 1u << b;
    }
  }
  return r;
}

consteval DecisionCosts build_decision_costs() {
  DecisionCosts t{};
  for (uint32_t i = 1; i <= 4096; ++i) t.v[i] = (16u << 8) - log2_q8(i * 16);
  t.v[0] = t.v[1];
  return t;
}
}  // namespace

constinit const DecisionCosts decision_costs = build_decision_costs();

}  // namespace l3model
