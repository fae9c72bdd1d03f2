// SPDX-License-Identifier: BSD-3-Clause
// scale_factors.cpp - MPEG-1 and MPEG-2/2.5 scale factors, both directions.
#include "bitstream/scale_factors.h"

#include <cstring>

#include "bitstream/bit_buffers.h"
#include "format/frame_header.h"
#include "format/lsf_scalefac_tables.h"
#include "format/spectrum_codable.h"
#include "format/scale_factor_bands.h"
#include "bitstream/spectrum_decode.h"
#include "bitstream/spectrum_encode.h"

namespace {

// One scale factor of length s: read into the entry, write it from there, or
// check that it fits. Length 0 moves no bits; reading it stores 0.
inline uint16_t code_scalefac(CodecState& s, int len, uint16_t value) {
  // A value fits when nothing is left above its low len bits: with len 3, 7 passes, while 9 >> 3 =
  // 1 fails. The test stands before the length-0 exit, so a nonzero value of length 0 fails too.
  if (s.direction == DIR_CHECK) {
    if (value >> len) s.check_failed = 1;
    return value;
  }
  if (len == 0) return s.direction == DIR_READ ? 0 : value;
  return static_cast<uint16_t>(code_bits(s, len, value));
}

// Scale factors on their way into the output buffer, gathered in a local
// word and OR-ed in a few at a time: every bit lands where a write_bits per
// factor would put it, without a read-modify-write of the buffer (and a
// store and reload of the position) per factor. Also a value wider than its
// length (a record no check has passed): its high bits are OR-ed into the
// fields before it, in the word or, through the flush, in the buffer. The
// word holds at most 32 + 7 bits of fields plus 16 of such excess, and the
// flush shifts it by at most 7: below 64.
struct ScalefacSink {
  CodecState& s;
  uint64_t acc = 0;
  int n = 0;

  void add(int len, uint16_t v) {
    acc = acc << len | v;
    n += len;
    if (n > 32) flush();
  }

  void flush() {
    if (n == 0) return;
    s.out_bitpos -= n;
    uint8_t* p = s.out_bit_buffer + (s.out_bitpos >> 3);
    uint64_t w;
    std::memcpy(&w, p, 8);
    w |= acc << (s.out_bitpos & 7);
    std::memcpy(p, &w, 8);
    acc = 0;
    n = 0;
  }
};

// The spectral part of one granule and channel, ending at `end`.
inline int code_spectrum(CodecState& s, int gr, int ch, int32_t end) {
  const SpectrumBlock& values = s.rec.spectrum[gr][ch];
  const GranuleInfo& g = s.rec.granule[gr][ch];
  switch (s.direction) {
    case DIR_READ:
      return decode_spectrum(s, s.rec.spectrum[gr][ch], g, s.rec.header, end);
    case DIR_WRITE:
      encode_spectrum(s, values, g, s.rec.header, end);
      return 0;
    default:
      // Checking judges the values against their tables alone; `end` plays no part.
      if (!spectrum_codable(values, g, s.rec.header)) s.check_failed = 1;
      return 0;
  }
}

}  // namespace

int mpeg1_main_data(CodecState& s) {
  FrameRecord& r = s.rec;
  const int nch = header_channels(r.header);
  const bool writing = s.direction == DIR_WRITE;
  int undecodable = 0;
  for (int gr = 0; gr < 2; ++gr) {
    for (int ch = 0; ch < nch; ++ch) {
      const GranuleInfo& g = r.granule[gr][ch];
      // An empty granule moves no bits; its scale factors keep their values.
      if (g.part2_3_length == 0) continue;
      const int32_t start = coder_bitpos(s);
      ScalefacBlock& sf = r.scalefac[gr][ch];
      if (s.direction == DIR_READ) std::memset(static_cast<void*>(&sf), 0, sizeof sf);
      const int slen1 = mpeg1_slen[0][g.scalefac_compress];
      const int slen2 = mpeg1_slen[1][g.scalefac_compress];
      if (writing) {
        ScalefacSink out{s};
        if (g.block_type == 2) {
          int first_short = 0;
          if (g.mixed_block_flag) {
            if (slen1)
              for (int sfb = 0; sfb < MPEG1_MIXED_LONG_BANDS; ++sfb) out.add(slen1, sf.v[sfb]);
            first_short = MPEG1_MIXED_FIRST_SHORT;
          }
          for (int sfb = first_short; sfb < MPEG1_SHORT_BANDS; ++sfb) {
            const int len = sfb < MPEG1_SHORT_SLEN2_FROM ? slen1 : slen2;
            if (len)
              for (int w = 0; w < 3; ++w) out.add(len, sf.v[39 + 3 * sfb + w]);
          }
        } else {
          for (int b = 0; b < 4; ++b) {
            if (gr == 1 && r.scfsi[ch][b]) {
              for (int sfb = SCFSI_BAND_START[b]; sfb < SCFSI_BAND_START[b + 1]; ++sfb)
                sf.v[sfb] = r.scalefac[0][ch].v[sfb];
              continue;
            }
            for (int sfb = SCFSI_BAND_START[b]; sfb < SCFSI_BAND_START[b + 1]; ++sfb) {
              const int len = sfb < MPEG1_LONG_SLEN2_FROM ? slen1 : slen2;
              if (len) out.add(len, sf.v[sfb]);
            }
          }
        }
        out.flush();
      } else if (g.block_type == 2) {
        int first_short = 0;
        if (g.mixed_block_flag) {
          for (int sfb = 0; sfb < MPEG1_MIXED_LONG_BANDS; ++sfb) sf.v[sfb] = code_scalefac(s, slen1, sf.v[sfb]);
          first_short = MPEG1_MIXED_FIRST_SHORT;
        }
        for (int sfb = first_short; sfb < MPEG1_SHORT_BANDS; ++sfb) {
          const int len = sfb < MPEG1_SHORT_SLEN2_FROM ? slen1 : slen2;
          for (int w = 0; w < 3; ++w) sf.v[39 + 3 * sfb + w] = code_scalefac(s, len, sf.v[39 + 3 * sfb + w]);
        }
      } else {
        for (int b = 0; b < 4; ++b) {
          const bool reuse = gr == 1 && r.scfsi[ch][b];
          for (int sfb = SCFSI_BAND_START[b]; sfb < SCFSI_BAND_START[b + 1]; ++sfb) {
            if (reuse) {
              sf.v[sfb] = r.scalefac[0][ch].v[sfb];
            } else {
              sf.v[sfb] = code_scalefac(s, sfb < MPEG1_LONG_SLEN2_FROM ? slen1 : slen2, sf.v[sfb]);
            }
          }
        }
      }
      undecodable |= code_spectrum(s, gr, ch, start - g.part2_3_length);
    }
  }
  return undecodable;
}

int lsf_main_data(CodecState& s) {
  FrameRecord& r = s.rec;
  const int nch = header_channels(r.header);
  const bool intensity_stereo = header_intensity_bit(r.header);
  int undecodable = 0;
  for (int ch = 0; ch < nch; ++ch) {
    GranuleInfo& g = r.granule[0][ch];
    ScalefacBlock& sf = r.scalefac[0][ch];
    if (s.direction == DIR_READ) std::memset(static_cast<void*>(&sf), 0, sizeof sf);
    const int32_t end = coder_bitpos(s) - g.part2_3_length;
    const uint32_t entry = (intensity_stereo && ch == 1)
                               ? lsf_is_sfc_table[g.scalefac_compress >> 1]
                               : lsf_sfc_table[g.scalefac_compress];
    g.preflag = (entry >> 15) & 1;
    const int kind = g.block_type == 2 ? (g.mixed_block_flag ? 2 : 1) : 0;
    const uint8_t* counts = nr_of_sfb[kind][(entry >> 12) & 7];
    int idx = 0;
    if (s.direction == DIR_WRITE) {
      ScalefacSink out{s};
      for (int part = 0; part < 4; ++part) {
        const int len = (entry >> (3 * part)) & 7;
        for (int i = 0; i < counts[part]; ++i, ++idx) {
          if (len)
            out.add(len, sf.v[idx]);
          else
            sf.v[idx] = 0;
        }
      }
      out.flush();
    } else {
      for (int part = 0; part < 4; ++part) {
        const int len = (entry >> (3 * part)) & 7;
        for (int i = 0; i < counts[part]; ++i, ++idx) sf.v[idx] = len ? code_scalefac(s, len, sf.v[idx]) : 0;
      }
    }
    // The entries after the coded ones are cleared in both directions.
    for (int i = 0; i < 2 * kind + 1; ++i) sf.v[idx++] = 0;
    undecodable |= code_spectrum(s, 0, ch, end);
  }
  return undecodable;
}
