// SPDX-License-Identifier: BSD-3-Clause
// logistic.h - the logistic pair of the record model, as integer tables:
// stretch(p) = ln(p / (1 - p)) maps a 12-bit probability (0..4095) into the
// stretch domain (-2047..2047, 256 per unit), squash is its inverse. The
// mixer adds predictions in the stretch domain; counters and the coder work
// with probabilities.
//
// Protocol: init_logistic_tables() once before the first use (idempotent);
// then stretch(p12) and squash(d) (d clamped to -2047..2047), or the tables
// directly where the caller has clamped d itself.
#pragma once

#include <cstdint>

namespace l3model {

constexpr int STRETCH_LIMIT = 2047;  // stretch domain: -2047..2047

int squash_slow(int d);
extern int16_t stretch_table[4096];
extern int16_t squash_table[2 * STRETCH_LIMIT + 1];  // squash(d) at d + 2047
inline int squash(int d) {
  if (d > STRETCH_LIMIT) d = STRETCH_LIMIT;
  if (d < -STRETCH_LIMIT) d = -STRETCH_LIMIT;
  return squash_table[d + STRETCH_LIMIT];
}
inline int stretch(int p12) { return stretch_table[p12]; }
void init_logistic_tables();

}  // namespace l3model
