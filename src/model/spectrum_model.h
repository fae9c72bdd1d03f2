// spectrum_model.h - codes the 576 quantized spectral values of one granule
// and channel. The side information is known when the values are coded:
// big_values and the region tables bound the magnitudes (a block that breaks
// those bounds is coded unconstrained), and the count1 length is coded once
// so that the zero tail costs nothing. Each magnitude is binarized as a
// unary prefix (capped at 15) plus an escape; every prefix decision mixes
// six context predictions (neighbours in frequency, the previous granule,
// the other channel, the region's table, the quantizer step of the band)
// and refines the mix with an APM. Signs are coded at probability 1/2.
#pragma once

#include <cstdint>

#include "core/frame_record.h"
#include "model/arith_coder.h"
#include "model/probability.h"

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
  static constexpr int KQ = 6, BANDS = 22, Q7 = 7, TCLASS = 35, QS = 12;
  static constexpr int C1 = KQ * BANDS * Q7 * Q7;
  static constexpr int C2 = KQ * Q7 * Q7 * Q7 * 6;
  static constexpr int C3 = KQ * Q7 * Q7 * BANDS * Q7;
  static constexpr int C4 = KQ * TCLASS * Q7 * Q7;
  static constexpr int C5 = KQ * BANDS * 32 * Q7;
  static constexpr int C6 = KQ * QS * QS * 2 * 11;
  static constexpr int INPUTS = 7;
  static constexpr int WSETS = KQ * 6 * 2;
  static constexpr int APM_CTX = KQ * Q7 * Q7;

  void reset();
  // Codes the values of block (gr, ch) of `cur`, held in `values` (filled
  // when decoding); the side information and scale factors of `cur` are known. `prev_same` holds the time-previous
  // coded values of the channel, `other` a block of the other channel.
  // Both may alias nothing in cur's block (gr, ch).
  void code_block(ArithCoder& ac, int16_t* values, const FrameRecord& cur, int gr, int ch, bool active, const int16_t* prev_same,
                  const int16_t* other, SpectrumCosts* costs);

 private:
  int code_magnitude(ArithCoder& ac, int m, int maxmag, const uint32_t* cx, int wset, int apm_cx);

  Counter c_[C1 + C2 + C3 + C4 + C5 + C6];
  Counter zero_[8];
  Counter conform_[4];
  Counter len_[2][1024];
  Counter esc_len_[16][16];
  int32_t w_[WSETS][INPUTS];
  uint16_t apm_t_[APM_CTX * 33];
  Apm apm_;
};

}  // namespace l3model
