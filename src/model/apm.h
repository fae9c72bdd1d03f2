// SPDX-License-Identifier: BSD-3-Clause
// apm.h - the adaptive probability map (APM) of the record model: refines a
// prediction, given in the stretch domain, by a context. Each context holds
// 17 buckets over the stretch domain, 256 apart; the output interpolates
// the two buckets around the input, and coding moves the nearer bucket
// 1/64 of the way toward the coded bit (or a rate the caller gives).
// Buckets hold P(1) * 65536.
//
// Contexts come in groups of GROUP (e.g. the step slots of one value). A
// group's buckets start at the squash of their centres, written when the
// group is first used: a new map writes nothing, and a short input pays
// only for the groups it reaches (a flag per group).
//
// Protocol: construct in a zeroed arena (the buckets take 2 bytes x 17 per
// context, plus a byte per group). Per decision refine(context, d) (GROUP
// 1; it checks the flag), or slice(first).refine(offset, d) for the group
// that starts at context `first` (a multiple of GROUP; offset < GROUP),
// gives the refined probability `p16`; a slice is taken only of a group
// made ready before by prepare(), so that the hot path tests no flag (a
// hot caller prepares the groups a block can use once per block). After
// coding, update(refined, bit) with the same bit both ways.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/logistic.h"
#include "model/zeroed_table.h"

namespace l3model {

struct ApmShape {
  // Buckets 256 apart in the stretch domain (one unit of it). (Version 6
  // had 33, 128 apart: the wider buckets learn from more decisions each.)
  static constexpr int BUCKETS = 17;
  static constexpr int BUCKET_SHIFT = 8;
  static constexpr int BUCKET_WIDTH = 1 << BUCKET_SHIFT;
  static constexpr int RATE_SHIFT = 6;

  // One refinement, carried from refine() to update().
  struct Refined {
    uint16_t* lower;  // the bucket at or below the input
    int weight;       // of the upper bucket, 0..BUCKET_WIDTH-1
    int p16;          // 0..65535
  };
};

// The contexts first, first + 1, ... of one group, their buckets written:
// the caller takes the slice once and refines by offset.
class ApmSlice : public ApmShape {
 public:
  // d in -2047..2047.
  [[gnu::always_inline]] Refined refine(int offset, int d) const {
    const int x = d + STRETCH_LIMIT + 1;
    Refined r;
    r.weight = x & (BUCKET_WIDTH - 1);
    r.lower = t_ + offset * BUCKETS + (x >> BUCKET_SHIFT);
    // (lower * (W - w) + upper * w) / W rounded down, with one product.
    r.p16 = r.lower[0] + (((r.lower[1] - r.lower[0]) * r.weight) >> BUCKET_SHIFT);
    return r;
  }

 private:
  template <int, int>
  friend class Apm;
  explicit ApmSlice(uint16_t* t) : t_(t) {}
  uint16_t* t_;
};

template <int CONTEXTS, int GROUP = 1>
class Apm : public ApmShape {
  static_assert(CONTEXTS % GROUP == 0);

 public:
  using Slice = ApmSlice;

  explicit Apm(ZeroedArena& arena) : t_(arena), ready_(arena) {
    // The buckets start on the squash curve.
    for (int j = 0; j < BUCKETS; ++j) {
      const int v = squash((j - BUCKETS / 2) * BUCKET_WIDTH) * 16;
      row_[j] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    }
  }

  // Makes the groups that hold contexts first .. first + count - 1 ready.
  void prepare(int first, int count) {
    for (int g = first / GROUP; g * GROUP < first + count; ++g) make_ready(g);
  }
  // The group starting at `first`, which prepare() has made ready.
  [[gnu::always_inline]] Slice slice(int first) { return Slice(t_.data() + first * BUCKETS); }
  [[gnu::always_inline]] Refined refine(int context, int d) {
    static_assert(GROUP == 1, "a grouped map is refined through its slices");
    make_ready(context);
    return slice(context).refine(0, d);
  }

  // `shift`: the bucket moves 2^-shift of the way (a caller may slow a map
  // down once it has learnt).
  [[gnu::always_inline]] static void update(const Refined& r, int bit, int shift = RATE_SHIFT) {
    uint16_t& t = r.lower[r.weight >> (BUCKET_SHIFT - 1)];  // the nearer bucket
    t = static_cast<uint16_t>(t + (((bit ? 65535 : 0) - t) >> shift));
  }

 private:
  [[gnu::always_inline]] void make_ready(int group) {
    if (!ready_[group]) [[unlikely]] {
      start_group(group * GROUP);
      ready_[group] = 1;
    }
  }
  [[gnu::noinline]] void start_group(int first) {
    for (int c = first; c < first + GROUP; ++c) std::memcpy(t_.data() + c * BUCKETS, row_, sizeof row_);
  }

  ZeroedTable<uint16_t, CONTEXTS * BUCKETS> t_;
  ZeroedTable<uint8_t, CONTEXTS / GROUP> ready_;  // nonzero: the group's buckets are written
  uint16_t row_[BUCKETS];                         // the initial buckets of every context
};

}  // namespace l3model
