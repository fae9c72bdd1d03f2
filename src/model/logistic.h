// SPDX-License-Identifier: BSD-3-Clause
// logistic.h - the logistic pair of the record model, as integer tables:
// stretch(p) = ln(p / (1 - p)) maps a 12-bit probability (0..4095) into the
// stretch domain (-2047..2047, 256 per unit), squash is its inverse. The
// mixer adds predictions in the stretch domain; counters and the coder work
// with probabilities.
//
// The tables are built by the compiler (no start-up pass, no written pages):
// stretch(p12) and squash(d) (d clamped to -2047..2047), or the tables
// directly where the caller has clamped d itself.
#pragma once

#include <cstdint>

namespace l3model {

constexpr int STRETCH_LIMIT = 2047;  // stretch domain: -2047..2047

// The knots of squash: 4096 / (1 + e^(-x/256)) at every 128 steps of x,
// -2048..2048, rounded down, but for 2047 at x = 0 and 4024 at x = 1024
// (where the curve gives 2048 and 4022.3). Every archive is coded with
// these knots; they stay as they are.
inline constexpr int SQUASH_KNOTS[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                         310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                         3901, 3975, 4024, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// squash by linear interpolation between the knots (what the tables hold).
constexpr int squash_slow(int d) {
  if (d > 2047) return 4095;
  if (d < -2047) return 1;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (SQUASH_KNOTS[i] * (128 - w) + SQUASH_KNOTS[i + 1] * w + 64) >> 7;
}

struct LogisticTables {
  int16_t stretch[4096];
  int16_t squash[2 * STRETCH_LIMIT + 1];  // squash(d) at d + 2047
};
// What the tables hold; evaluated by the compiler only.
consteval LogisticTables build_logistic_tables() {
  LogisticTables t{};
  for (int x = -2047; x <= 2047; ++x) t.squash[x + 2047] = static_cast<int16_t>(squash_slow(x));
  // stretch(p): the smallest x whose squash reaches p (2047 above the top).
  int pi = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = squash_slow(x);
    for (int j = pi; j <= v; ++j) t.stretch[j] = static_cast<int16_t>(x);
    pi = v + 1;
  }
  for (int j = pi; j < 4096; ++j) t.stretch[j] = 2047;
  return t;
}
extern const LogisticTables logistic_tables;
inline constexpr const int16_t (&stretch_table)[4096] = logistic_tables.stretch;
inline constexpr const int16_t (&squash_table)[2 * STRETCH_LIMIT + 1] = logistic_tables.squash;

inline int squash(int d) {
  if (d > STRETCH_LIMIT) d = STRETCH_LIMIT;
  if (d < -STRETCH_LIMIT) d = -STRETCH_LIMIT;
  return squash_table[d + STRETCH_LIMIT];
}
inline int stretch(int p12) { return stretch_table[p12]; }

}  // namespace l3model
