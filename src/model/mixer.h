// SPDX-License-Identifier: BSD-3-Clause
// mixer.h - the mixer of the record model: a weighted sum of N stretched
// predictions and a constant bias input, squashed back to a probability,
// with one weight vector per selectable set, trained online to reduce the
// coding cost of the decisions it predicts.
//
// Protocol: reset(initial weight) once; per decision mix(set, inputs...)
// gives the prediction (the clamped stretch-domain sum `d` and its 12-bit
// probability `p12`); after coding, learn(mix, bit, inputs...) with the same
// bit both ways and the same inputs. Weights are 16.16 fixed point.
//
// Two learning rules, fixed by the archives already written (each changes
// the coded bytes, so both stay exactly as they are):
// - Wrapping (the magnitude decisions): step err * input / 2^RATE_SHIFT
//   (2^-11 since model version 7, 2^-13 before) and no clamp on the weight.
//   At these rates the weights stay far below the int32 range, and leaving
//   out the clamp saves instructions in the model's hottest loop. The add
//   wraps (well defined, the same both ways).
// - Clamped (the count1 "all zero" flags, one decision per quadruple): step
//   err * input / 2^12, weights held within +-16.0 (+-2^20).
#pragma once

#include <cstdint>

#include "model/logistic.h"

namespace l3model {

enum class WeightRule { Wrapping, Clamped };

// Weights in 16.16 fixed point: 1.0, and the initial weights the models
// start their mixers with (0.2 with the integer division's truncation, as
// every archive was coded: 13107; one half).
constexpr int32_t MIXER_WEIGHT_ONE = 65536;
constexpr int32_t MIXER_WEIGHT_FIFTH = MIXER_WEIGHT_ONE * 2 / 10;
constexpr int32_t MIXER_WEIGHT_HALF = MIXER_WEIGHT_ONE / 2;
static_assert(MIXER_WEIGHT_FIFTH == 13107);

template <int SETS, int N, int RATE_SHIFT, WeightRule RULE>
class Mixer {
 public:
  static constexpr int WEIGHTS = N + 1;  // the inputs and the bias
  static constexpr int BIAS_INPUT = 256;
  static constexpr int32_t CLAMP = 1 << 20;

  // One prediction, carried from mix() to learn().
  struct Mix {
    int32_t* w;
    int d;    // stretch domain, -2047..2047
    int p12;  // squash(d)
  };

  void reset(int32_t initial) {
    for (auto& s : w_)
      for (auto& w : s) w = initial;
  }

  // The inputs are stretched predictions (-2047..2047), passed as N scalars
  // here and again, unchanged, to learn(): scalars stay in registers in the
  // hot loop (an input array goes through the stack and gets vectorised, 2%
  // more instructions in the magnitude coder).
  template <class... In>
  [[gnu::always_inline]] Mix mix(int set, In... in) {
    return mix_weights(w_[set], in...);
  }
  // The weights of set `set`: sets `set` + k lie k * WEIGHTS further on, so
  // a caller that runs through several sets takes this once and mixes with
  // mix_weights (the hot loop then needs no set arithmetic per decision).
  int32_t* weights(int set) { return w_[set]; }
  template <class... In>
  [[gnu::always_inline]] static Mix mix_weights(int32_t* w, In... in) {
    static_assert(sizeof...(In) == N);
    Mix m;
    m.w = w;
    int64_t dot = static_cast<int64_t>(BIAS_INPUT) * m.w[N];
    int i = 0;
    ((dot += static_cast<int64_t>(in) * m.w[i++]), ...);
    // |dot| < 2^44 for any weights, so the shifted sum fits an int.
    const int d = static_cast<int>(dot >> 16);
    m.d = d > STRETCH_LIMIT ? STRETCH_LIMIT : d < -STRETCH_LIMIT ? -STRETCH_LIMIT : d;
    m.p12 = squash_table[m.d + STRETCH_LIMIT];
    return m;
  }

  template <class... In>
  [[gnu::always_inline]] static void learn(const Mix& m, int bit, In... in) {
    static_assert(sizeof...(In) == N);
    const int err = (bit << 12) - m.p12;
    int i = 0;
    ((m.w[i] = next_weight(m.w[i], (in * err) >> RATE_SHIFT), ++i), ...);
    m.w[N] = next_weight(m.w[N], (BIAS_INPUT * err) >> RATE_SHIFT);
  }

 private:
  [[gnu::always_inline]] static int32_t next_weight(int32_t w, int step) {
    if constexpr (RULE == WeightRule::Wrapping) {
      return static_cast<int32_t>(static_cast<uint32_t>(w) + static_cast<uint32_t>(step));
    } else {
      const int32_t nw = w + step;
      return nw > CLAMP ? CLAMP : nw < -CLAMP ? -CLAMP : nw;
    }
  }

  int32_t w_[SETS][WEIGHTS];
};

}  // namespace l3model
