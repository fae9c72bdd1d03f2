// SPDX-License-Identifier: BSD-3-Clause
// spectrum_bench.cpp - throughput of decode_spectrum and encode_spectrum on
// granules packed back to back as in a frame's main data:
//  - real: the granules of an MP3 file (L3_BENCH_MP3, default
//    build/bench/cbr128.mp3 as made by bench/run.sh), as frame analysis
//    parsed them, with their own tables and sample rates;
//  - loud:0 / loud:1: generated granules shaped like encoder output
//    (magnitudes that fall off with frequency, each region coded with its
//    cheapest table, a sparse count1 part), quiet and escape-heavy.
//
// Reported: items = spectral values (576 per granule), bytes = coded bits / 8.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_buffers.h"
#include "bitstream/spectrum_decode.h"
#include "bitstream/spectrum_encode.h"
#include "format/frame_header.h"
#include "format/spectrum_regions.h"
#include "format/spectrum_tables.h"
#include "devkit/memory_runs.h"
#include "support/test_support.h"

namespace {

constexpr int GRANULES = 48;
// The coded granules of a workload must fit the 32 KiB bit buffers.
constexpr int64_t BIT_BUDGET = (WINDOW_BYTES - 64) * 8;

struct Granule {
  GranuleInfo gi;
  SpectrumBlock values;
  int32_t start, end;
  uint32_t header;
};

struct Workload {
  std::vector<Granule> granules;
  int64_t coded_bits = 0;
  int32_t top = 0;
};

int pair_bits(int t, int x, int y) {
  const int ax = std::abs(x), ay = std::abs(y);
  const int linbits = pair_table_dims[t][2];
  return pair_code_length[t][std::min(ax, 15) * pair_table_dims[t][1] + std::min(ay, 15)] +
         (ax >= 15 ? linbits : 0) + (ay >= 15 ? linbits : 0) + (ax != 0) + (ay != 0);
}

// The table an encoder would pick: fewest bits among those that can code
// the region's largest magnitude.
int cheapest_table(const SpectrumBlock& v, int from, int to) {
  int top = 0;
  for (int i = from; i < to; ++i) top = std::max(top, std::abs(int{v.v[i]}));
  if (from >= to || top == 0) return 0;
  int best = 0;
  long best_bits = -1;
  for (int t = 1; t < PAIR_TABLE_COUNT; ++t) {
    const int xlen = pair_table_dims[t][0], linbits = pair_table_dims[t][2];
    if (xlen == 0) continue;
    const int limit = linbits ? 15 + (1 << linbits) - 1 : xlen - 1;
    if (top > limit || (linbits == 0 && xlen == 16 && top > 15)) continue;
    long bits = 0;
    for (int i = from; i < to; i += 2) bits += pair_bits(t, v.v[i], v.v[i + 1]);
    if (best_bits < 0 || bits < best_bits) best = t, best_bits = bits;
  }
  return best;
}

// Lays the granules out back to back, the first one highest; each
// granule's `end` holds its length in bits on entry.
void place_back_to_back(Workload& w) {
  w.top = static_cast<int32_t>(w.coded_bits) + 64;
  int32_t pos = w.top;
  for (Granule& gr : w.granules) {
    gr.start = pos;
    pos -= gr.end;
    gr.end = pos;
  }
}

// loud = 0: a 128 kbit/s-like spectrum; loud = 1: large values with many
// escapes (linbits tables) and fewer zeros.
Workload make_workload(int loud) {
  const uint32_t header = 0xFFFB9000u;  // MPEG-1 Layer III, 44.1 kHz
  std::mt19937_64 rng(loud ? 99 : 7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Workload w;
  for (int g = 0; g < GRANULES; ++g) {
    Granule gr{};
    const int n = 2 * std::uniform_int_distribution<int>(loud ? 200 : 100, loud ? 288 : 230)(rng);
    for (int i = 0; i < n; ++i) {
      const double scale = (loud ? 40.0 : 4.0) * std::exp(-3.0 * i / n) + 0.3;
      const int m = static_cast<int>(-scale * std::log(1.0 - unit(rng)));  // exponential magnitudes
      gr.values.v[i] = static_cast<int16_t>(unit(rng) < 0.5 ? -std::min(m, 8000) : std::min(m, 8000));
    }
    const int quads = std::min(40, (576 - n) / 4);
    for (int i = n; i < n + 4 * quads; ++i)
      gr.values.v[i] = static_cast<int16_t>(unit(rng) < 0.25 ? (unit(rng) < 0.5 ? -1 : 1) : 0);
    gr.gi.big_values = n / 2;
    gr.gi.region0_count = 7;
    gr.gi.region1_count = 7;
    const SpectrumRegions rg = region_bounds(gr.gi, header);
    for (int r = 0; r < 3; ++r) gr.gi.table_select[r] = cheapest_table(gr.values, rg.start[r], rg.end[r]);
    int count1_bits[2] = {0, 0};
    for (int i = n; i < n + 4 * quads; i += 4) {
      const int index = (gr.values.v[i] & 3) << 6 | (gr.values.v[i + 1] & 3) << 4 |
                        (gr.values.v[i + 2] & 3) << 2 | (gr.values.v[i + 3] & 3);
      for (int s = 0; s < 2; ++s) count1_bits[s] += count1_code_table[s][index] >> 10;
    }
    gr.gi.count1table_select = count1_bits[1] < count1_bits[0];
    int bits = count1_bits[gr.gi.count1table_select];
    for (int r = 0; r < 3; ++r)
      if (gr.gi.table_select[r] != 0)
        for (int i = rg.start[r]; i < rg.end[r]; i += 2) bits += pair_bits(gr.gi.table_select[r], gr.values.v[i], gr.values.v[i + 1]);
    gr.start = 0;
    gr.end = bits;  // positions are fixed below, once the total is known
    gr.header = header;
    w.coded_bits += bits;
    w.granules.push_back(gr);
  }
  place_back_to_back(w);
  return w;
}

// The coded length of a granule's Huffman part: its pairs, then its count1
// quadruples up to the last nonzero one (the decoder stops where the bits
// end, so trailing zero quadruples need not be coded).
int huffman_bits(const Granule& gr) {
  const SpectrumRegions rg = region_bounds(gr.gi, gr.header);
  int bits = 0;
  for (int r = 0; r < 3; ++r) {
    const int t = gr.gi.table_select[r];
    if (pair_table_dims[t][0] == 0) continue;
    for (int i = rg.start[r]; i < rg.end[r]; i += 2) bits += pair_bits(t, gr.values.v[i], gr.values.v[i + 1]);
  }
  int last = rg.count1_start;
  for (int i = rg.count1_start; i + 3 < 576; i += 4)
    if (gr.values.v[i] | gr.values.v[i + 1] | gr.values.v[i + 2] | gr.values.v[i + 3]) last = i + 4;
  for (int i = rg.count1_start; i < last; i += 4) {
    const int index = (gr.values.v[i] & 3) << 6 | (gr.values.v[i + 1] & 3) << 4 |
                      (gr.values.v[i + 2] & 3) << 2 | (gr.values.v[i + 3] & 3);
    bits += count1_code_table[gr.gi.count1table_select][index] >> 10;
  }
  return bits;
}

// The granules of a real file, as frame analysis parsed them.
Workload make_real_workload(const std::string& path) {
  Workload w;
  Bytes frames, literals;
  if (encode_memory(read_file(path), frames, literals) != L3_DONE) return w;
  for (const RecordPlace& place : record_places(frames)) {
    FrameRecord r;
    std::memcpy(record_body(r), &frames[place.body], FRAME_BODY_BYTES);
    if (r.raw_main_data) continue;
    const int ngr = header_is_mpeg1(r.header) ? 2 : 1, nch = header_channels(r.header);
    for (int g = 0; g < ngr; ++g)
      for (int c = 0; c < nch; ++c) {
        if (r.granule[g][c].part2_3_length == 0) continue;
        Granule gr{};
        gr.gi = r.granule[g][c];
        gr.values = r.spectrum[g][c];
        gr.header = r.header;
        gr.end = huffman_bits(gr);
        if (w.coded_bits + gr.end > BIT_BUDGET) break;
        w.coded_bits += gr.end;
        w.granules.push_back(gr);
      }
  }
  place_back_to_back(w);
  return w;
}

void clear_out(CodecState& s, const Workload& w) {
  std::memset(s.out_bit_buffer - 8, 0, static_cast<size_t>(w.top / 8 + 16));
}

void encode_all(CodecState& s, const Workload& w) {
  clear_out(s, w);
  s.out_bitpos = w.top;
  for (const Granule& gr : w.granules) encode_spectrum(s, gr.values, gr.gi, gr.header, gr.end);
}

void run_decode(benchmark::State& state, const Workload& w) {
  if (w.granules.empty()) {
    state.SkipWithError("no granules");
    return;
  }
  TestState codec_state;
  CodecState& s = *codec_state;
  encode_all(s, w);
  std::memcpy(s.in_window_area, s.out_bit_area, sizeof s.in_window_area);
  s.in_window_ptr = s.in_window;
  SpectrumBlock out;
  int undecodable = 0;
  for (auto _ : state) {
    s.in_bitpos = w.top;
    for (const Granule& gr : w.granules) undecodable |= decode_spectrum(s, out, gr.gi, gr.header, gr.end);
    benchmark::DoNotOptimize(out);
  }
  if (undecodable) state.SkipWithError("workload does not decode");
  for (const Granule& gr : w.granules) {  // check the last pass end to end
    s.in_bitpos = gr.start;
    decode_spectrum(s, out, gr.gi, gr.header, gr.end);
    if (std::memcmp(&out, &gr.values, sizeof out) != 0) state.SkipWithError("decoded values differ");
  }
  const int64_t n = static_cast<int64_t>(w.granules.size());
  state.SetItemsProcessed(state.iterations() * n * 576);
  state.SetBytesProcessed(state.iterations() * w.coded_bits / 8);
  state.counters["bits/granule"] = static_cast<double>(w.coded_bits) / static_cast<double>(n);
}

void run_encode(benchmark::State& state, const Workload& w) {
  if (w.granules.empty()) {
    state.SkipWithError("no granules");
    return;
  }
  TestState codec_state;
  CodecState& s = *codec_state;
  for (auto _ : state) {
    encode_all(s, w);  // includes clearing the buffer region, as frame rebuilding does
    benchmark::ClobberMemory();
  }
  const int64_t n = static_cast<int64_t>(w.granules.size());
  state.SetItemsProcessed(state.iterations() * n * 576);
  state.SetBytesProcessed(state.iterations() * w.coded_bits / 8);
  state.counters["bits/granule"] = static_cast<double>(w.coded_bits) / static_cast<double>(n);
}

void BM_DecodeSpectrum(benchmark::State& state) { run_decode(state, make_workload(static_cast<int>(state.range(0)))); }
void BM_EncodeSpectrum(benchmark::State& state) { run_encode(state, make_workload(static_cast<int>(state.range(0)))); }

std::string real_file() {
  const char* env = std::getenv("L3_BENCH_MP3");
  return env ? env : "build/bench/cbr128.mp3";
}

void BM_DecodeSpectrumReal(benchmark::State& state) { run_decode(state, make_real_workload(real_file())); }
void BM_EncodeSpectrumReal(benchmark::State& state) { run_encode(state, make_real_workload(real_file())); }

BENCHMARK(BM_DecodeSpectrumReal);
BENCHMARK(BM_EncodeSpectrumReal);
BENCHMARK(BM_DecodeSpectrum)->Arg(0)->Arg(1)->ArgName("loud");
BENCHMARK(BM_EncodeSpectrum)->Arg(0)->Arg(1)->ArgName("loud");

}  // namespace

BENCHMARK_MAIN();
