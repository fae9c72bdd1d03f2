// SPDX-License-Identifier: BSD-3-Clause
// logistic.cpp - builds the integer stretch and squash tables.
#include "model/logistic.h"

namespace l3model {

int16_t stretch_table[4096];
int16_t squash_table[2 * STRETCH_LIMIT + 1];

int squash_slow(int d) {
  // 4096 / (1 + e^(-x/256)) sampled every 128 steps of x, -2048..2048.
  static const int t[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                            310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                            3901, 3975, 4024, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
  if (d > 2047) return 4095;
  if (d < -2047) return 1;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (t[i] * (128 - w) + t[i + 1] * w + 64) >> 7;
}

static bool build_tables() {
  int pi = 0;
  for (int x = -2047; x <= 2047; ++x) squash_table[x + 2047] = static_cast<int16_t>(squash_slow(x));
  for (int x = -2047; x <= 2047; ++x) {
    const int v = squash_slow(x);
    for (int j = pi; j <= v; ++j) stretch_table[j] = static_cast<int16_t>(x);
    pi = v + 1;
  }
  for (int j = pi; j < 4096; ++j) stretch_table[j] = 2047;
  return true;
}

void init_logistic_tables() { static const bool ready = build_tables(); (void)ready; }

}  // namespace l3model
