// SPDX-License-Identifier: BSD-3-Clause
// step_scale.h - magnitudes taken from one quantizer step to another: a
// quantized magnitude grows by 2^(3/16) per step (2^(1/4) in amplitude, to
// the power 3/4), as an integer table, so that the spectrum models compare a
// neighbour coded at another step (the time-previous block, the other
// channel of a mid/side frame) at this block's step.
#pragma once

#include <cstdint>

namespace l3model {

// 2^(3k/16) in 16.16 fixed point for k = -OTHER_SCALE_RANGE..OTHER_SCALE_RANGE:
// a quantized magnitude grows by 2^(3/16) per quantizer step (2^(1/4) in
// amplitude, to the power 3/4). Built by integer steps.
constexpr int OTHER_SCALE_RANGE = 48;
struct StepScale {
  uint32_t mult[2 * OTHER_SCALE_RANGE + 1];
  constexpr StepScale() : mult{} {
    constexpr uint64_t STEP = 74632;  // 2^(3/16) * 65536
    uint64_t m = 65536;
    mult[OTHER_SCALE_RANGE] = 65536;
    for (int k = 1; k <= OTHER_SCALE_RANGE; ++k) {
      m = (m * STEP + 32768) >> 16;
      mult[OTHER_SCALE_RANGE + k] = static_cast<uint32_t>(m);
      mult[OTHER_SCALE_RANGE - k] = static_cast<uint32_t>((uint64_t{1} << 32) / m);
    }
  }
};
constexpr StepScale step_scale;
// The multiplier that takes a magnitude quantized d steps coarser (d < 0:
// finer) to this block's step; d beyond the table as its end.
inline uint32_t step_ratio(int d) {
  d = d < -OTHER_SCALE_RANGE ? -OTHER_SCALE_RANGE : d > OTHER_SCALE_RANGE ? OTHER_SCALE_RANGE : d;
  return step_scale.mult[OTHER_SCALE_RANGE + d];
}
// Magnitude m taken to this block's step by a step_ratio multiplier,
// rounded to the nearest.
inline int at_step(int m, uint32_t ratio) {
  return static_cast<int>((static_cast<uint64_t>(m) * ratio + 32768) >> 16);
}

}  // namespace l3model
