// SPDX-License-Identifier: BSD-3-Clause
// band_step.h - the quantizer step of a band as the record model reads it
// (the scale-factor and spectrum models alike): the global gain, clamped to
// 0..1023 (only damaged data leaves that range), less the band's scale
// factor, scaled, with preflag's addition. Steps are compared, never
// dequantized, so the format's constant offset is left out.
#pragma once

#include "format/frame_record.h"
#include "format/scale_factor_bands.h"

namespace l3model {

inline int clamped_global_gain(const GranuleInfo& gi) {
  return gi.global_gain < 0 ? 0 : gi.global_gain > 1023 ? 1023 : gi.global_gain;
}

// Band 0..21 of a long block whose scale factor is `sf`.
inline int long_band_step(const GranuleInfo& gi, int sf, int band) {
  return clamped_global_gain(gi) - (gi.scalefac_scale ? 4 : 2) * (sf + (gi.preflag ? PRETAB[band] : 0));
}

}  // namespace l3model
