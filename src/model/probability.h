// probability.h - the adaptive building blocks of the record model: the
// logistic stretch/squash tables, adaptive bit counters with a state count
// and the initial APM table. All integer.
#pragma once

#include <cstdint>

namespace l3model {

// squash: stretch domain (-2047..2047) to a 12-bit probability; stretch:
// the inverse, over 0..4095.
int squash_slow(int d);
extern int16_t stretch_table[4096];
extern int16_t squash_table[4095];  // squash(d) at d + 2047
inline int squash(int d) {
  if (d > 2047) d = 2047;
  if (d < -2047) d = -2047;
  return squash_table[d + 2047];
}
inline int stretch(int p12) { return stretch_table[p12]; }
void init_probability_tables();  // idempotent

// Reciprocal step per state count: 65536 * 2 / (2n + 3).
extern uint16_t counter_rate[1024];

// The next state of a counter word (see Counter) after coding `bit`.
inline uint32_t counter_next(uint32_t v, int bit, uint32_t limit) {
  const uint32_t n = v & 1023;
  const int64_t p = v >> 10;
  const int64_t target = bit ? (1 << 22) - 1 : 0;
  const int64_t np = p + (((target - p) * counter_rate[n]) >> 16);
  return static_cast<uint32_t>(np << 10) | (n < limit ? n + 1 : n);
}

// An adaptive probability: 22-bit P(1) in bits 31-10, state count in 9-0.
struct Counter {
  uint32_t v = 1u << 31;
  uint32_t p16() const { return v >> 16; }
  int p12() const { return static_cast<int>(v >> 20); }
  void update(int bit, uint32_t limit) { v = counter_next(v, bit, limit); }
};

// Codes `bit` with a counter and updates it.
template <class C>
inline int code_bit(C& coder, int bit, Counter& c, uint32_t limit = 255) {
  bit = coder.code(bit, c.p16());
  c.update(bit, limit);
  return bit;
}

// Interpolating APM tables: 33 buckets per context over the stretched
// input, 128 apart (the coding loop reads and updates them in place). The
// initial table puts each bucket at the squash of its centre, as P(1) * 65536.
inline void apm_fill(uint16_t* table, int contexts) {
  for (int c = 0; c < contexts; ++c)
    for (int j = 0; j < 33; ++j) {
      const int v = squash((j - 16) * 128) * 16;
      table[c * 33 + j] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    }
}

}  // namespace l3model
