// SPDX-License-Identifier: BSD-3-Clause
// step_cap.h - a magnitude taken to another quantizer step and capped, as
// the fast spectrum model's neighbour lines need it, in 32-bit arithmetic
// the compiler vectorises: capped_at_step<CAP>(m, ratio, reach) is
// min(at_step(m, ratio), CAP) for every magnitude 0..32768. The magnitude is
// first held at `reach`, the least magnitude that reaches CAP at that step
// (at_step grows with m), so the product stays below 2^27. The ratios and
// their reaches by the step difference's index (step_cap_index: the
// difference clamped as step_ratio clamps it).
#pragma once

#include <cstdint>

#include "model/step_scale.h"

namespace l3model {

template <int CAP>
struct StepCap {
  uint32_t ratio[2 * OTHER_SCALE_RANGE + 1];
  uint32_t reach[2 * OTHER_SCALE_RANGE + 1];
  constexpr StepCap() : ratio{}, reach{} {
    for (int k = 0; k <= 2 * OTHER_SCALE_RANGE; ++k) {
      ratio[k] = step_scale.mult[k];
      reach[k] = ((uint32_t{CAP} << 16) - 32768 + ratio[k] - 1) / ratio[k];
    }
  }
};
template <int CAP>
inline constexpr StepCap<CAP> step_cap_table{};

inline int step_cap_index(int d) {
  return OTHER_SCALE_RANGE + (d < -OTHER_SCALE_RANGE ? -OTHER_SCALE_RANGE : d > OTHER_SCALE_RANGE ? OTHER_SCALE_RANGE : d);
}

template <int CAP>
inline uint16_t capped_at_step(int m, uint32_t ratio, uint32_t reach) {
  const uint32_t held = static_cast<uint32_t>(m) < reach ? static_cast<uint32_t>(m) : reach;
  const uint32_t s = (held * ratio + 32768) >> 16;
  return static_cast<uint16_t>(s < CAP ? s : CAP);
}

}  // namespace l3model
