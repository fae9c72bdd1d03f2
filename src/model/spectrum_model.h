// spectrum_model.h - codes the 576 quantized spectral values of one granule
// and channel. The side information is known when the values are coded:
// big_values and the region tables bound the magnitudes (a block that breaks
// those bounds is coded unconstrained), and the count1 length is coded once
// so that the zero tail costs nothing. Count1 quadruples first code an
// all-zero flag. Each magnitude is binarized as eight unary steps, then
// (from 8) a three-decision tree over 8..15, and above 15 a bit length plus
// mantissa; every unary and tree decision mixes three
// context predictions (table class with the band and left neighbours, the
// other channel with the previous granule, neighbourhood energies) and
// refines the mix with an APM keyed on the band's quantizer step.
// Signs of the second channel are coded against the first channel's sign on
// the same line; other signs at probability 1/2.
#pragma once

#include <cstdint>

#include "core/frame_record.h"
#include "model/arith_coder.h"
#include "model/apm.h"
#include "model/counter.h"
#include "model/mixer.h"

namespace l3model {

struct SpectrumCosts {
  uint64_t magnitude = 0, sign = 0, structure = 0;  // 1/256 bits
};

// Bits that the Huffman code of `values` takes with the regions and tables
// of `gi`: big_values pairs with linbits and signs, then count1 quadruples up
// to the last nonzero value. Bounded for any input.
int32_t huffman_bits(const int16_t* values, const GranuleInfo& gi, uint32_t header);

class SpectrumModel {
 public:
  static constexpr int KQ = 12, BANDS = 22, Q7 = 7, TCLASS = 49, QS = 12;
  static constexpr int C1 = KQ * TCLASS * BANDS * Q7 * Q7;
  static constexpr int C3 = KQ * 4 * Q7 * Q7 * BANDS * Q7;
  static constexpr int C6 = KQ * QS * QS * 2 * 11;
  static constexpr int NCTX = 3, INPUTS = NCTX + 1;  // context counters and a bias
  static constexpr int WSETS = KQ * 6 * 2 * 2;  // step slot x band group x short blocks x channel
  static constexpr int UNARY = 15;  // mixed unary decisions before the length/mantissa code

  void reset();
  // Codes the values of block (gr, ch) of `cur`, held in `values` (filled
  // when decoding); the side information and scale factors of `cur` are known. `prev_same` holds the time-previous
  // coded values of the channel, `other` a block of the other channel.
  // Both may alias nothing in cur's block (gr, ch).
  void code_block(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active, const int16_t* prev_same,
                  const int16_t* other, SpectrumCosts* costs);

 private:
  // code_block for one direction.
  template <bool ENC>
  void code_block_as(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active,
                     const int16_t* prev_same, const int16_t* other, SpectrumCosts* costs);
  template <bool ENC>
  int code_magnitude(ArithCoder& ac, int m, int maxmag, const uint32_t* cx, int wset, int apm_cx,
                     int gctx);
  // Codes "the quadruple at v is all zero"; `lq` = nonzero values among the four before it.
  int code_quad_zero(ArithCoder& ac, int zero, int lq, const int16_t* prev, const int16_t* other, int bd, int quads_left);

  Counter c_[C1 + C3 + C6];
  Counter zero_[8];
  Counter conform_[4];
  Counter sign_[2][9][6][2][Q7][Q7];
  Counter quad_[2][4 * 3 * 3 * 11];
  Mixer<3, 2, 12, WeightRule::Clamped> quad_mixer_;  // weight set: nonzero values before the quadruple (0, 1, 2+)
  Counter len_[2][1024];
  Counter glen_[QS][17][17];
  Counter gman_[17][17][4];
  Mixer<WSETS, NCTX, 13, WeightRule::Wrapping> mixer_;
  // APM on channel x quantizer step of the band x short blocks x left neighbour x unary step class.
  static constexpr int APM_CTX = 2 * 32 * 2 * Q7 * KQ;
  Apm<APM_CTX> apm_;
};

}  // namespace l3model
