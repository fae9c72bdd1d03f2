// SPDX-License-Identifier: BSD-3-Clause
// junk_mixture_property_test.cpp - a property of the whole program, checked
// on generated inputs: whatever mixture of other bytes and MP3 frames it is
// given, every archive l3pack writes (with and without verification, on one
// thread and on four, from a file and from a pipe) decodes to its input,
// and --rm removes an input only when its archive was written.
//
// Each case is drawn from its seed: runs of pseudo-random bytes (mostly
// without 0xFF, so that no frame can start in them; some plain random, where
// a header may appear by chance) from a few bytes to past the gap cap,
// between runs of real frames from one to thousands, up to tens of MB in
// all. L3_MIXTURE_CASES and L3_MIXTURE_SEED run more cases, or others, than
// the few CI runs (each failure names its seed and options).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "pack/archive/archive_format.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;
namespace fs = std::filesystem;

namespace {

struct FrameSources {
  std::vector<std::vector<Bytes>> kinds;  // each: the frames of one kind, in order
};

// Frames that code to little (22.05 kHz mono at 32 kbit/s), ordinary ones
// (128 kbit/s), and frames whose main data all travel as leftover bits.
const FrameSources& frame_sources() {
  static const FrameSources s = [] {
    FrameSources f;
    for (const Bytes& mp3 : {lame_encode(make_wav(22050, 1, 20.0, 5), "--quiet -b 32"), small_mp3("--quiet -b 128", 8.0)})
      if (auto v = mp3_frames(mp3); !v.empty()) f.kinds.push_back(std::move(v));
    const Bytes empty = empty_granule_frames(400, 77);
    std::vector<Bytes> v;
    for (size_t p = 0; p < empty.size(); p += 1044) v.emplace_back(empty.begin() + static_cast<long>(p), empty.begin() + static_cast<long>(p + 1044));
    f.kinds.push_back(std::move(v));
    return f;
  }();
  return s;
}

uint64_t pick(std::mt19937_64& rng, uint64_t lo, uint64_t hi) {
  return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

// One input: junk and frame runs in turn, about `target` bytes.
Bytes mixture(std::mt19937_64& rng, size_t target) {
  const FrameSources& src = frame_sources();
  Bytes data;
  data.reserve(target + (20u << 20));
  while (data.size() < target) {
    const unsigned kind = static_cast<unsigned>(pick(rng, 0, 99));
    const uint64_t junk = kind < 55 ? pick(rng, 1, 1536u << 10)
                          : kind < 85 ? pick(rng, 1536u << 10, 6u << 20)
                          : kind < 96 ? pick(rng, 6u << 20, 15u << 20)
                                      : pick(rng, 15u << 20, GAP_CAP + (3u << 20));
    const bool no_sync = pick(rng, 0, 4) != 0;
    const size_t at = data.size();
    data.resize(at + junk);
    for (size_t i = at; i < data.size(); i += 8) {
      const uint64_t r = rng();
      for (size_t k = 0; k < 8 && i + k < data.size(); ++k) {
        const uint8_t b = static_cast<uint8_t>(r >> (8 * k));
        data[i + k] = no_sync && b == 0xFF ? 0xFE : b;
      }
    }
    const std::vector<Bytes>& frames = src.kinds[pick(rng, 0, src.kinds.size() - 1)];
    const unsigned run_kind = static_cast<unsigned>(pick(rng, 0, 99));
    const size_t n = run_kind < 70 ? pick(rng, 1, 12) : run_kind < 95 ? pick(rng, 12, 400) : pick(rng, 400, 3000);
    size_t f = pick(rng, 0, frames.size() - 1);
    for (size_t i = 0; i < n; ++i, f = (f + 1) % frames.size())
      data.insert(data.end(), frames[f].begin(), frames[f].end());
  }
  return data;
}

uint64_t env_or(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

}  // namespace

TEST(JunkMixtures, EveryArchiveWrittenDecodesToItsInput) {
  if (frame_sources().kinds.size() < 3) GTEST_SKIP() << "lame is missing";
  const uint64_t cases = env_or("L3_MIXTURE_CASES", 6);
  const uint64_t first_seed = env_or("L3_MIXTURE_SEED", 1);
  const std::string dir = scratch_dir() + "/mixtures";
  fs::create_directories(dir);
  for (uint64_t seed = first_seed; seed < first_seed + cases; ++seed) {
    std::mt19937_64 rng(seed);
    // Sizes from a few MB to tens of MB; options by the seed's low bits, so
    // that six seeds in a row meet each of them three times.
    const size_t target = static_cast<size_t>(pick(rng, 2u << 20, 44u << 20));
    const bool verify = seed & 1;
    const bool four = seed & 2;
    const bool pipe = seed % 3 == 0;
    const std::string opts = std::string(verify ? "" : "--no-verify ") + (four ? "-T 4" : "-T 1") +
                             (seed % 5 == 0 ? " --mode=model" : "");
    const Bytes data = mixture(rng, target);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + std::to_string(data.size()) + " bytes, " + opts +
                 (pipe ? ", through a pipe" : ", a file with --rm"));
    const std::string in = dir + "/in.bin", archive = dir + "/in.bin.l3p";
    fs::remove(archive);
    write_file(in, data);
    const CliRun c = pipe ? run_sh(dir, "'" L3PACK_BINARY "' -c " + opts + " <in.bin >in.bin.l3p")
                          : run_l3pack(dir, "--rm " + opts + " in.bin");
    ASSERT_EQ(c.code, 0) << c.err;
    if (!pipe) {
      EXPECT_FALSE(fs::exists(in)) << "--rm kept the input of an archive it wrote";
    }
    const CliRun t = run_l3pack(dir, (four ? "-t -T 4 " : "-t ") + std::string("in.bin.l3p"));
    EXPECT_EQ(t.code, 0) << t.err;
    const CliRun d = run_sh(dir, "'" L3PACK_BINARY "' -dc in.bin.l3p >out.bin");
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_TRUE(read_file(dir + "/out.bin") == data) << "the archive decodes to other bytes";
    fs::remove(dir + "/out.bin");
    fs::remove(in);
    fs::remove(archive);
    if (HasFailure()) break;
  }
}
