// SPDX-License-Identifier: BSD-3-Clause
// symbol_cdf.h - the adaptive 16-symbol distribution of the fast model's
// multi-symbol steps, in integers only. A distribution is 16 int16 words
// (32 bytes, two to a cache line): word 0 counts its updates (the
// adaptation rate follows it), words 1..15 hold the cumulative frequency
// below symbol i as an offset from a fixed prior, so that all-zero memory
// is the prior and a table of distributions starts as zeroed memory. The
// cumulative frequencies run over CDF_SPAN = 32768 - 16, and symbol i adds
// i, so that every symbol keeps a frequency of at least 1 out of 32768.
//
// Protocol: SymbolSteps::of(a, b, top) averages two distributions and folds
// the symbols above `top` into `top` (a bound known both ways); the coder
// takes lo(s) .. hi(s) of the symbol (the decoder finds it by find(target));
// then update(d, s, top) on each distribution with the same symbol both
// ways; code_symbol does all of it for one coder step. Each has an SSE2 form
// and a portable one (PORTABLE = true) that computes the same integers.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "model/avx2_target.h"
#if defined(L3_AVX2_TARGET)
#include <immintrin.h>
#endif

#include "model/arith_coder.h"

namespace l3model {

struct SymbolCdf {
  static constexpr int SYMBOLS = 16;
  static constexpr int CDF_SPAN = static_cast<int>(ArithCoder::SYMBOL_TOTAL) - SYMBOLS;
  int16_t w[SYMBOLS];  // w[0]: updates so far (saturating); w[i]: cumulative below i less the prior's
};

namespace symbol_cdf_detail {
// The prior: P(symbol i) falling by 3/4 a symbol (small classes are the
// common ones), as cumulative frequencies over CDF_SPAN; built at compile time.
struct Prior {
  alignas(32) int16_t c[SymbolCdf::SYMBOLS];
  constexpr Prior() : c{} {
    int64_t rest = SymbolCdf::CDF_SPAN;  // the frequency not yet given out, times 4^i / 3^i
    int64_t below = 0;
    for (int i = 1; i < SymbolCdf::SYMBOLS; ++i) {
      below += rest / 4;
      rest -= rest / 4;
      c[i] = static_cast<int16_t>(below);
    }
  }
};
inline constexpr Prior prior{};
// The update's step by the updates so far n, as a fraction of 65536: 2 /
// (2n + 5) (the binary counters' rule) until n reaches RATE_LIMIT; built
// at compile time.
constexpr int RATE_LIMIT = 120;
struct Rates {
  int16_t r[256];
  constexpr Rates() : r{} {
    for (int n = 0; n < 256; ++n) {
      const int k = n < RATE_LIMIT ? n : RATE_LIMIT;
      r[n] = static_cast<int16_t>(131072 / (2 * k + 5));
    }
  }
};
inline constexpr Rates rates{};
// The rate after n updates with the rate fixed from LIMIT on (the table
// itself is fixed from RATE_LIMIT on, so that case needs no cap).
template <int LIMIT>
[[gnu::always_inline]] inline int rate_at(int n) {
  static_assert(LIMIT >= 0 && LIMIT <= RATE_LIMIT);
  if constexpr (LIMIT == RATE_LIMIT)
    return rates.r[n];
  else
    return rates.r[n < LIMIT ? n : LIMIT];
}
#if defined(__SSE2__)
// The symbol numbers 0..15, one a lane.
alignas(32) inline constexpr int16_t lane_number[SymbolCdf::SYMBOLS] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                                        8, 9, 10, 11, 12, 13, 14, 15};
// The symbol numbers of half h (0: symbols 0..7, 1: 8..15).
inline __m128i lane_numbers(int h) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lane_number + 8 * h)); }
// Half h of a distribution's bounds with bound 0 (where the mean holds the
// update counts) set to 0 in the register: a 2-byte store over the vector
// store would keep the search's load of the bounds from being forwarded
// from the store (a stall of the decoder's step).
inline __m128i first_bound_zero(int h, __m128i v) {
  return h == 0 ? _mm_and_si128(v, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0)) : v;
}
#endif
}  // namespace symbol_cdf_detail

// The coding distribution of one step: two distributions averaged
// (rounded up), the symbols above `top` folded into it. (SSE2 where the
// target has it; the scalar form computes the same integers.)
struct SymbolSteps {
  // e[s] .. e[s + 1]: symbol s's part of ArithCoder::SYMBOL_TOTAL for s < top;
  // top's part ends at SYMBOL_TOTAL, and e[s] above top is FOLDED.
  alignas(32) int16_t e[SymbolCdf::SYMBOLS];
  int top;
  static constexpr int16_t FOLDED = static_cast<int16_t>(ArithCoder::SYMBOL_TOTAL - 1);

  // (PORTABLE: the scalar form even where SSE2 is there; the tests hold
  // the two forms to the same integers.)
  template <bool PORTABLE = false>
  static SymbolSteps of(const SymbolCdf& a, const SymbolCdf& b, int top) {
    SymbolSteps s;
    s.top = top;
    using namespace symbol_cdf_detail;
    const int16_t* const p = prior.c;
#if defined(__SSE2__)
    if constexpr (!PORTABLE) {
      const __m128i top_v = _mm_set1_epi16(static_cast<int16_t>(top));
      const __m128i folded = _mm_set1_epi16(FOLDED);
      for (int h = 0; h < 2; ++h) {
        const __m128i pv = _mm_load_si128(reinterpret_cast<const __m128i*>(p + 8 * h));
        const __m128i sa = _mm_add_epi16(pv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.w + 8 * h)));
        const __m128i sb = _mm_add_epi16(pv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.w + 8 * h)));
        const __m128i lane = lane_numbers(h);
        const __m128i mean = _mm_add_epi16(_mm_avg_epu16(sa, sb), lane);
        const __m128i above = _mm_cmpgt_epi16(lane, top_v);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.e + 8 * h),
                        first_bound_zero(h, _mm_or_si128(_mm_andnot_si128(above, mean), _mm_and_si128(above, folded))));
      }
      return s;
    }
#endif
    for (int i = 0; i < SymbolCdf::SYMBOLS; ++i)
      s.e[i] = static_cast<int16_t>(i > top ? FOLDED : ((p[i] + a.w[i] + p[i] + b.w[i] + 1) >> 1) + i);
    s.e[0] = 0;
    return s;
  }
  uint32_t lo(int sym) const { return static_cast<uint32_t>(e[sym]); }
  uint32_t hi(int sym) const { return sym == top ? ArithCoder::SYMBOL_TOTAL : static_cast<uint32_t>(e[sym + 1]); }
  // The symbol whose part holds `target` (0..SYMBOL_TOTAL - 1): the parts
  // up to top ascend, so the count of bounds at or below the target.
  template <bool PORTABLE = false>
  int find(uint32_t target) const {
    int n = 0;
#if defined(__SSE2__)
    if constexpr (!PORTABLE) {
      const __m128i t = _mm_set1_epi16(static_cast<int16_t>(target));
      const __m128i gt0 = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(e)), t);
      const __m128i gt1 = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(e + 8)), t);
      const uint32_t above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(gt0, gt1)));
      n = __builtin_ctz(above | (1u << SymbolCdf::SYMBOLS)) - 1;  // (16 where no bound is above)
      return n < top ? n : top;
    }
#endif
    for (int i = 1; i < SymbolCdf::SYMBOLS; ++i) n += e[i] <= static_cast<int>(target);
    return n < top ? n : top;  // (a FOLDED bound counts only at target SYMBOL_TOTAL - 1)
  }
};

// Moves a distribution toward `sym`. Below the bound (sym < top) the whole
// distribution moves; at it, the symbol stood for "top or above", so only
// the cumulative frequencies up to `top` move (toward zero), and the split
// of the symbols above stays as it was.
// (LIMIT: the update count from which the rate stays fixed, at most
// RATE_LIMIT; a smaller one keeps the distribution young.)
template <bool PORTABLE = false, int LIMIT = symbol_cdf_detail::RATE_LIMIT>
inline void update(SymbolCdf& d, int sym, int top) {
  using namespace symbol_cdf_detail;
  const int n = d.w[0];
  const int rate = rate_at<LIMIT>(n);  // (at most 26214: the product's high half is at most 0.4 of the distance)
  const int limit = sym < top ? SymbolCdf::SYMBOLS - 1 : top;
#if defined(__SSE2__)
  if constexpr (!PORTABLE) {
    const __m128i sym_v = _mm_set1_epi16(static_cast<int16_t>(sym));
    const __m128i limit_v = _mm_set1_epi16(static_cast<int16_t>(limit));
    const __m128i span = _mm_set1_epi16(static_cast<int16_t>(SymbolCdf::CDF_SPAN));
    const __m128i rate_v = _mm_set1_epi16(static_cast<int16_t>(rate));
    for (int h = 0; h < 2; ++h) {
      __m128i* const wp = reinterpret_cast<__m128i*>(d.w + 8 * h);
      const __m128i w = _mm_loadu_si128(wp);
      const __m128i c = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(prior.c + 8 * h)), w);
      const __m128i lane = lane_numbers(h);
      const __m128i target = _mm_and_si128(_mm_cmpgt_epi16(lane, sym_v), span);
      // (distance * rate) / 65536 rounded to nearest: the high half, plus
      // bit 15 of the low half.
      const __m128i distance = _mm_sub_epi16(target, c);
      const __m128i step =
          _mm_add_epi16(_mm_mulhi_epi16(distance, rate_v), _mm_srli_epi16(_mm_mullo_epi16(distance, rate_v), 15));
      const __m128i keep = _mm_cmpgt_epi16(lane, limit_v);
      _mm_storeu_si128(wp, _mm_add_epi16(w, _mm_andnot_si128(keep, step)));
    }
    d.w[0] = static_cast<int16_t>(n < 255 ? n + 1 : n);
    return;
  }
#endif
  for (int i = 1; i < SymbolCdf::SYMBOLS; ++i) {
    const int c = prior.c[i] + d.w[i];
    const int target = i > sym ? SymbolCdf::CDF_SPAN : 0;
    if (i <= limit) d.w[i] = static_cast<int16_t>(d.w[i] + (((target - c) * rate + 32768) >> 16));
  }
  d.w[0] = static_cast<int16_t>(n < 255 ? n + 1 : n);
}

#if defined(L3_AVX2_TARGET)
// code_symbol (below) with a distribution in one 256-bit register: the same
// integers and coded bytes as the SSE2 and portable forms. Callable only
// from code compiled for AVX2 (avx2_target.h) and run only where use_avx2().
template <bool ENC, int LIMIT = symbol_cdf_detail::RATE_LIMIT>
[[gnu::target("avx2"), gnu::always_inline]] inline int code_symbol_avx2(ArithCoder& ac, SymbolCdf& a, SymbolCdf& b,
                                                                        int sym, int top) {
  using namespace symbol_cdf_detail;
  const __m256i lane = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane_number));
  const __m256i pv = _mm256_load_si256(reinterpret_cast<const __m256i*>(prior.c));
  const __m256i wa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.w));
  const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.w));
  const __m256i ca = _mm256_add_epi16(pv, wa), cb = _mm256_add_epi16(pv, wb);
  const __m256i mean = _mm256_add_epi16(_mm256_avg_epu16(ca, cb), lane);
  const __m256i above = _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(top)));
  // Bound 0 (the mean of the update counts there) is 0, the bounds above
  // top FOLDED.
  const __m256i first = _mm256_cmpeq_epi16(lane, _mm256_setzero_si256());
  const __m256i e = _mm256_andnot_si256(first, _mm256_blendv_epi8(mean, _mm256_set1_epi16(SymbolSteps::FOLDED), above));
  SymbolSteps steps;
  steps.top = top;
  _mm256_store_si256(reinterpret_cast<__m256i*>(steps.e), e);
  const uint32_t target = ac.begin_symbol<ENC>();
  if constexpr (!ENC) {
    // The count of bounds at or below the target, less one (bound 0).
    const __m256i gt = _mm256_cmpgt_epi16(e, _mm256_set1_epi16(static_cast<int16_t>(target)));
    const int n = SymbolCdf::SYMBOLS - 1 - __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(gt))) / 2;
    sym = n < top ? n : top;
  }
  if constexpr (ENC) {
    // (The encoder's hi without a branch on sym == top: bound sym + 1, or
    // SYMBOL_TOTAL by mask; at sym 15 the index wraps to bound 0, which is 0.)
    const uint32_t next = static_cast<uint16_t>(steps.e[(sym + 1) & (SymbolCdf::SYMBOLS - 1)]);
    ac.end_symbol<ENC>(steps.lo(sym),
                       next + ((ArithCoder::SYMBOL_TOTAL - next) & (0u - static_cast<uint32_t>(sym == top))));
  } else {
    ac.end_symbol<ENC>(steps.lo(sym), steps.hi(sym));
  }
  // The updates (as update() computes them), the update counts (word 0)
  // counted up in the vector.
  const int na = a.w[0], nb = b.w[0];
  const int limit = sym < top ? SymbolCdf::SYMBOLS - 1 : top;
  const __m256i target_c = _mm256_and_si256(_mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(sym))),
                                            _mm256_set1_epi16(static_cast<int16_t>(SymbolCdf::CDF_SPAN)));
  const __m256i keep = _mm256_or_si256(first, _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(limit))));
  const __m256i rate_a = _mm256_set1_epi16(static_cast<int16_t>(rate_at<LIMIT>(na)));
  const __m256i rate_b = _mm256_set1_epi16(static_cast<int16_t>(rate_at<LIMIT>(nb)));
  const __m256i da = _mm256_sub_epi16(target_c, ca), db = _mm256_sub_epi16(target_c, cb);
  const __m256i sa =
      _mm256_add_epi16(_mm256_mulhi_epi16(da, rate_a), _mm256_srli_epi16(_mm256_mullo_epi16(da, rate_a), 15));
  const __m256i sb =
      _mm256_add_epi16(_mm256_mulhi_epi16(db, rate_b), _mm256_srli_epi16(_mm256_mullo_epi16(db, rate_b), 15));
  const __m256i count_a = _mm256_zextsi128_si256(_mm_cvtsi32_si128(na < 255));
  const __m256i count_b = _mm256_zextsi128_si256(_mm_cvtsi32_si128(nb < 255));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.w),
                      _mm256_add_epi16(wa, _mm256_or_si256(_mm256_andnot_si256(keep, sa), count_a)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.w),
                      _mm256_add_epi16(wb, _mm256_or_si256(_mm256_andnot_si256(keep, sb), count_b)));
  return sym;
}
#endif

// One multi-symbol step of the coder by the mean of two distributions,
// both moved toward the coded symbol (`sym` when encoding, 0..top): the
// same integers as SymbolSteps::of, the coder's steps and update on each,
// with the distributions' words loaded once (a and b distinct). Returns the
// symbol.
template <bool ENC, bool PORTABLE = false, int LIMIT = symbol_cdf_detail::RATE_LIMIT>
[[gnu::always_inline]] inline int code_symbol(ArithCoder& ac, SymbolCdf& a, SymbolCdf& b, int sym, int top) {
#if defined(__AVX2__) && defined(L3_AVX2_TARGET)
  // (A build for AVX2 processors takes the AVX2 form.)
  if constexpr (!PORTABLE) return code_symbol_avx2<ENC, LIMIT>(ac, a, b, sym, top);
#endif
#if defined(__SSE2__)
  if constexpr (!PORTABLE) {
    using namespace symbol_cdf_detail;
    __m128i wa[2], wb[2], ca[2], cb[2];
    SymbolSteps steps;
    steps.top = top;
    const __m128i top_v = _mm_set1_epi16(static_cast<int16_t>(top));
    const __m128i folded = _mm_set1_epi16(SymbolSteps::FOLDED);
    for (int h = 0; h < 2; ++h) {
      const __m128i pv = _mm_load_si128(reinterpret_cast<const __m128i*>(prior.c + 8 * h));
      wa[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.w + 8 * h));
      wb[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.w + 8 * h));
      ca[h] = _mm_add_epi16(pv, wa[h]);
      cb[h] = _mm_add_epi16(pv, wb[h]);
      const __m128i lane = lane_numbers(h);
      const __m128i mean = _mm_add_epi16(_mm_avg_epu16(ca[h], cb[h]), lane);
      const __m128i above = _mm_cmpgt_epi16(lane, top_v);
      _mm_store_si128(reinterpret_cast<__m128i*>(steps.e + 8 * h),
                      first_bound_zero(h, _mm_or_si128(_mm_andnot_si128(above, mean), _mm_and_si128(above, folded))));
    }
    const uint32_t target = ac.begin_symbol<ENC>();
    if constexpr (!ENC) sym = steps.find(target);
    ac.end_symbol<ENC>(steps.lo(sym), steps.hi(sym));
    // The updates (as update() computes them).
    const int na = a.w[0], nb = b.w[0];
    const int limit = sym < top ? SymbolCdf::SYMBOLS - 1 : top;
    const __m128i sym_v = _mm_set1_epi16(static_cast<int16_t>(sym));
    const __m128i limit_v = _mm_set1_epi16(static_cast<int16_t>(limit));
    const __m128i span = _mm_set1_epi16(static_cast<int16_t>(SymbolCdf::CDF_SPAN));
    const __m128i rate_a = _mm_set1_epi16(static_cast<int16_t>(rate_at<LIMIT>(na)));
    const __m128i rate_b = _mm_set1_epi16(static_cast<int16_t>(rate_at<LIMIT>(nb)));
    for (int h = 0; h < 2; ++h) {
      const __m128i lane = lane_numbers(h);
      const __m128i target_c = _mm_and_si128(_mm_cmpgt_epi16(lane, sym_v), span);
      const __m128i keep = _mm_cmpgt_epi16(lane, limit_v);
      const __m128i da = _mm_sub_epi16(target_c, ca[h]), db = _mm_sub_epi16(target_c, cb[h]);
      const __m128i sa = _mm_add_epi16(_mm_mulhi_epi16(da, rate_a), _mm_srli_epi16(_mm_mullo_epi16(da, rate_a), 15));
      const __m128i sb = _mm_add_epi16(_mm_mulhi_epi16(db, rate_b), _mm_srli_epi16(_mm_mullo_epi16(db, rate_b), 15));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(a.w + 8 * h), _mm_add_epi16(wa[h], _mm_andnot_si128(keep, sa)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b.w + 8 * h), _mm_add_epi16(wb[h], _mm_andnot_si128(keep, sb)));
    }
    a.w[0] = static_cast<int16_t>(na < 255 ? na + 1 : na);
    b.w[0] = static_cast<int16_t>(nb < 255 ? nb + 1 : nb);
    return sym;
  }
#endif
  const SymbolSteps steps = SymbolSteps::of<true>(a, b, top);
  const uint32_t target = ac.begin_symbol<ENC>();
  if constexpr (!ENC) sym = steps.find<true>(target);
  ac.end_symbol<ENC>(steps.lo(sym), steps.hi(sym));
  update<true, LIMIT>(a, sym, top);
  update<true, LIMIT>(b, sym, top);
  return sym;
}

#if !defined(L3_AVX2_TARGET)
// (No AVX2 form on this target: the name stands for the default form, for
// callers that name it in a branch never taken here.)
template <bool ENC, int LIMIT = symbol_cdf_detail::RATE_LIMIT>
[[gnu::always_inline]] inline int code_symbol_avx2(ArithCoder& ac, SymbolCdf& a, SymbolCdf& b, int sym, int top) {
  return code_symbol<ENC, false, LIMIT>(ac, a, b, sym, top);
}
#endif

}  // namespace l3model
