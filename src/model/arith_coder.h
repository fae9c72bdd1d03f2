// SPDX-License-Identifier: BSD-3-Clause
// arith_coder.h - the binary arithmetic coder of the record model: one class
// that either encodes decisions into bytes handed to a sink or decodes them
// from bytes pulled from a source. Probabilities are 16-bit integers
// (P(bit = 1) * 65536); only integer arithmetic decides the coded bits.
//
// Protocol: start_encoding(sink) or start_decoding(source); then, for each
// decision in the same order both ways, code(bit, p16) (either direction;
// returns the bit), or the hot-path encode / decode / code_as<ENC> when the
// caller knows the direction and keeps p16 in 1..65535; code_even_as<ENC>
// (hot path) or code_raw for bits at 1/2 (code_raw_bits_as<ENC>: from 3
// up to 8 of them in one step); begin_symbol<ENC> and
// end_symbol<ENC> for one symbol of a 15-bit cumulative distribution (the
// fast model's multi-symbol steps). The encoder ends with
// finish_encoding(). failed() reports a sink failure or a decoder that read
// past the coded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace l3model {

// Where coded bytes go and come from. The calling conventions are those of
// the l3split callbacks (l3_write_fn, l3_read_fn), so one adaptor of a
// caller's byte stream serves both libraries.
struct CodedSink {
  void* ctx;
  // Writes all n bytes: 0, or nonzero on failure (coding stops).
  int (*write)(void* ctx, const void* p, size_t n);
};
struct CodedSource {
  void* ctx;
  // Up to n bytes: the count (fewer is fine), 0 at the end, negative on
  // failure (decoding stops; a count above n counts as a failure).
  long (*read)(void* ctx, void* p, size_t n);
};

// A model's P(1) * 65536 kept 32 from either end, as the hot-path steps
// (encode, decode, code_as) take it: no decision costs more than 11 bits.
inline uint32_t kept_off_ends(int p16) {
  return static_cast<uint32_t>(p16 < 32 ? 32 : p16 > 65535 - 32 ? 65535 - 32 : p16);
}

// -log2(i / 4096) * 256 for i = 1..4096 (at 0 the value of 1), the ideal
// cost of a decision in 1/256 bits by its 12-bit probability; built at
// compile time.
struct DecisionCosts {
  uint32_t v[4097];
};
extern const DecisionCosts decision_costs;

class ArithCoder {
 public:
  static constexpr size_t BUFFER_BYTES = 65536;
  // Bytes the decoder may read past the end of the coded data before the
  // input counts as damaged (the encoder's flush writes 4 bytes).
  static constexpr uint32_t OVERRUN_LIMIT = 8;

  // The buffer is left uninitialised: bytes are read only after they are
  // written (by put_byte, or by the source's read). (3 bytes more: the
  // multi-symbol steps' encoder stores 4 bytes where it keeps up to 3.)
  ArithCoder() : buf_(new uint8_t[BUFFER_BYTES + 3]) {}

  void start_encoding(CodedSink sink) {
    encoding_ = true;
    sink_ = sink;
    x1_ = 0;
    x2_ = 0xFFFFFFFFu;
    pos_ = 0;
    failed_ = false;
  }
  void start_decoding(CodedSource src) {
    encoding_ = false;
    src_ = src;
    x1_ = 0;
    x2_ = 0xFFFFFFFFu;
    pos_ = end_ = 0;
    overrun_ = 0;
    failed_ = false;
    x_ = 0;
    for (int i = 0; i < 4; ++i) x_ = (x_ << 8) | next_byte();
  }

  bool encoding() const { return encoding_; }
  // Encoder: a sink write failed. Decoder: the source failed, or decoding
  // read past the end of the data.
  bool failed() const { return failed_ || overrun_ > OVERRUN_LIMIT; }
  // Decoder: a byte past the end of the data was taken. The decoder takes
  // one byte for each one the encoder wrote, so after the last decision of
  // a whole stream this is false; true there means the data were cut short
  // (even when the bytes lost were zeros and every decision came out right).
  bool read_past_end() const { return overrun_ != 0; }
  // Decoder: bytes taken from the source and not yet decoded. After the
  // last decision of a whole stream this is 0 (see read_past_end); more
  // means bytes after the end of the coded data.
  size_t unread() const { return end_ - pos_; }

  // Codes one decision with P(1) = p16 / 65536 (clamped to 1..65535). When
  // encoding returns `bit`, when decoding the decoded bit.
  inline int code(int bit, uint32_t p16) {
    if (p16 < 1) p16 = 1;
    if (p16 > 65535) p16 = 65535;
    if (encoding_) {
      if (cost) *cost += bit_cost(bit ? p16 : 65536 - p16);
      return step<true>(bit, p16);
    }
    if (cost) *cost += bit_cost(32768);
    return step<false>(0, p16);
  }
  // The hot-path forms for a caller that knows the direction and has kept
  // p16 within 1..65535 itself: no clamp, no direction test.
  inline void encode(int bit, uint32_t p16) {
    if (cost) *cost += bit_cost(bit ? p16 : 65536 - p16);
    step<true>(bit, p16);
  }
  inline int decode(uint32_t p16) { return step<false>(0, p16); }
  // COST false: an encoder whose `cost` is null (no statistics test).
  template <bool ENC, bool COST = true>
  inline int code_as(int bit, uint32_t p16) {
    if constexpr (ENC) {
      if constexpr (COST)
        encode(bit, p16);
      else
        step<true>(bit, p16);
      return bit;
    } else {
      return decode(p16);
    }
  }

  // One decision at P(1) = 1/2 (the same bits as code_as<ENC, COST>(bit,
  // 32768)), for bits that no model predicts: the interval takes its half
  // by mask instead of a branch, since such a branch fails every other
  // time.
  template <bool ENC, bool COST = true>
  inline int code_even_as(int bit) {
    if constexpr (ENC && COST)
      if (cost) *cost += bit_cost(32768);
    const uint32_t xmid = x1_ + ((x2_ - x1_) >> 1);
    if constexpr (!ENC) bit = x_ <= xmid;
    const uint32_t one = 0u - static_cast<uint32_t>(bit);  // all ones for a 1
    x2_ = (xmid & one) | (x2_ & ~one);
    x1_ = (x1_ & one) | ((xmid + 1) & ~one);
    renormalise<ENC>();
    return bit;
  }

  // n bits at probability 1/2, most significant first, either direction
  // (each counted in `cost` as code() counts it).
  inline uint32_t code_raw(uint32_t v, int n) {
    uint32_t r = 0;
    for (int i = n - 1; i >= 0; --i) {
      if (cost) *cost += bit_cost(32768);
      const int bit = encoding_ ? code_even_as<true, false>((v >> i) & 1) : code_even_as<false, false>(0);
      r = (r << 1) | static_cast<uint32_t>(bit);
    }
    return r;
  }

  // Multi-symbol steps (the fast model): a symbol whose cumulative
  // frequencies are lo..hi out of SYMBOL_TOTAL (lo < hi; hi = SYMBOL_TOTAL
  // for the last symbol that can occur). With R = x2 - x1, the symbol takes
  // [x1 + R * lo / SYMBOL_TOTAL, x1 + R * hi / SYMBOL_TOTAL - 1] (quotients
  // rounded down; the last symbol up to x2), which every symbol of a nonzero
  // frequency finds nonempty while R >= SYMBOL_TOTAL. begin_symbol<ENC>()
  // first: where the interval is narrower than SYMBOL_MIN_RANGE (its bounds
  // then differ in their leading byte by one; rare), it keeps the larger
  // side of that byte boundary and renormalises, both ways alike; the
  // decoder gets the target, lo <= target < hi of the coded symbol. Then
  // end_symbol<ENC>(lo, hi) takes the symbol's part.
  static constexpr int SYMBOL_BITS = 15;
  static constexpr uint32_t SYMBOL_TOTAL = 1u << SYMBOL_BITS;
  static constexpr uint32_t SYMBOL_MIN_RANGE = 1u << 16;
  template <bool ENC>
  [[gnu::always_inline]] inline uint32_t begin_symbol() {
    if (x2_ - x1_ < SYMBOL_MIN_RANGE) [[unlikely]]
      widen_for_symbol<ENC>();
    if constexpr (ENC) {
      return 0;
    } else {
      // The largest t with R * t / SYMBOL_TOTAL <= x - x1 (rounded down).
      const uint64_t r = x2_ - x1_;
      const uint64_t t = ((static_cast<uint64_t>(x_ - x1_) + 1) << SYMBOL_BITS) - 1;
      const uint64_t q = t / r;
      return q < SYMBOL_TOTAL ? static_cast<uint32_t>(q) : SYMBOL_TOTAL - 1;
    }
  }
  template <bool ENC, bool COST = true>
  [[gnu::always_inline]] inline void end_symbol(uint32_t lo, uint32_t hi) {
    if constexpr (ENC && COST)
      if (cost) *cost += decision_costs.v[(hi - lo) >> 3];
    const uint64_t r = x2_ - x1_;
    const uint32_t base = x1_;
    if constexpr (ENC) {
      // (The encoder keeps x2 for the last symbol by mask, not by a branch
      // on the coded symbol.)
      const uint32_t last = 0u - static_cast<uint32_t>(hi >= SYMBOL_TOTAL);
      x2_ = (x2_ & last) | ((base + static_cast<uint32_t>((r * hi) >> SYMBOL_BITS) - 1) & ~last);
    } else if (hi < SYMBOL_TOTAL) {
      x2_ = base + static_cast<uint32_t>((r * hi) >> SYMBOL_BITS) - 1;
    }
    x1_ = base + static_cast<uint32_t>((r * lo) >> SYMBOL_BITS);
    renormalise_by_count<ENC>();
  }

  // k bits at probability 1/2 (1 <= k <= RAW_BITS_MAX), `value`'s k low
  // bits (when encoding; returns the bits either way). From
  // RAW_BITS_ONE_STEP bits on in one interval step: the interval, widened
  // first as for a multi-symbol step, splits into 2^k parts of R >> k (the
  // last one up to x2), so the cost is k bits but for the last part's
  // rounding; the decoder finds the part by one 32-bit division. Fewer bits
  // go as code_even_as steps, most significant first (their bytes; the
  // division costs more than one or two of them).
  static constexpr int RAW_BITS_MAX = 8;
  static constexpr int RAW_BITS_ONE_STEP = 3;
  template <bool ENC, bool COST = true>
  [[gnu::always_inline]] inline uint32_t code_raw_bits_as(uint32_t value, int k) {
    if (k < RAW_BITS_ONE_STEP) {
      uint32_t r = 0;
      for (int i = k - 1; i >= 0; --i) r = (r << 1) | static_cast<uint32_t>(code_even_as<ENC, COST>((value >> i) & 1));
      return r;
    }
    if constexpr (ENC && COST)
      if (cost) *cost += static_cast<uint64_t>(k) * bit_cost(32768);
    if (x2_ - x1_ < SYMBOL_MIN_RANGE) [[unlikely]]
      widen_for_symbol<ENC>();
    const uint32_t part = (x2_ - x1_) >> k;  // at least 2^(16 - RAW_BITS_MAX)
    const uint32_t last = (1u << k) - 1;
    if constexpr (ENC) {
      value &= last;
    } else {
      const uint32_t q = (x_ - x1_) / part;
      value = q < last ? q : last;
    }
    const uint32_t base = x1_ + part * value;
    const uint32_t is_last = 0u - static_cast<uint32_t>(value == last);  // all ones: x2 stays
    x2_ = (x2_ & is_last) | ((base + part - 1) & ~is_last);
    x1_ = base;
    renormalise_by_count<ENC>();
    return value;
  }

  // Encoder: writes the final bytes and hands everything to the sink.
  bool finish_encoding() {
    for (int i = 0; i < 4; ++i) {
      put_byte(static_cast<uint8_t>(x1_ >> 24));
      x1_ <<= 8;
    }
    flush();
    return !failed_;
  }
  uint64_t bytes_out() const { return total_out_ + pos_; }

  // Encoder statistics: when set, the ideal cost of every decision in
  // 1/256 bits is added here. It never influences the coded bits.
  uint64_t* cost = nullptr;
  static uint32_t bit_cost(uint32_t p16) { return decision_costs.v[p16 >> 4]; }

 private:
  // The one split-and-renormalise step of both directions: the interval
  // [x1_, x2_] splits at P(1) (the lower part codes a 1); the encoder takes
  // the part of `bit`, the decoder the part holding x_; then the interval
  // is renormalised.
  template <bool ENC>
  [[gnu::always_inline]] inline int step(int bit, uint32_t p16) {
    const uint32_t xmid = x1_ + static_cast<uint32_t>((static_cast<uint64_t>(x2_ - x1_) * p16) >> 16);
    if constexpr (!ENC) bit = x_ <= xmid;
    if (bit)
      x2_ = xmid;
    else
      x1_ = xmid + 1;
    renormalise<ENC>();
    return bit;
  }
  // While the leading bytes of both bounds agree: that byte out (or the next
  // coded byte into x_), the interval widened by 8 bits.
  template <bool ENC>
  [[gnu::always_inline]] inline void renormalise() {
    while (((x1_ ^ x2_) & 0xFF000000u) == 0) {
      if constexpr (ENC)
        put_byte(static_cast<uint8_t>(x2_ >> 24));
      else
        x_ = (x_ << 8) | next_byte();
      x1_ <<= 8;
      x2_ = (x2_ << 8) | 255;
    }
  }

  // renormalise() without a branch on whether bytes go out (a multi-symbol
  // step sends out a byte about every third time, unpredictably): the
  // count of the bounds' shared leading bytes (at most 3) shifted out at
  // once, the encoder storing x2's 4 bytes and keeping that many, the
  // decoder taking that many from a 4-byte load (byte by byte where the
  // buffer has fewer than 4 bytes left). The same bounds, bytes and reads
  // as renormalise() for an interval of at least 2 values (x1 < x2: the
  // bounds differ in some byte), which is all that the multi-symbol and
  // raw-bit steps leave (at least R / SYMBOL_TOTAL >= 2, resp. R >> k >=
  // 256 values, as they start from R >= SYMBOL_MIN_RANGE).
  template <bool ENC>
  [[gnu::always_inline]] inline void renormalise_by_count() {
    const int shift = __builtin_clz((x1_ ^ x2_) | 0xFFu) & 24;  // 8 x the shared leading bytes, at most 24
    const size_t n = static_cast<size_t>(shift >> 3);
    if constexpr (ENC) {
      const uint32_t top = __builtin_bswap32(x2_);  // (the leading byte first)
      std::memcpy(buf_.get() + pos_, &top, 4);
      pos_ += n;
      if (pos_ >= BUFFER_BYTES) [[unlikely]]
        flush();
    } else {
      if (end_ - pos_ < 4) [[unlikely]] {
        for (size_t i = 0; i < n; ++i) x_ = (x_ << 8) | next_byte();
      } else {
        uint32_t next4;
        std::memcpy(&next4, buf_.get() + pos_, 4);
        const uint64_t w = __builtin_bswap32(next4);  // the next 4 coded bytes, the first one leading
        x_ = static_cast<uint32_t>((static_cast<uint64_t>(x_) << shift) | (w >> (32 - shift)));
        pos_ += n;
      }
    }
    x1_ <<= shift;
    x2_ = ~(~x2_ << shift);  // (ones shifted in)
  }

  // The interval is narrower than SYMBOL_MIN_RANGE: after a renormalisation
  // its bounds' leading bytes differ by one, so the side of that byte
  // boundary with more of the interval is kept, and the shared leading
  // bytes go out; again until it is wide enough.
  template <bool ENC>
  [[gnu::noinline]] void widen_for_symbol() {
    while (x2_ - x1_ < SYMBOL_MIN_RANGE) {
      const uint32_t boundary = x2_ & 0xFF000000u;
      if (boundary - x1_ >= x2_ - boundary)
        x2_ = boundary - 1;
      else
        x1_ = boundary;
      renormalise<ENC>();
    }
  }

  void put_byte(uint8_t b) {
    buf_[pos_++] = b;
    if (pos_ == BUFFER_BYTES) flush();
  }
  void flush() {
    if (pos_ && !failed_ && sink_.write(sink_.ctx, buf_.get(), pos_) != 0) failed_ = true;
    total_out_ += pos_;
    pos_ = 0;
  }
  uint8_t next_byte() {
    if (pos_ == end_) [[unlikely]]
      return refill();
    return buf_[pos_++];
  }
  // The buffer is used up: the next block of coded bytes (or a zero past
  // the end), out of line so that the hot step keeps its registers.
  [[gnu::noinline, gnu::cold]] uint8_t refill() {
    pos_ = end_ = 0;
    if (!failed_ && overrun_ == 0) {
      const long k = src_.read(src_.ctx, buf_.get(), BUFFER_BYTES);
      if (k < 0 || static_cast<unsigned long>(k) > BUFFER_BYTES)
        failed_ = true;  // the source failed, or misbehaves
      else
        end_ = static_cast<size_t>(k);
    }
    if (end_ == 0) {
      ++overrun_;
      return 0;
    }
    return buf_[pos_++];
  }

  std::unique_ptr<uint8_t[]> buf_;
  bool encoding_ = true;
  bool failed_ = false;
  CodedSink sink_{};
  CodedSource src_{};
  uint32_t x1_ = 0, x2_ = 0xFFFFFFFFu, x_ = 0;
  size_t pos_ = 0, end_ = 0;
  uint64_t total_out_ = 0;
  uint32_t overrun_ = 0;
};

}  // namespace l3model
