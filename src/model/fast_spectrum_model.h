// SPDX-License-Identifier: BSD-3-Clause
// fast_spectrum_model.h - the spectral value model of the fast record model
// (model version 11): the same values as SpectrumModel codes, in far fewer
// and cheaper decisions. A magnitude's class (0..7 exactly, then two
// classes per bit length: 8-11, 12-15, 16-23, 24-31, 32-47, ...) is one
// multi-symbol step of the coder (classes 0..14, and 15 for "96 or above",
// the rest in unary steps by one counter each; the classes above the
// table's bound folded into the bound), then the bits below the class in
// one step without a model: the top one 0 at a fixed 18/32, the rest at
// 1/2 (bit by bit at 1/2 where one could pass the table's bound). The
// class's distribution is the mean of two adaptive 16-symbol
// distributions (SymbolCdf; no mixer, no APM): one keyed by the left
// neighbourhood with the other channel, the time-previous neighbourhood (at
// this block's quantizer step, band by band) and the band pair; one by
// stereo mode and channel, the other channel's line (at this block's step
// in mid/side frames), the time-previous line, the band in fours and the
// left neighbour: two 32-byte look-ups a value, in 401 KB of distributions.
// The tables bound the magnitudes (no table class in the contexts). Count1
// quadruples code an all-zero flag, then each value by one counter. Signs
// of the second channel are coded against the first channel's sign on the
// same line, other signs at 1/2. The block's structure (all zero, within
// the tables' bounds, the coded length) is coded as model version 10 codes
// it.
#pragma once

#include <cstdint>

#include "format/frame_record.h"
#include "model/arith_coder.h"
#include "model/counter.h"
#include "model/spectrum_model.h"
#include "model/symbol_cdf.h"
#include "model/value_range_model.h"
#include "model/zeroed_table.h"

namespace l3model {

class FastSpectrumModel {
 public:
  // The class's multi-symbol step: classes 0..SYMBOL_TOP - 1, then
  // "SYMBOL_TOP or above" (the rest in unary steps).
  static constexpr int SYMBOL_TOP = SymbolCdf::SYMBOLS - 1;
  static constexpr int EXACT_BITS = 3, EXACT = 1 << EXACT_BITS;  // classes 0..EXACT - 1 are those magnitudes
  static constexpr int LEVELS = 7;       // magnitude levels 0, 1, 2, 3-4, 5-7, 8-15, 16+
  static constexpr int SUM_LEVELS = 14;  // neighbourhood sum levels
  static constexpr int BANDS = 22, BAND_PAIRS = 11, BAND_QUADS = 6;
  static constexpr int ENERGY_CONTEXTS = SUM_LEVELS * SUM_LEVELS * 2 * BAND_PAIRS;
  static constexpr int CHANNEL_CONTEXTS = 4 * LEVELS * LEVELS * BAND_QUADS * LEVELS;
  static constexpr int MAX_CLASS = EXACT + 2 * (16 - EXACT_BITS);  // classes of magnitudes up to 65535
  static constexpr uint32_t COUNTER_LIMIT = 250;

  explicit FastSpectrumModel(ZeroedArena& arena);
  // As SpectrumModel::code_block (neither the line two blocks back nor the
  // table classes are used: the tables bound the magnitudes only).
  void code_block(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                  const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs);

 private:
  // (AVX2: the copy built for AVX2 processors, fast_spectrum_model_avx2.cpp.)
  template <bool ENC, bool AVX2>
  void code_block_as(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                     const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs);

  // One class distribution per context.
  ZeroedTable<SymbolCdf, ENERGY_CONTEXTS + CHANNEL_CONTEXTS> class_cdf_;
  // The class steps above SYMBOL_TOP, by class.
  Counter class_escape_[MAX_CLASS + 1];
  Counter block_zero_[8];
  Counter conforms_[2];
  ValueRangeModel value_range_;  // the coded length of a block, as model 10 codes it
  // Count1: "all four zero" by time-previous (0..3) x other channel (0..2) x
  // nonzero values before (0..2) x quadruples left (1, 2, 3+) x band pair; a
  // value by table x place x nonzero so far x last quadruple x time-previous
  // line nonzero x other channel's line nonzero x left neighbour nonzero.
  Counter quad_zero_[4 * 3 * 3 * 3 * BAND_PAIRS];
  Counter count1_value_[2 * 4 * 2 * 2 * 2 * 2 * 2];
  struct SignCounters {
    Counter counters[2][9][6][2][LEVELS][LEVELS];
  };
  ZeroedTable<SignCounters, 1> sign_;
  int last_eff_[2][BANDS] = {};  // quantizer step per band of the last active block of each channel
};

}  // namespace l3model
