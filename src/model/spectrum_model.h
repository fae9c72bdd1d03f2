// SPDX-License-Identifier: BSD-3-Clause
// spectrum_model.h - codes the 576 quantized spectral values of one granule
// and channel. The side information is known when the values are coded:
// big_values and the region tables bound the magnitudes (a block that breaks
// those bounds is coded unconstrained), and the count1 length is coded once
// so that the zero tail costs nothing. Count1 quadruples first code an
// all-zero flag. Each magnitude is binarized as eight unary steps, then
// (from 8) a three-decision tree over 8..15, and above 15 a bit length
// (keyed by the uncapped left and time-previous neighbours) plus mantissa.
// In a region whose table has escape bits, a value whose left neighbour or
// time-previous line is at least ESCAPE_GATE_NEAR first decides "15 or
// more": a yes goes straight to the length code (one decision instead of
// eleven), a no bounds the value by 14. Every gate, unary and tree decision
// mixes three
// context predictions (table class with the band and left neighbours, the
// other channel with the previous granule, neighbourhood energies) and
// refines the mix with two APMs, one keyed on the band's quantizer step and
// its move from the time-previous block, one
// on the other channel and the time-previous line (that line's level
// weighed 2:1:1 with its two neighbours). Blocks whose tables come after
// their values take the distance to the end of big_values as their table
// class; the last big-values pair and the last count1 quadruple have
// classes of their own. The time-previous block's magnitudes enter at this
// block's quantizer step, band by band (scaled by 2^(3/16) per step of
// difference); so does the other channel's in mid/side frames.
// Signs of the second channel are coded against the first channel's sign on
// the same line; other signs at probability 1/2.
#pragma once

#include <array>
#include <cstdint>

#include "format/frame_record.h"
#include "model/arith_coder.h"
#include "model/apm.h"
#include "model/counter.h"
#include "model/mixer.h"
#include "model/value_range_model.h"
#include "model/zeroed_table.h"

namespace l3model {

struct SpectrumCosts {
  uint64_t magnitude = 0, sign = 0, structure = 0;  // 1/256 bits
};

class SpectrumModel {
 public:
  // Context slots per value: each decision of a magnitude reads the counters
  // (and weight set and APM context) of its slot. Unary steps 0..7 share
  // slots 0..4, the tree nodes 1..7 over 8..15 take slots 5..11, the escape
  // gate slot 12.
  static constexpr int STEP_SLOTS = 13;
  static constexpr int ESCAPE_GATE_SLOT = 12;
  // The escape gate is asked where the larger of the left neighbour and the
  // time-previous line (capped, at this block's step) is at least this.
  // (Asked everywhere in escape regions: 4 KB smaller on the measurement
  // set, 6 % more instructions; from 5: no smaller than without the gate.)
  static constexpr int ESCAPE_GATE_NEAR = 3;
  static constexpr int BANDS = 22;       // scale-factor bands of a long block (and the rest above 20)
  static constexpr int BAND_PAIRS = 11;  // bands two by two
  static constexpr int MAG_LEVELS = 7;   // quantised magnitudes: 0, 1, 2, 3-4, 5-7, 8-15, 16+
  static constexpr int SUM_LEVELS = 14;  // quantised sums of neighbour magnitudes (the top ones 40-63, 64-95, 96+)
  // The Huffman table of the region (0..31; with fixed tables the distance
  // to the end of big_values), unconstrained (32), or count1: table (always
  // A in a block whose count1 table comes after its values, see RecordModel) x
  // position in the quadruple x nonzero so far, apart for the last quadruple
  // (33..64).
  static constexpr int UNCONSTRAINED_CLASS = 32, COUNT1_CLASSES_FROM = 33, TABLE_CLASSES = 65;
  // The three context inputs of every magnitude decision, as counter groups
  // of STEP_SLOTS counters each: table class x band x the two left neighbours;
  // stereo mode and channel x the other channel x the previous granule x band
  // x the left neighbour; the left neighbourhood with the other channel x the
  // time-previous neighbourhood with the line two blocks back x short blocks
  // x band pair.
  static constexpr int TABLE_BAND_CONTEXTS = STEP_SLOTS * TABLE_CLASSES * BANDS * MAG_LEVELS * MAG_LEVELS;
  static constexpr int CHANNEL_TIME_CONTEXTS = STEP_SLOTS * 4 * MAG_LEVELS * MAG_LEVELS * BANDS * MAG_LEVELS;
  static constexpr int ENERGY_CONTEXTS = STEP_SLOTS * SUM_LEVELS * SUM_LEVELS * 2 * BAND_PAIRS;
  static constexpr int CONTEXT_INPUTS = 3;
  // Mixer weight sets: per slot, band group (four bands) x short blocks x
  // stereo mode and channel.
  static constexpr int WEIGHT_GROUPS = 6 * 2 * 4;
  static constexpr int WEIGHT_SETS = STEP_SLOTS * WEIGHT_GROUPS;
  // APM contexts: channel x the time-previous block's step against this
  // one's (finer, same, coarser) x quantizer step class of the band x short blocks
  // x left neighbour, per slot.
  static constexpr int STEP_CLASSES = 32;
  // A band's quantizer step class: four steps a class from step 90 up
  // (steps below in class 0, above the top in the last).
  static constexpr int STEP_CLASS_FROM = 90, STEP_CLASS_SHIFT = 2;
  static constexpr int APM_CONTEXTS = 2 * 3 * STEP_CLASSES * 2 * MAG_LEVELS * STEP_SLOTS;
  // Neighbour APM contexts: stereo mode and channel x the other channel x the
  // time-previous line, per slot.
  static constexpr int NEIGHBOUR_APM_CONTEXTS = 4 * MAG_LEVELS * MAG_LEVELS * STEP_SLOTS;
  // Mixed decisions code magnitudes 0..ESCAPE_MAGNITUDE (eight unary steps,
  // then a three-decision tree over 8..15); where the bound allows more,
  // ESCAPE_MAGNITUDE continues in a length/mantissa code of m - 14.
  static constexpr int UNARY_STEPS = 8;
  static constexpr int ESCAPE_MAGNITUDE = 15;
  static constexpr int LENGTH_SLOTS = 17;  // bit lengths of the length code, 0..16
  // A neighbour's magnitude in the length code's contexts: its own escape
  // length, 0 (below ESCAPE_MAGNITUDE) .. 10 (and above).
  static constexpr int ESCAPE_LEVELS = 11;
  // Length contexts: left neighbour x time-previous line by escape levels,
  // then a neighbour mean by half levels.
  static constexpr int ESCAPE_CONTEXTS = ESCAPE_LEVELS * ESCAPE_LEVELS + 2 * ESCAPE_LEVELS;
  static constexpr uint32_t COUNTER_LIMIT = 250;  // state limit of the spectrum's counters
  // The two APMs learn at 2^-6 for the first APM_FAST_BLOCKS blocks of a
  // stream, then at 2^-7 (a long stream gains from the slower rate, a short
  // one from the faster).
  static constexpr int APM_FAST_BLOCKS = 1000;
  static constexpr int APM_SLOW_RATE_SHIFT = 7;

  // The initial state: every counter at P = 1/2 (zero; the context table
  // and the APM in the zeroed arena, so that only the memory a run uses is
  // touched), the mixers at their initial weights, the APM at the identity.
  explicit SpectrumModel(ZeroedArena& arena);
  // Codes the values of block (gr, ch) of `cur`, held in `values` (filled
  // when decoding); the side information and scale factors of `cur` are known. `prev_same` holds the time-previous
  // coded values of the channel, `older_same` the ones before those, `other` a block of the other channel.
  // None may alias cur's block (gr, ch). `fixed_tables`: the block's tables come after its values (all
  // regions hold one fixed table); the table class of its big values is then their distance to the end
  // of big_values.
  void code_block(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                  bool fixed_tables, const int16_t* prev_same, const int16_t* older_same, const int16_t* other,
                  SpectrumCosts* costs);

 private:
  struct ValueContext;
  struct Neighbours;

  // code_block for one direction; COST: entered with ac.cost set, so the
  // encoder adds each decision's cost there and the statistics are kept per
  // component (without it, the usual case, the tests are left out).
  template <bool ENC, bool COST>
  void code_block_as(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                     bool fixed_tables, const int16_t* prev_same, const int16_t* older_same, const int16_t* other, SpectrumCosts* costs);
  static ValueContext value_context(const Neighbours& nb, int i, int tclass, int bd, int band_wset, int band_apm);
  template <bool ENC, bool COST>
  [[gnu::always_inline]] inline int code_magnitude(ArithCoder& ac, int m, int maxmag, const ValueContext& vc);
  // One magnitude decision in slot `slot`: three counters mixed, the mix
  // refined by the two APMs, every stage updated.
  template <bool ENC, bool COST>
  [[gnu::always_inline]] inline int mixed_decision(ArithCoder& ac, int want, int slot,
                                                   Counter* const (&groups)[CONTEXT_INPUTS], int32_t* weights,
                                                   const ApmSlice& apm_slots,
                                                   const ApmSlice& apm2_slots);
  // The three decisions over 8..15 from tree node NODE on; returns the leaf (8..15).
  template <bool ENC, bool COST, int NODE>
  [[gnu::always_inline]] inline int tree_node(ArithCoder& ac, int tv, Counter* const (&groups)[CONTEXT_INPUTS],
                                              int32_t* weights, const ApmSlice& apm_slots,
                                              const ApmSlice& apm2_slots);
  // The length/mantissa code of a magnitude at or above ESCAPE_MAGNITUDE.
  template <bool ENC, bool COST>
  int code_escaped(ArithCoder& ac, int m, int maxmag, const Neighbours& nb, int i);
  // Codes "the quadruple at v is all zero"; `lq` = nonzero values among the four before it; `prev` and
  // `other` the magnitudes on the same lines in the time-previous block (capped) and the other channel.
  template <bool ENC, bool COST>
  int code_quad_zero(ArithCoder& ac, int zero, int lq, const uint16_t* prev, const uint16_t* other, int bd,
                     int quads_left);
  // The sign of a nonzero value; `sign_agree` carries the last agreements
  // of the two channels' signs.
  template <bool ENC, bool COST>
  [[gnu::always_inline]] inline int code_sign(ArithCoder& ac, int neg, int m, int other_value, uint32_t other_scale,
                                              int ms, int ch, int bd, int& sign_agree);

  ZeroedTable<Counter, TABLE_BAND_CONTEXTS + CHANNEL_TIME_CONTEXTS + ENERGY_CONTEXTS> context_counters_;
  Counter block_zero_[8];  // "all values zero", by active x granule x channel
  Counter conforms_[4];    // "within the tables' bounds", by active
  Counter quad_zero_[2][4 * 3 * 3 * BAND_PAIRS];
  Mixer<3, 2, 12, WeightRule::Clamped> quad_mixer_;  // weight set: nonzero values before the quadruple (0, 1, 2+)
  // The coded length of the block (value_range_model.h).
  ValueRangeModel value_range_;
  // The length code: context x longest allowed x length (two contexts a decision).
  ZeroedTable<std::array<std::array<Counter, LENGTH_SLOTS>, LENGTH_SLOTS>, ESCAPE_CONTEXTS> escape_length_;
  Counter escape_mantissa_[LENGTH_SLOTS][LENGTH_SLOTS][4];         // longest allowed x length x tree node
  Mixer<WEIGHT_SETS, CONTEXT_INPUTS, 11, WeightRule::Wrapping> mixer_;
  Apm<APM_CONTEXTS, STEP_SLOTS> apm_;                       // groups: the slots of one value's context
  Apm<NEIGHBOUR_APM_CONTEXTS, STEP_SLOTS> neighbour_apm_;
  // The sign counters (42 KB) live in the arena too, as the escape-length
  // counters do: with them the model object took over 128 KB, which the C
  // library's malloc and the sanitizers' allocator serve with a fresh
  // mapping (and its page faults) per model.
  struct SignCounters {
    Counter counters[2][9][6][2][MAG_LEVELS][MAG_LEVELS];
  };
  ZeroedTable<SignCounters, 1> sign_;
  int last_eff_[2][BANDS] = {};  // quantizer step per band of the last active block of each channel
  int blocks_coded_ = 0;         // up to APM_FAST_BLOCKS
  int apm_shift_ = ApmShape::RATE_SHIFT;
};

}  // namespace l3model
