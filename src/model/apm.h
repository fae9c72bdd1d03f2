// apm.h - the adaptive probability map (APM) of the record model: refines a
// prediction, given in the stretch domain, by a context. Each context holds
// 33 buckets over the stretch domain, 128 apart; the output interpolates
// the two buckets around the input, and coding moves the nearer bucket
// 1/64 of the way toward the coded bit. Buckets hold P(1) * 65536.
//
// Protocol: construct in a zeroed arena (the buckets take 2 bytes x 33 per
// context), reset() once (each bucket starts at the squash of its centre);
// per decision refine(context, d) (or slice(first).refine(offset, d) for a
// run of contexts) gives the refined probability `p16`;
// after coding, update(refined, bit) with the same bit both ways.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/logistic.h"
#include "model/zeroed_table.h"

namespace l3model {

template <int CONTEXTS>
class Apm {
 public:
  static constexpr int BUCKETS = 33;
  static constexpr int BUCKET_SHIFT = 7;  // buckets 128 apart in the stretch domain
  static constexpr int BUCKET_WIDTH = 1 << BUCKET_SHIFT;
  static constexpr int RATE_SHIFT = 6;

  // One refinement, carried from refine() to update().
  struct Refined {
    uint16_t* lower;  // the bucket at or below the input
    int weight;       // of the upper bucket, 0..127
    int p16;          // 0..65535
  };

  explicit Apm(ZeroedArena& arena) : t_(arena) {}

  void reset() {
    uint16_t row[BUCKETS];  // every context starts with the same buckets
    for (int j = 0; j < BUCKETS; ++j) {
      const int v = squash((j - BUCKETS / 2) * BUCKET_WIDTH) * 16;
      row[j] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    }
    for (int c = 0; c < CONTEXTS; ++c) std::memcpy(t_.data() + c * BUCKETS, row, sizeof row);
  }

  // The contexts first, first + 1, ... (e.g. the step slots of one value):
  // the caller sets the base once and refines by offset.
  class Slice {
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
    friend class Apm;
    explicit Slice(uint16_t* t) : t_(t) {}
    uint16_t* t_;
  };
  [[gnu::always_inline]] Slice slice(int first) { return Slice(t_.data() + first * BUCKETS); }
  [[gnu::always_inline]] Refined refine(int context, int d) { return slice(context).refine(0, d); }

  [[gnu::always_inline]] static void update(const Refined& r, int bit) {
    uint16_t& t = r.lower[r.weight >> (BUCKET_SHIFT - 1)];  // the nearer bucket
    t = static_cast<uint16_t>(t + (((bit ? 65535 : 0) - t) >> RATE_SHIFT));
  }

 private:
  ZeroedTable<uint16_t, CONTEXTS * BUCKETS> t_;
};

}  // namespace l3model
