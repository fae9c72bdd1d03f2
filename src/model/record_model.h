// SPDX-License-Identifier: BSD-3-Clause
// record_model.h - codes one frame record (leftover count, header, CRC, side
// information, scale factors, spectra, leftover bytes) against the previous
// record. Fields a frame does not write repeat the previous record's value,
// so every field first codes "same as predicted"; written fields are
// predicted from the time-previous granule of the channel and, for
// main_data_begin, from the bit-reservoir arithmetic of the previous frame;
// part2_3_length, scalefac_compress and the tables from what the values,
// the scale factors and the time-previous values imply. A granule that codes
// its values in an MPEG-2/2.5 frame (or an MPEG-1 frame up to 256 kbit/s)
// gives its tables and (long blocks)
// region counts after the values, as the choices that code them in the
// fewest bits; other granules give each
// table's range (largest magnitude) before the values, in a tree keyed by
// the region, the predicted range and the moves of the gain and big_values,
// and the table within the range after them; their region counts are
// predicted from big_values. The count1 table of a granule that codes its
// values comes after them, predicted as the cheaper of the two for its
// quadruples. The scale-factor sharing flags come between the first and
// the second granule's scale factors. A scale factor codes "zero", then 1..15 in a
// 4-bit tree, each decision mixing six predictions (among them the values
// that keep the band's quantizer step of the time-previous granule and of
// channel 0) refined by an APM (the fast model: one 16-symbol step).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "format/frame_record.h"
#include "format/huffman_bits.h"
#include "format/pair_bits.h"
#include "model/arith_coder.h"
#include "model/apm.h"
#include "model/counter.h"
#include "model/fast_spectrum_model.h"
#include "model/first_use_table.h"
#include "model/granule_fields.h"
#include "model/mixer.h"
#include "model/spectrum_model.h"
#include "model/symbol_cdf.h"
#include "model/zeroed_table.h"

namespace l3model {

struct RecordCosts {
  uint64_t header_side = 0, scalefac = 0, leftover = 0;  // 1/256 bits
  SpectrumCosts spectrum;
};

class RecordModel {
 public:
  static constexpr int FIELDS = 58;
  // The initial state: every counter at P = 1/2 (zero; the large tables in
  // the zeroed arena, touched only where a run codes), no previous granule.
  // `fast`: the fast model (version 11): its own spectrum model, and a
  // scale factor in one 16-symbol step on two distributions averaged (the
  // step-kept values; the group's largest value so far with the band
  // below) instead of a tree of mixed and refined decisions; a field's
  // difference from its prediction by its class in one 16-symbol step; the
  // entries scfsi shares and the fields of a granule the frame does not
  // write each in one decision when they repeat what is known; the rest
  // as model version 10 codes it.
  explicit RecordModel(ZeroedArena& arena, bool fast = false);
  // Encoding: codes `cur` (prev = the previous record, all zero with
  // leftover_bits -1 before the first). Decoding: fills `cur`. Returns
  // false on decoded values that no record can hold.
  bool code(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, RecordCosts* costs);

 private:
  // Unsigned fields predicted below NEAR_VALUES code a value below it in a
  // NEAR_BITS-bit tree per prediction.
  static constexpr int NEAR_BITS = 5, NEAR_VALUES = 1 << NEAR_BITS;
  struct FieldModel {
    Counter eq[4];
    Counter eq2[4];
    Counter small;
    Counter near_small;
    Counter near[NEAR_VALUES][NEAR_VALUES];
    Counter tree[4096];
  };
  // What the header says about the rest of the record.
  struct FrameShape {
    bool mpeg1, acceptable;
    int nch, ngr;
    explicit FrameShape(uint32_t header);
    // Granule gr, channel ch is written in the frame.
    bool written(int gr, int ch) const { return acceptable && gr < ngr && ch < nch; }
  };
  int32_t code_field(ArithCoder& ac, int32_t v, int32_t pred, int32_t pred2, int fid, int sub, bool delta);
  static int32_t guess_table(const GranuleFields& f, uint32_t header, int r, const int16_t* prev_values,
                             int32_t prev_table);
  bool code_leftover_count(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev);
  void code_header(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev);
  void code_crc(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, const FrameShape& shape);
  void code_main_data_begin(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev);
  void code_granule_fields(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool written,
                           bool mpeg1);
  int32_t code_small_field(ArithCoder& ac, int32_t v, int32_t pred, int32_t pred2, int k, int gr, int sub, int32_t other,
                           bool window_switching, int last_eq);
  int32_t code_table_range(ArithCoder& ac, int32_t v, int32_t pred, int r, int cls);
  void code_tables_in_range(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool mpeg1,
                            const int32_t (&range)[3], const PairBits& pairs);
  void code_tables_after(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool mpeg1,
                         bool regions_after, const int32_t (&regions)[2], const PairBits& pairs);
  void code_count1_table(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool mpeg1,
                         int32_t actual, const Count1Bits& count1);
  void code_scfsi(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, const FrameShape& shape);
  void code_scalefac(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool active);
  template <bool ENC, bool FAST>
  void code_scalefac_as(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool active);
  void code_scalefac_compress(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch, bool mpeg1);
  void code_spectrum(ArithCoder& ac, FrameRecord& cur, int gr, int ch, bool active, bool fixed_tables, int16_t (&v)[576],
                     SpectrumCosts* costs);
  void code_part2_3_length(ArithCoder& ac, FrameRecord& cur, const FrameRecord& prev, int gr, int ch,
                           const FrameShape& shape, const PairBits* pairs, const Count1Bits& count1);
  void code_part2_3_total(ArithCoder& ac, FrameRecord& cur, const FrameShape& shape);
  void code_leftover_bytes(ArithCoder& ac, FrameRecord& cur);

  // The strides of the scale-factor tables: the entries of a granule, the
  // counters of one 4-bit tree (node 0: "zero"), a capped value (0..15),
  // the kinds (long, long with the group shared by scfsi, short), the
  // moves of global_gain (-4..4), a step-kept value (0..15, 16: none),
  // channel 0's entry (0..3, 4: channel 0 itself), the bits of the group's
  // largest value so far (0..4), and the entry groups of the mixer's sets.
  static constexpr int SF_ENTRIES = 78;
  static constexpr int SF_TREE_NODES = 16;
  static constexpr int SF_VALUES = 16;
  static constexpr int SF_KINDS = 3;
  static constexpr int SF_GAIN_MOVES = 9;
  static constexpr int SF_STEP_KEPT_VALUES = 17;
  static constexpr int SF_CH0_LEVELS = 5;
  static constexpr int SF_MAX_BITS = 5;
  static constexpr int SF_ENTRY_GROUPS = 4;
  static_assert(SF_ENTRIES * sizeof(uint16_t) == sizeof(ScalefacBlock));
  using SfTree = std::array<Counter, SF_TREE_NODES>;

  ZeroedTable<FieldModel, FIELDS> fields_;
  Counter range_in_table_[3];  // "the table number is 0..31", per region
  ZeroedTable<Counter, 3 * 9 * 32 * 32> range_tree_;  // region x moves x predicted range x tree node
  Counter header_same_[2];
  Counter header_bits_[32 * 2 * 8];
  Counter crc_[16][2];
  Counter scfsi_[2 * 4 * 2 * 3 * 3 * 2][4][2];  // channel x group x previous flag x group before x channel 0 x steady x kinds
  // Window switching, block type, mixed blocks, preflag, scalefac_scale:
  // field x prediction (0..3) x channel 0's value (0..3, none) x granule x
  // window switching x the field before as predicted; "as predicted",
  // "channel 0's value" (or the other bit value).
  Counter small_fields_[5 * 4 * 5 * 2 * 2 * 2][2];
  Counter sf_same_[8];
  Counter sf_tail_[2];  // long blocks: every entry from LONG_SF on is zero
  Counter sf_copies_;   // the fast model: the groups scfsi shares hold the first granule's values
  Counter sf_short_rest_[2];  // the fast model, MPEG-1 short blocks (by mixed): the unwritten entries are zero
  Counter unwritten_kept_[2];  // the fast model, per granule: an unwritten granule keeps the stale fields
  // Model 10's scale-factor tables (taken from the arena only for model
  // 10, so that the fast model's tables lie close together: fewer pages a
  // short input touches).
  struct StrongScalefacTables {
    // The trees of the six inputs, one after another in one table whose
    // trees are placed in first-use order: a short input writes about 1800
    // of these 64-byte trees, which in tables of their own lay on some 400
    // pages across 12.7 MB (seven of the arena's 2 MiB regions, each
    // cleared by the kernel on its first write).
    static constexpr size_t ALL = 0;  // kind x time-previous value x band below x entry
    static constexpr size_t BY_PREV = ALL + SF_KINDS * SF_VALUES * SF_VALUES * SF_ENTRIES;  // kind x prev. x entry
    // kind x band below x channel 0's entry x entry
    static constexpr size_t BY_LEFT = BY_PREV + SF_KINDS * SF_VALUES * SF_ENTRIES;
    // Scale-factor inputs by kind and: the time-previous value x the move of
    // global_gain; the values that keep the band's quantizer step of channel 0
    // x of the time-previous granule; the bits of the group's largest value
    // so far x the band below; the entry innermost.
    static constexpr size_t BY_GAIN = BY_LEFT + SF_KINDS * SF_VALUES * SF_CH0_LEVELS * SF_ENTRIES;
    static constexpr size_t BY_STEP = BY_GAIN + SF_KINDS * SF_VALUES * SF_GAIN_MOVES * SF_ENTRIES;
    static constexpr size_t BY_MAX = BY_STEP + SF_KINDS * SF_STEP_KEPT_VALUES * SF_VALUES * SF_ENTRIES;
    static constexpr size_t TREES = BY_MAX + SF_KINDS * SF_MAX_BITS * SF_VALUES * SF_ENTRIES;
    explicit StrongScalefacTables(ZeroedArena& arena) : apm(arena), trees(arena) {}
    Apm<SF_ENTRIES * SF_KINDS * SF_TREE_NODES> apm;  // entry x kind x tree node
    FirstUseTable<SfTree, TREES> trees;  // last: its pool's tail is the arena's last table
  };
  std::optional<StrongScalefacTables> sf_strong_;
  // The fast model's scale factors: an entry's value (15: 15 or above) in
  // one 16-symbol step on two distributions averaged, keyed as by_step and
  // by_max (taken from the arena only for the fast model).
  // The two, one after another in one table placed in first-use order (a
  // short input writes a few hundred of its 82,368 distributions).
  static constexpr size_t SF_CDF_BY_STEP = 0;
  static constexpr size_t SF_CDF_BY_MAX = SF_KINDS * SF_STEP_KEPT_VALUES * SF_VALUES * SF_ENTRIES;
  static constexpr size_t SF_CDFS = SF_CDF_BY_MAX + SF_KINDS * SF_MAX_BITS * SF_VALUES * SF_ENTRIES;
  std::optional<FirstUseTable<SymbolCdf, SF_CDFS>> sf_cdfs_;
  // The fast model's fields coded as differences: the difference's class
  // in one 16-symbol step (per field by `sub` 0..3, and per field: ALL),
  // the offset in the class in a tree per class (taken from the arena only
  // for the fast model).
  struct FastField {
    static constexpr int ALL = 4;
    SymbolCdf cdf[5];
    Counter offset[15][16];
  };
  std::optional<ZeroedTable<FastField, FIELDS>> fast_fields_;
  // weight set: block kind x tree node x entry group (model 10)
  Mixer<SF_KINDS * SF_TREE_NODES * SF_ENTRY_GROUPS, 6, 10, WeightRule::Clamped> sf_mixer_;
  // Leftover bytes (8-bit trees), by raw main data and: a byte that holds
  // 1..7 leftover bits (the rest are the bits that follow them), by that
  // count; a whole byte, the tree at count 0 averaged with the tree after
  // the byte before (256: none).
  ZeroedTable<std::array<Counter, 256>, 2 * 257> leftover_full_;
  ZeroedTable<std::array<Counter, 256>, 2 * 8> leftover_part_;
  int16_t last_spec_[2][576] = {};   // time-previous values per channel
  int16_t older_spec_[2][576] = {};  // the values before those
  int32_t last_part2_[2] = {};  // part2_3_length minus Huffman bits, last granule per channel
  int8_t region_by_big_values_[2][289][2] = {};  // region count + 1 last seen per window switching x big_values
  int last_header_same_ = 0;
  const bool fast_;
  std::optional<SpectrumModel> spectrum_;  // model version 10
  std::optional<FastSpectrumModel> fast_spectrum_;  // the fast model
};

}  // namespace l3model
