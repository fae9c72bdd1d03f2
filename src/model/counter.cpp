// counter.cpp - the step-size table of the adaptive counters.
#include "model/counter.h"

namespace l3model {

uint16_t counter_rate[1024];

void init_counter_rates() {
  static const bool ready = [] {
    for (int n = 0; n < 1024; ++n) counter_rate[n] = static_cast<uint16_t>(131072 / (2 * n + 3));
    return true;
  }();
  (void)ready;
}

}  // namespace l3model
