// SPDX-License-Identifier: BSD-3-Clause
// arith_coder.cpp - the integer code-length table behind the coder's
// statistics.
#include "model/arith_coder.h"

namespace l3model {

// log2(x) for x in 1..65536, in 1/256 bits, by integer squaring of the
// mantissa.
static uint32_t log2_q8(uint32_t x) {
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

uint32_t ArithCoder::cost_table[4097];

void ArithCoder::init_cost_table() {
  static const bool ready = [] {
    for (uint32_t i = 1; i <= 4096; ++i) cost_table[i] = (16u << 8) - log2_q8(i * 16);
    cost_table[0] = cost_table[1];
    return true;
  }();
  (void)ready;
}

}  // namespace l3model
