// SPDX-License-Identifier: BSD-3-Clause
// counter.h - the adaptive bit counter of the record model: one 32-bit word
// holding a 22-bit probability P(1) (bits 31-10, stored as P(1) - 1/2 in
// two's complement, so that the all-zero word is the initial state P = 1/2
// with no state and a table of counters starts as zeroed memory) and a state
// count (bits 9-0). Each update moves the probability toward the coded bit by
// 2 / (2n + 5) of the distance, n the state count, which grows up to a
// limit: a young counter learns fast, an old one averages, and the limit
// keeps it adaptive (250 for the spectrum's hot contexts, 255 elsewhere).
// (Model version 8 and before moved by 2 / (2n + 3): a first bit took the
// counter to 5/6 instead of 7/10, too far for the many contexts that are
// seen only a few times.)
//
// Protocol: per decision read
// p16() (for the coder, 0..65535), p12() (for stretch) or stretched() (the
// same as stretch(p12()), one look-up), code the bit and call
// update(bit, limit) with the same bit both ways. code_bit() does all
// three for a counter used on its own.
#pragma once

#include <cstdint>

#include "model/logistic.h"

namespace l3model {

// The counters' tables in one object (one base address for both in the
// hot loops): the reciprocal step per state count, 65536 * 2 / (2n + 5);
// stretch(p12) by the counter word's top 12 bits as stored (P(1) - 1/2).
struct CounterTables {
  uint16_t rate[1024];
  int16_t stretch[4096];
};
// Built by the compiler: no start-up pass.
extern const CounterTables counter_tables;

struct Counter {
  static constexpr uint32_t DEFAULT_LIMIT = 255;

  uint32_t v = 0;  // P(1) = 1/2, no state yet
  uint32_t p16() const { return (v >> 16) ^ 32768; }
  int p12() const { return static_cast<int>((v >> 20) ^ 2048); }
  int stretched() const { return counter_tables.stretch[v >> 20]; }
  // The one update rule of every counter. (This form, a select for the
  // target and for the count, takes 3% fewer instructions in the spectrum
  // coder than the arithmetic form (bit << 22) - bit, n + (n < limit).)
  [[gnu::always_inline]] void update(int bit, uint32_t limit) {
    const int64_t w = static_cast<int32_t>(v);  // (one sign-extending load)
    const uint32_t n = static_cast<uint32_t>(w & 1023);
    const int64_t p = w >> 10;  // P(1) - 2^21
    const int64_t target = bit ? (1 << 21) - 1 : -(1 << 21);
    const int64_t np = p + (((target - p) * counter_tables.rate[n]) >> 16);
    v = static_cast<uint32_t>(np << 10) | (n < limit ? n + 1 : n);
  }
};

// The predictions of two counters averaged in the stretch domain, as
// P(1) * 65536 (for the coder through kept_off_ends).
inline int averaged_p16(const Counter& a, const Counter& b) { return squash((a.stretched() + b.stretched()) >> 1) * 16; }

// Codes `bit` with a counter and updates it.
template <class C>
inline int code_bit(C& coder, int bit, Counter& c, uint32_t limit = Counter::DEFAULT_LIMIT) {
  bit = coder.code(bit, c.p16());
  c.update(bit, limit);
  return bit;
}

}  // namespace l3model
