// SPDX-License-Identifier: BSD-3-Clause
// counter.cpp - the step-size table of the adaptive counters, and stretch
// by the stored counter word, built at compile time.
#include "model/counter.h"

#include "model/logistic.h"

namespace l3model {

namespace {

consteval CounterTables build_counter_tables() {
  CounterTables t{};
  for (int n = 0; n < 1024; ++n) t.rate[n] = static_cast<uint16_t>(131072 / (2 * n + 5));
  const LogisticTables logistic = build_logistic_tables();
  for (int k = 0; k < 4096; ++k) t.stretch[k] = logistic.stretch[k ^ 2048];
  return t;
}

}  // namespace

constinit const CounterTables counter_tables = build_counter_tables();

}  // namespace l3model
