// SPDX-License-Identifier: BSD-3-Clause
// counter.cpp - the step-size table of the adaptive counters, and stretch
// by the stored counter word.
#include "model/counter.h"

#include "model/logistic.h"

namespace l3model {

CounterTables counter_tables;

void init_counter_rates() {
  static const bool ready = [] {
    for (int n = 0; n < 1024; ++n) counter_tables.rate[n] = static_cast<uint16_t>(131072 / (2 * n + 5));
    init_logistic_tables();
    for (int k = 0; k < 4096; ++k) counter_tables.stretch[k] = static_cast<int16_t>(stretch(k ^ 2048));
    return true;
  }();
  (void)ready;
}

}  // namespace l3model
