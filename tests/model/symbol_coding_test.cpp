// SPDX-License-Identifier: BSD-3-Clause
// The coder's multi-symbol steps and the fast model's adaptive 16-symbol
// distributions: exact round trips mixed with binary decisions (narrow
// intervals included), a coded size close to the ideal cost, and the
// distributions' invariants (ascending bounds, every symbol codable) under
// any sequence of updates and bounds; the AVX2 form held to the same
// integers and coded bytes as the SSE2 and portable ones, one step at a
// time and through the fast model's whole block coder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "devkit/memory_runs.h"
#include "model/arith_coder.h"
#include "model/avx2_target.h"
#include "model/model_version.h"
#include "model/symbol_cdf.h"
#include "support/frame_coding.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace {

using l3model::ArithCoder;
using l3model::CodedSink;
using l3model::CodedSource;
using l3model::SymbolCdf;
using l3model::SymbolSteps;

// One coded item: a binary decision at p16, or a symbol of a fixed
// cumulative table (cum[0] = 0 .. cum[n] = SYMBOL_TOTAL).
struct Item {
  bool symbol;
  int value;  // the bit or the symbol
  uint32_t p16;
  std::vector<uint32_t> cum;
};

Bytes encode(const std::vector<Item>& items, uint64_t* cost) {
  Bytes out;
  ArithCoder ac;
  ac.start_encoding(CodedSink{&out, bytes_sink_write});
  ac.cost = cost;
  for (const Item& it : items) {
    if (it.symbol) {
      ac.begin_symbol<true>();
      ac.end_symbol<true>(it.cum[it.value], it.cum[it.value + 1]);
    } else {
      ac.encode(it.value, it.p16);
    }
  }
  EXPECT_TRUE(ac.finish_encoding());
  return out;
}

// Decodes the items' shapes back; true when every value comes out and the
// data end where the encoder's did.
bool decodes_back(const std::vector<Item>& items, const Bytes& coded) {
  ArithCoder ac;
  BytesSource r{&coded};
  ac.start_decoding(CodedSource{&r, bytes_source_read});
  for (const Item& it : items) {
    int v;
    if (it.symbol) {
      const uint32_t t = ac.begin_symbol<false>();
      v = 0;
      while (it.cum[v + 1] <= t) ++v;
      ac.end_symbol<false>(it.cum[v], it.cum[v + 1]);
    } else {
      v = ac.decode(it.p16);
    }
    if (v != it.value) return false;
  }
  return !ac.failed() && !ac.read_past_end() && ac.unread() == 0;
}

// A random cumulative table of n symbols, each of frequency >= 1.
std::vector<uint32_t> random_cum(std::mt19937& rng, int n, bool skewed) {
  std::vector<uint32_t> f(n);
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    f[i] = skewed ? (i == 0 ? 30000u : 1u + rng() % 40u) : 1u + rng() % 1000u;
    sum += f[i];
  }
  std::vector<uint32_t> cum(n + 1, 0);
  for (int i = 0; i < n; ++i)
    cum[i + 1] = cum[i] + std::max<uint32_t>(1, static_cast<uint32_t>(f[i] * (ArithCoder::SYMBOL_TOTAL - n) / sum));
  cum[n] = ArithCoder::SYMBOL_TOTAL;  // the last symbol takes the rounding's rest
  return cum;
}

int draw(std::mt19937& rng, const std::vector<uint32_t>& cum) {
  const uint32_t t = rng() % ArithCoder::SYMBOL_TOTAL;
  int s = 0;
  while (cum[s + 1] <= t) ++s;
  return s;
}

}  // namespace

TEST(SymbolCoding, MixedWithBinaryDecisionsRoundTripsAtNearTheIdealCost) {
  struct Case {
    const char* what;
    int symbols;         // alphabet size of the symbol steps
    bool skewed;         // one dominant symbol (long runs without output bytes)
    uint32_t extreme_p;  // binary decisions' p16 (near the ends: narrow intervals often)
    int binary_per_symbol;
  };
  const Case cases[] = {
      {"16 symbols, even binaries", 16, false, 32768, 1},
      {"16 symbols, skewed, confident binaries", 16, true, 65500, 3},
      {"2 symbols, confident binaries", 2, false, 40, 2},
      {"16 symbols only", 16, false, 0, 0},
      {"the rarest symbols, skewed", 16, true, 0, 0},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(11);
    std::vector<Item> items;
    double ideal = 0;
    for (int k = 0; k < 20000; ++k) {
      for (int b = 0; b < c.binary_per_symbol; ++b) {
        const int bit = static_cast<int>(rng() % 65536 < c.extreme_p);
        items.push_back({false, bit, c.extreme_p, {}});
        ideal -= std::log2((bit ? c.extreme_p : 65536 - c.extreme_p) / 65536.0);
      }
      Item it{true, 0, 0, random_cum(rng, c.symbols, c.skewed)};
      it.value = draw(rng, it.cum);
      ideal -= std::log2((it.cum[it.value + 1] - it.cum[it.value]) / double(ArithCoder::SYMBOL_TOTAL));
      items.push_back(std::move(it));
    }
    uint64_t cost = 0;
    const Bytes coded = encode(items, &cost);
    EXPECT_TRUE(decodes_back(items, coded)) << c.what;
    // Within 0.5 % (and 8 bytes) of the ideal: a coder that wasted part of
    // its interval on narrow steps would miss this by whole per cents.
    EXPECT_LT(coded.size() * 8.0, ideal * 1.005 + 64) << c.what;
    // The statistics count each step's cost by its probability rounded to
    // 12 bits (rare symbols' and confident decisions' costs are coarse
    // there), so they are checked on the symbols alone, within 3 %.
    if (c.binary_per_symbol == 0) {
      EXPECT_NEAR(cost / 256.0, ideal, ideal * 0.03 + 16) << c.what;
    }
    if (coded.size() > 10) {
      Bytes damaged = coded;
      damaged[damaged.size() / 2] ^= 0x20;
      EXPECT_FALSE(decodes_back(items, damaged)) << c.what;  // a changed byte changes what decodes
    }
  }
}

TEST(SymbolCoding, DistributionsStayCodableUnderAnyUpdates) {
  std::mt19937 rng(5);
  SymbolCdf a{}, b{};
  // The fused step (code_symbol: one coder step, both distributions moved)
  // keeps a second pair, whose words must stay those of a and b, and whose
  // coded symbols must decode back.
  SymbolCdf fa{}, fb{}, da{}, db{};
  Bytes coded;
  ArithCoder enc;
  enc.start_encoding(CodedSink{&coded, bytes_sink_write});
  std::vector<std::pair<int, int>> coded_steps;  // (symbol, top)
  for (int k = 0; k < 200000; ++k) {
    const int top = k % 7 == 0 ? static_cast<int>(rng() % 16) : 15;
    // Mostly small symbols, at times a long run of one (the distribution
    // pushed to its ends).
    const int sym =
        (k / 5000) % 3 == 1 ? top : std::min<int>(top, static_cast<int>(rng() % 4 + (rng() % 8 == 0 ? rng() % 16 : 0)));
    SymbolCdf& d = k % 2 ? a : b;
    l3model::update(d, sym, top);
    if (k % 3 == 0) {
      // The fused step against the separate ones, on the second pair.
      SymbolCdf ua = fa, ub = fb;
      l3model::update(ua, sym, top);
      l3model::update(ub, sym, top);
      ASSERT_EQ(l3model::code_symbol<true>(enc, fa, fb, sym, top), sym);
      ASSERT_EQ(0, std::memcmp(&fa, &ua, sizeof fa)) << k;
      ASSERT_EQ(0, std::memcmp(&fb, &ub, sizeof fb)) << k;
      coded_steps.emplace_back(sym, top);
    }
    const SymbolSteps s = SymbolSteps::of(a, b, top);
    for (int i = 0; i <= top; ++i) {
      ASSERT_LT(s.lo(i), s.hi(i)) << "symbol " << i << " of top " << top << " at update " << k;
      ASSERT_EQ(s.find(s.lo(i)), i) << k;
      ASSERT_EQ(s.find(s.hi(i) - 1), i) << k;
    }
    ASSERT_EQ(s.lo(0), 0u);
    ASSERT_EQ(s.hi(top), ArithCoder::SYMBOL_TOTAL);
  }
  ASSERT_TRUE(enc.finish_encoding());
  ArithCoder dec;
  BytesSource src{&coded};
  dec.start_decoding(CodedSource{&src, bytes_source_read});
  for (const auto& [sym, top] : coded_steps) ASSERT_EQ(l3model::code_symbol<false>(dec, da, db, 0, top), sym);
  EXPECT_FALSE(dec.failed());
  EXPECT_EQ(0, std::memcmp(&da, &fa, sizeof da));
}

TEST(SymbolCoding, ADistributionLearnsItsSourceAndTheFoldKeepsTheSplitAbove) {
  // A stationary source: after the young updates the coded cost comes
  // within a few per cent of the source's entropy.
  const double p[16] = {0.5,  0.2,   0.1,   0.06,  0.04,  0.03,  0.02,  0.015,
                        0.01, 0.008, 0.006, 0.004, 0.003, 0.002, 0.001, 0.001};
  std::vector<uint32_t> cum(17, 0);
  double acc = 0, entropy = 0;
  for (int i = 0; i < 16; ++i) {
    acc += p[i];
    cum[i + 1] = static_cast<uint32_t>(acc * ArithCoder::SYMBOL_TOTAL + 0.5);
    entropy -= p[i] * std::log2(p[i]);
  }
  cum[16] = ArithCoder::SYMBOL_TOTAL;
  std::mt19937 rng(3);
  SymbolCdf d{};
  double bits = 0;
  const int n = 50000;
  for (int k = 0; k < n; ++k) {
    const int s = draw(rng, cum);
    const SymbolSteps st = SymbolSteps::of(d, d, 15);
    if (k >= 1000) bits -= std::log2((st.hi(s) - st.lo(s)) / double(ArithCoder::SYMBOL_TOTAL));
    l3model::update(d, s, 15);
  }
  EXPECT_LT(bits / (n - 1000), entropy * 1.03);

  // Coding at a bound (top = 3: "3 or above") moves only the mass up to 3:
  // the split of the symbols above stays as the unbounded steps left it.
  const SymbolSteps before = SymbolSteps::of(d, d, 15);
  for (int k = 0; k < 400; ++k) l3model::update(d, 3, 3);
  const SymbolSteps after = SymbolSteps::of(d, d, 15);
  EXPECT_LT(after.lo(3), before.lo(3) / 2);  // "3 or above" became likely
  for (int i = 4; i < 15; ++i) EXPECT_EQ(after.hi(i) - after.lo(i), before.hi(i) - before.lo(i)) << i;
}

TEST(SymbolCoding, VectorAndPortableFormsComputeTheSameIntegers) {
  // Where SSE2 is there the steps take it; elsewhere the portable form
  // decodes the same archives only if it computes the same integers.
  std::mt19937 rng(9);
  SymbolCdf va{}, vb{}, pa{}, pb{}, fa{}, fb{}, ga{}, gb{};
  Bytes vec_coded, portable_coded;
  ArithCoder vec, portable;
  vec.start_encoding(CodedSink{&vec_coded, bytes_sink_write});
  portable.start_encoding(CodedSink{&portable_coded, bytes_sink_write});
  for (int k = 0; k < 100000; ++k) {
    const int top = k % 5 == 0 ? static_cast<int>(rng() % 16) : 15;
    const int sym = std::min<int>(top, static_cast<int>(rng() % 6 + (rng() % 9 == 0 ? rng() % 16 : 0)));
    l3model::update<false>(k % 2 ? va : vb, sym, top);
    l3model::update<true>(k % 2 ? pa : pb, sym, top);
    ASSERT_EQ(0, std::memcmp(&va, &pa, sizeof va)) << k;
    ASSERT_EQ(0, std::memcmp(&vb, &pb, sizeof vb)) << k;
    const SymbolSteps sv = SymbolSteps::of<false>(va, vb, top), sp = SymbolSteps::of<true>(pa, pb, top);
    ASSERT_EQ(0, std::memcmp(sv.e, sp.e, sizeof sv.e)) << k;
    const uint32_t t = rng() % ArithCoder::SYMBOL_TOTAL;
    ASSERT_EQ(sv.find<false>(t), sp.find<true>(t)) << k;
    l3model::code_symbol<true, false>(vec, fa, fb, sym, top);
    l3model::code_symbol<true, true>(portable, ga, gb, sym, top);
  }
  ASSERT_TRUE(vec.finish_encoding());
  ASSERT_TRUE(portable.finish_encoding());
  EXPECT_TRUE(vec_coded == portable_coded);
  EXPECT_EQ(0, std::memcmp(&fa, &ga, sizeof fa));
  EXPECT_EQ(0, std::memcmp(&fb, &gb, sizeof fb));
}

TEST(SymbolCoding, ACappedRateStaysYoungAndEveryFormAgreesOnIt) {
  // LIMIT (the scale factors' distributions: 30) fixes the rate from that
  // update count on. Every form computes the same integers at that rate:
  // the vector and portable updates and the fused steps both ways.
  constexpr int LIMIT = 30;
  std::mt19937 rng(11);
  SymbolCdf va{}, pa{}, fa{}, fb{}, ga{}, gb{}, da{}, db{};
  SymbolCdf slow{};  // the same updates at the default rate
  Bytes vec_coded, portable_coded;
  ArithCoder vec, portable;
  vec.start_encoding(CodedSink{&vec_coded, bytes_sink_write});
  portable.start_encoding(CodedSink{&portable_coded, bytes_sink_write});
  std::vector<int> syms;
  for (int k = 0; k < 3000; ++k) {
    // 2000 steps of mostly 0..3, then a move to 9 (a source that changed).
    const int sym = k < 2000 ? static_cast<int>(rng() % 4) : 9;
    l3model::update<false, LIMIT>(va, sym, 15);
    l3model::update<true, LIMIT>(pa, sym, 15);
    ASSERT_EQ(0, std::memcmp(&va, &pa, sizeof va)) << k;
    l3model::update(slow, sym, 15);
    ASSERT_EQ((l3model::code_symbol<true, false, LIMIT>(vec, fa, fb, sym, 15)), sym);
    ASSERT_EQ((l3model::code_symbol<true, true, LIMIT>(portable, ga, gb, sym, 15)), sym);
    ASSERT_EQ(0, std::memcmp(&fa, &va, sizeof fa)) << k;  // the fused step moves as update does
    syms.push_back(sym);
    if (k == 2010) {
      // Ten steps after the move the young distribution has gone further toward 9.
      const SymbolSteps young = SymbolSteps::of(va, va, 15), old = SymbolSteps::of(slow, slow, 15);
      EXPECT_GT(young.hi(9) - young.lo(9), 2 * (old.hi(9) - old.lo(9)));
    }
  }
  ASSERT_TRUE(vec.finish_encoding());
  ASSERT_TRUE(portable.finish_encoding());
  EXPECT_TRUE(vec_coded == portable_coded);
  ArithCoder dec;
  BytesSource src{&vec_coded};
  dec.start_decoding(CodedSource{&src, bytes_source_read});
  for (size_t k = 0; k < syms.size(); ++k)
    ASSERT_EQ((l3model::code_symbol<false, false, LIMIT>(dec, da, db, 0, 15)), syms[k]) << k;
  EXPECT_FALSE(dec.failed());
  EXPECT_EQ(0, std::memcmp(&da, &fa, sizeof da));
}

namespace {

// The three forms of the fused step: 0 portable, 1 SSE2 (the default form
// of a build without AVX2), 2 AVX2.
#if defined(L3_AVX2_TARGET)
template <bool ENC, int LIMIT>
[[gnu::target("avx2")]] int avx2_step(ArithCoder& ac, SymbolCdf& a, SymbolCdf& b, int sym, int top) {
  return l3model::code_symbol_avx2<ENC, LIMIT>(ac, a, b, sym, top);
}
#endif
template <bool ENC, int LIMIT>
int step_by_form(int form, ArithCoder& ac, SymbolCdf& a, SymbolCdf& b, int sym, int top) {
#if defined(L3_AVX2_TARGET)
  if (form == 2) return avx2_step<ENC, LIMIT>(ac, a, b, sym, top);
#endif
  return form == 0 ? l3model::code_symbol<ENC, true, LIMIT>(ac, a, b, sym, top)
                   : l3model::code_symbol<ENC, false, LIMIT>(ac, a, b, sym, top);
}

// Step k of a random run on a pool of four distributions: the bound, the
// symbol (at times long runs of the bound or of symbol 0) and the two
// distinct distributions averaged.
struct PoolStep {
  int top, sym, a, b;
};
PoolStep next_pool_step(std::mt19937& rng, int k) {
  PoolStep s;
  s.top = k % 4 == 0 ? static_cast<int>(rng() % 16) : 15;
  const int run = (k / 700) % 4;  // 1: long runs of the bound, 2: of symbol 0
  s.sym = run == 1   ? s.top
          : run == 2 ? 0
                     : std::min<int>(s.top, static_cast<int>(rng() % 5 + (rng() % 7 == 0 ? rng() % 16 : 0)));
  s.a = static_cast<int>(rng() % 4);
  s.b = (s.a + 1 + static_cast<int>(rng() % 3)) % 4;
  return s;
}

// One random run of fused steps on a pool of four distributions (each far
// past the saturating update count), mixed with binary decisions at the
// ends of the probability range (narrow intervals, the widening before a
// symbol), coded by `form`; the distributions after every step in `words`.
struct FormRun {
  Bytes coded;
  std::vector<SymbolCdf> words;
};
template <int LIMIT>
FormRun run_form(int form, uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  SymbolCdf pool[4] = {};
  FormRun r;
  ArithCoder ac;
  ac.start_encoding(CodedSink{&r.coded, bytes_sink_write});
  for (int k = 0; k < steps; ++k) {
    const PoolStep s = next_pool_step(rng, k);
    EXPECT_EQ((step_by_form<true, LIMIT>(form, ac, pool[s.a], pool[s.b], s.sym, s.top)), s.sym);
    r.words.push_back(pool[s.a]);
    r.words.push_back(pool[s.b]);
    if (k % 3 == 0) ac.encode(static_cast<int>(rng() % 64 != 0), 65535 - 32);
  }
  EXPECT_TRUE(ac.finish_encoding());
  return r;
}

// Decodes run_form's data with `form`; true when every symbol and every
// distribution comes out as the encoder had them.
template <int LIMIT>
bool decodes_as_run(int form, uint32_t seed, int steps, const FormRun& enc) {
  std::mt19937 rng(seed);
  SymbolCdf pool[4] = {};
  ArithCoder ac;
  BytesSource src{&enc.coded};
  ac.start_decoding(CodedSource{&src, bytes_source_read});
  for (int k = 0; k < steps; ++k) {
    const PoolStep s = next_pool_step(rng, k);
    if ((step_by_form<false, LIMIT>(form, ac, pool[s.a], pool[s.b], 0, s.top)) != s.sym) return false;
    if (std::memcmp(&pool[s.a], &enc.words[2 * k], sizeof(SymbolCdf)) != 0 ||
        std::memcmp(&pool[s.b], &enc.words[2 * k + 1], sizeof(SymbolCdf)) != 0)
      return false;
    if (k % 3 == 0 && ac.decode(65535 - 32) != static_cast<int>(rng() % 64 != 0)) return false;
  }
  return !ac.failed() && !ac.read_past_end() && ac.unread() == 0;
}

template <int LIMIT>
void check_forms_agree(uint32_t seed) {
  const int steps = 20000;
  const int forms = l3model::use_avx2() ? 3 : 2;
  const FormRun portable = run_form<LIMIT>(0, seed, steps);
  for (int form = 1; form < forms; ++form) {
    const FormRun r = run_form<LIMIT>(form, seed, steps);
    ASSERT_EQ(r.words.size(), portable.words.size());
    for (size_t i = 0; i < r.words.size(); ++i)
      ASSERT_EQ(0, std::memcmp(&r.words[i], &portable.words[i], sizeof(SymbolCdf)))
          << "form " << form << " limit " << LIMIT << ", distribution " << i % 2 << " after step " << i / 2;
    EXPECT_TRUE(r.coded == portable.coded) << "form " << form << " limit " << LIMIT;
  }
  // Each form decodes what the portable one wrote (the same bytes as its own).
  for (int form = 0; form < forms; ++form)
    EXPECT_TRUE(decodes_as_run<LIMIT>(form, seed, steps, portable)) << "form " << form << " limit " << LIMIT;
}

// Runs the fast model's coders with the AVX2 block coder allowed or not,
// and allows it again at the end.
struct Avx2Allowed {
  explicit Avx2Allowed(bool on) { l3model::avx2_allowed = on; }
  ~Avx2Allowed() { l3model::avx2_allowed = true; }
};

}  // namespace

TEST(SymbolCoding, EveryFormOfTheFusedStepComputesTheSameIntegersAndBytes) {
  // Where the processor has AVX2 the fast model's class steps take that
  // form; the archives decode elsewhere only if all three forms agree on
  // every distribution word and coded byte, both ways, at either rate limit.
  if (!l3model::use_avx2()) std::printf("(this processor has no AVX2: SSE2 and portable forms only)\n");
  check_forms_agree<l3model::symbol_cdf_detail::RATE_LIMIT>(21);
  check_forms_agree<30>(22);
}

TEST(SymbolCoding, TheAvx2BlockCoderWritesAndReadsTheFastModelsBytes) {
  if (!l3model::use_avx2()) GTEST_SKIP() << "this processor has no AVX2";
  std::vector<std::pair<std::string, Bytes>> inputs;
  if (have_lame()) {
    // Rich spectra: big values, escapes (320k), joint stereo.
    inputs.emplace_back("lame -b 320", lame_encode(make_wav(44100, 2, 3.0, 7), "-b 320"));
    inputs.emplace_back("lame -m j -V 2", lame_encode(make_wav(44100, 2, 3.0, 8), "-m j -V 2"));
  }
  const std::vector<std::string> streams = conformance_streams();
  for (size_t i = 0; i < streams.size() && i < 6; ++i) inputs.emplace_back(streams[i], read_file(streams[i]));
  inputs.emplace_back("generated", generate_stream(31, GeneratorOptions{.frames = 40}).bytes);
  for (const auto& [what, audio] : inputs) {
    Bytes frames, lits;
    ASSERT_EQ(encode_memory(audio, frames, lits), 0) << what;
    Bytes with_avx2, without;
    {
      Avx2Allowed on(true);
      ASSERT_TRUE(pack_frames(frames, with_avx2, 65536, nullptr, nullptr, l3model::FAST_MODEL_VERSION)) << what;
    }
    {
      Avx2Allowed off(false);
      ASSERT_TRUE(pack_frames(frames, without, 65536, nullptr, nullptr, l3model::FAST_MODEL_VERSION)) << what;
    }
    EXPECT_TRUE(with_avx2 == without) << what;
    // Crossed: each decoder reads the other one's archive.
    Bytes out_avx2, out_sse2;
    {
      Avx2Allowed on(true);
      EXPECT_EQ(unpack_frames(without, out_avx2, 65536, SIZE_MAX, l3model::FAST_MODEL_VERSION), 0) << what;
    }
    {
      Avx2Allowed off(false);
      EXPECT_EQ(unpack_frames(with_avx2, out_sse2, 65536, SIZE_MAX, l3model::FAST_MODEL_VERSION), 0) << what;
    }
    EXPECT_TRUE(zero_gaps(out_avx2) == zero_gaps(frames)) << what;
    EXPECT_TRUE(zero_gaps(out_sse2) == zero_gaps(frames)) << what;
  }
}

TEST(SymbolCoding, RawBitGroupsRoundTripAtTheirCostBesideOtherSteps) {
  // code_raw_bits_as: k even bits in one step, mixed with multi-symbol steps
  // and binary decisions near the ends of the range (narrow intervals, the
  // widening before a group). Every group decodes back (all-zero and
  // all-one groups included: the first and the last part), the data end
  // where the encoder's did, and the size stays within 0.5 % of the ideal.
  struct Case {
    const char* what;
    int k_min, k_max;
    uint32_t extreme_p;  // binary decisions' p16 (0: none)
  };
  const Case cases[] = {
      {"1 bit, confident binaries", 1, 1, 65500},
      {"1..8 bits, confident binaries", 1, 8, 40},
      {"8 bits only", 8, 8, 0},
      {"3..5 bits, even binaries", 3, 5, 32768},
  };
  for (const Case& c : cases) {
    struct Step {
      int kind;  // 0 raw bits, 1 symbol, 2 binary
      uint32_t value;
      int k;
      std::vector<uint32_t> cum;
    };
    std::mt19937 rng(17);
    std::vector<Step> steps;
    double ideal = 0;
    for (int n = 0; n < 20000; ++n) {
      const int k = c.k_min + static_cast<int>(rng() % (c.k_max - c.k_min + 1));
      const uint32_t all = (1u << k) - 1;
      const uint32_t v = n % 5 == 0 ? 0 : n % 5 == 1 ? all : rng() & all;
      steps.push_back({0, v, k, {}});
      ideal += k;
      if (c.extreme_p) {
        const int bit = static_cast<int>(rng() % 65536 < c.extreme_p);
        steps.push_back({2, static_cast<uint32_t>(bit), 0, {}});
        ideal -= std::log2((bit ? c.extreme_p : 65536 - c.extreme_p) / 65536.0);
      }
      if (n % 3 == 0) {
        Step s{1, 0, 0, random_cum(rng, 16, true)};
        s.value = static_cast<uint32_t>(draw(rng, s.cum));
        ideal -= std::log2((s.cum[s.value + 1] - s.cum[s.value]) / double(ArithCoder::SYMBOL_TOTAL));
        steps.push_back(std::move(s));
      }
    }
    Bytes coded;
    uint64_t cost = 0;
    {
      ArithCoder ac;
      ac.start_encoding(CodedSink{&coded, bytes_sink_write});
      ac.cost = &cost;
      for (const Step& s : steps) {
        if (s.kind == 0) {
          ASSERT_EQ(ac.code_raw_bits_as<true>(s.value, s.k), s.value) << c.what;
        } else if (s.kind == 1) {
          ac.begin_symbol<true>();
          ac.end_symbol<true>(s.cum[s.value], s.cum[s.value + 1]);
        } else {
          ac.encode(static_cast<int>(s.value), c.extreme_p);
        }
      }
      ASSERT_TRUE(ac.finish_encoding());
    }
    const auto decodes = [&](const Bytes& data) {
      ArithCoder ac;
      BytesSource r{&data};
      ac.start_decoding(CodedSource{&r, bytes_source_read});
      for (const Step& s : steps) {
        uint32_t v;
        if (s.kind == 0) {
          v = ac.code_raw_bits_as<false>(0, s.k);
        } else if (s.kind == 1) {
          const uint32_t t = ac.begin_symbol<false>();
          v = 0;
          while (s.cum[v + 1] <= t) ++v;
          ac.end_symbol<false>(s.cum[v], s.cum[v + 1]);
        } else {
          v = static_cast<uint32_t>(ac.decode(c.extreme_p));
        }
        if (v != s.value) return false;
      }
      return !ac.failed() && !ac.read_past_end() && ac.unread() == 0;
    };
    EXPECT_TRUE(decodes(coded)) << c.what;
    EXPECT_LT(coded.size() * 8.0, ideal * 1.005 + 64) << c.what;
    // The statistics count k bits a group (and the rest as before): within
    // 1 % of the ideal.
    EXPECT_NEAR(cost / 256.0, ideal, ideal * 0.01) << c.what;
    Bytes damaged = coded;
    damaged[damaged.size() / 2] ^= 0x08;
    EXPECT_FALSE(decodes(damaged)) << c.what;
  }
}

TEST(SymbolCoding, RawBitGroupsBelowThreeBitsAreTheEvenStepsBytes) {
  // One or two bits go as code_even_as steps (cheaper to decode than the
  // one-step division): the same bytes; three bits are one step, not them.
  for (int k = 1; k <= 3; ++k) {
    std::mt19937 rng(23);
    Bytes grouped, even;
    ArithCoder g, e;
    g.start_encoding(CodedSink{&grouped, bytes_sink_write});
    e.start_encoding(CodedSink{&even, bytes_sink_write});
    for (int n = 0; n < 5000; ++n) {
      const uint32_t v = rng() & ((1u << k) - 1);
      g.code_raw_bits_as<true>(v, k);
      for (int b = k - 1; b >= 0; --b) e.code_even_as<true>((v >> b) & 1);
      g.encode(1, 60000);
      e.encode(1, 60000);
    }
    ASSERT_TRUE(g.finish_encoding());
    ASSERT_TRUE(e.finish_encoding());
    EXPECT_EQ(grouped == even, k < ArithCoder::RAW_BITS_ONE_STEP) << k << " bits";
  }
}

TEST(SymbolCoding, StepsThatShiftOutSeveralBytesCrossTheBuffersEdges) {
  // The multi-symbol and raw-bit steps move up to 3 bytes at once through
  // the coder's 64 KiB buffer: a stream of several buffers, read back whole
  // and in reads of 1, 3 and 7 bytes (the byte-wise path at every refill),
  // decodes to the same values and ends clean.
  std::mt19937 rng(29);
  struct Step {
    bool raw;
    uint32_t value;
  };
  std::vector<Step> steps;
  const std::vector<uint32_t> cum = random_cum(rng, 16, false);
  for (int n = 0; n < 240000; ++n) {
    steps.push_back({true, static_cast<uint32_t>(rng() & 255u)});
    steps.push_back({false, static_cast<uint32_t>(draw(rng, cum))});
  }
  Bytes coded;
  ArithCoder enc;
  enc.start_encoding(CodedSink{&coded, bytes_sink_write});
  for (const Step& s : steps) {
    if (s.raw) {
      enc.code_raw_bits_as<true>(s.value, 8);
    } else {
      enc.begin_symbol<true>();
      enc.end_symbol<true>(cum[s.value], cum[s.value + 1]);
    }
  }
  ASSERT_TRUE(enc.finish_encoding());
  ASSERT_GT(coded.size(), 3 * ArithCoder::BUFFER_BYTES);
  EXPECT_EQ(enc.bytes_out(), coded.size());
  for (const size_t piece : {size_t{65536}, size_t{1}, size_t{3}, size_t{7}}) {
    ArithCoder dec;
    BytesSource src{&coded, 0, piece};
    dec.start_decoding(CodedSource{&src, bytes_source_read});
    size_t wrong = 0;
    for (const Step& s : steps) {
      uint32_t v;
      if (s.raw) {
        v = dec.code_raw_bits_as<false>(0, 8);
      } else {
        const uint32_t t = dec.begin_symbol<false>();
        v = 0;
        while (cum[v + 1] <= t) ++v;
        dec.end_symbol<false>(cum[v], cum[v + 1]);
      }
      wrong += v != s.value;
    }
    EXPECT_EQ(wrong, 0u) << "reads of " << piece;
    EXPECT_FALSE(dec.failed()) << piece;
    EXPECT_FALSE(dec.read_past_end()) << piece;
    EXPECT_EQ(dec.unread(), 0u) << piece;
  }
}
