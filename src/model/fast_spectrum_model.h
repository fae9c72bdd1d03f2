// SPDX-License-Identifier: BSD-3-Clause
// fast_spectrum_model.h - the spectral value model of the fast record model
// (model version 11): the same values as SpectrumModel codes, in far fewer
// and cheaper decisions. A magnitude is binarized as its class (0, 1, 2, 3,
// then two classes per bit length: 4-5, 6-7, 8-11, 12-15, 16-23, ...) in
// unary steps, then the bits below the class: the first two by counters
// keyed by the class and the left neighbour, the rest at 1/2. Each class
// step averages two counters in the stretch domain (no mixer, no APM): one
// keyed by the table class, the band and the two left neighbours, one by the
// left neighbourhood with the other channel and the time-previous
// neighbourhood (at this block's quantizer step, band by band) with the
// band pair. A value's counters of every step lie in one 64-byte group, so
// one look-up per context serves all its decisions. Count1 quadruples code
// an all-zero flag, then each value by one counter. Signs of the second
// channel are coded against the first channel's sign on the same line,
// other signs at 1/2. The block's structure (all zero, within the tables'
// bounds, the coded length) is coded as model version 10 codes it.
#pragma once

#include <array>
#include <cstdint>

#include "format/frame_record.h"
#include "model/arith_coder.h"
#include "model/counter.h"
#include "model/spectrum_model.h"
#include "model/zeroed_table.h"

namespace l3model {

class FastSpectrumModel {
 public:
  // Counters per value context: unary class steps 0..CLASS_SLOTS-1 (later
  // steps share the last slot).
  static constexpr int CLASS_SLOTS = 16;
  static constexpr int EXACT = 4;        // classes 0..3 are the magnitudes 0..3
  static constexpr int LEVELS = 7;       // magnitude levels 0, 1, 2, 3-4, 5-7, 8-15, 16+
  static constexpr int SUM_LEVELS = 14;  // neighbourhood sum levels
  static constexpr int BANDS = 22, BAND_PAIRS = 11;
  // Table classes as SpectrumModel's (the last-pair and distance classes of
  // fixed-table blocks included), unconstrained 32.
  static constexpr int TABLE_CLASSES = 33, UNCONSTRAINED_CLASS = 32;
  static constexpr int TABLE_CONTEXTS = TABLE_CLASSES * BANDS * LEVELS * LEVELS;
  static constexpr int ENERGY_CONTEXTS = SUM_LEVELS * SUM_LEVELS * 2 * BAND_PAIRS;
  static constexpr int MAX_CLASS = 4 + 2 * 14;  // classes of magnitudes up to 32767
  static constexpr uint32_t COUNTER_LIMIT = 250;

  explicit FastSpectrumModel(ZeroedArena& arena);
  // As SpectrumModel::code_block (the line two blocks back is not used).
  void code_block(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                  bool fixed_tables, const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs);

 private:
  template <bool ENC>
  void code_block_as(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                     bool fixed_tables, const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs);
  struct Range {
    int n_big, end;
  };
  Range code_value_range(ArithCoder& ac, bool conform, int count1_start, int last);

  // One group of CLASS_SLOTS counters per context.
  ZeroedTable<std::array<Counter, CLASS_SLOTS>, TABLE_CONTEXTS + ENERGY_CONTEXTS> class_counters_;
  // The bits below a class: class x left neighbour level x bit (first, second x first).
  Counter mantissa_[MAX_CLASS + 1][LEVELS][3];
  Counter block_zero_[8];
  Counter conforms_[2];
  ZeroedTable<std::array<Counter, 1024>, 37> count1_length_;
  Counter last_index_[1024];
  Counter count1_place_[4][4];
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
