// SPDX-License-Identifier: BSD-3-Clause
// fast_spectrum_model_avx2.cpp - the fast model's block coder built a second
// time, for AVX2 processors (FastSpectrumModel::code_block takes this copy
// where use_avx2()): the class steps take the AVX2 form of the distributions
// (the same integers, the same coded bytes). The headers come first, with
// the default target as everywhere else; only fast_spectrum_model.cpp's own
// definitions are compiled for AVX2.
#include <cstring>

#include "format/frame_header.h"
#include "format/spectrum_codable.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "model/avx2_target.h"
#include "model/band_step.h"
#include "model/fast_spectrum_model.h"
#include "model/step_cap.h"
#include "model/step_scale.h"
#include "model/symbol_cdf.h"

#if defined(L3_AVX2_TARGET)
#define L3_FAST_SPECTRUM_AVX2_COPY 1
L3_AVX2_BEGIN
#include "model/fast_spectrum_model.cpp"

namespace l3model {
template void FastSpectrumModel::code_block_as<true, true>(ArithCoder&, int16_t*, const FrameRecord&, int, int, bool,
                                                            const int16_t*, const int16_t*, SpectrumCosts*);
template void FastSpectrumModel::code_block_as<false, true>(ArithCoder&, int16_t*, const FrameRecord&, int, int, bool,
                                                             const int16_t*, const int16_t*, SpectrumCosts*);
}  // namespace l3model
L3_AVX2_END
#endif
