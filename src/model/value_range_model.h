// SPDX-License-Identifier: BSD-3-Clause
// value_range_model.h - where a spectral block's coded values end, as both
// spectrum models code it: in a block that keeps its tables' bounds, the
// count1 quadruples up to the last nonzero value (an 8-bit tree by the room
// above big_values, 16 values a step), then that value's place in its
// quadruple (a 2-bit tree shared by every room: a leaf of one 10-bit tree
// would learn it alone); in any other block, the index of the last nonzero
// value in a 10-bit tree. (Model version 8 and before coded the count1
// values in a 10-bit tree.)
//
// Protocol: construct from the model's arena, at the place of the model's
// other arena tables that it had before (the arena's order decides nothing
// coded, but keeps the model's pages as they were); then code<ENC>() once
// per nonzero block, after the "within the bounds" decision, with the same
// arguments both ways (`last` is read only when encoding).
#pragma once

#include <array>

#include "model/arith_coder.h"
#include "model/counter.h"
#include "model/zeroed_table.h"

namespace l3model {

class ValueRangeModel {
 public:
  struct Range {
    int n_big;  // values before the count1 region (all when unconstrained)
    int end;    // one past the last coded value
  };

  explicit ValueRangeModel(ZeroedArena& arena) : count1_length_(arena) {}

  // conform: the block keeps its tables' bounds; count1_start: where its
  // count1 region starts; last: one past its last nonzero value (encoder).
  template <bool ENC>
  Range code(ArithCoder& ac, bool conform, int count1_start, int last) {
    int node = 1;
    if (conform) {
      const int n_big = count1_start;
      const int e = ENC ? (last > n_big ? last - n_big : 0) : 0;
      const int room = n_big < 576 ? (576 - n_big) >> 4 : 0;  // room above big_values, 0..36
      Counter* t = count1_length_[room].data();
      const int quads = (e + 3) >> 2;
      for (int b = 7; b >= 0; --b) node = node * 2 + code_bit(ac, (quads >> b) & 1, t[node]);
      const int q = node - 256;
      int count1 = 0;
      if (q > 0) {
        const int place = ENC ? (e - 1) & 3 : 0;
        Counter* pt = count1_place_[q < 3 ? q : 3];
        int pn = 1;
        for (int b = 1; b >= 0; --b) pn = pn * 2 + code_bit(ac, (place >> b) & 1, pt[pn]);
        count1 = 4 * (q - 1) + (pn - 4) + 1;
      }
      return {n_big, n_big + count1 > 576 ? 576 : n_big + count1};  // above 576: only damaged data
    }
    const int l1 = ENC ? last - 1 : 0;
    for (int b = 9; b >= 0; --b) node = node * 2 + code_bit(ac, (l1 >> b) & 1, last_index_[node]);
    const int end = node - 1024 + 1 > 576 ? 576 : node - 1024 + 1;
    return {end, end};
  }

 private:
  ZeroedTable<std::array<Counter, 1024>, 37> count1_length_;
  Counter last_index_[1024];
  Counter count1_place_[4][4];  // by quadruples (1, 2, 3+)
};

}  // namespace l3model
