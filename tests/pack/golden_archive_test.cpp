// golden_archive_test.cpp - archives written by released code still decode,
// and today's code writes the same bytes: the l3pack archives and the
// l3split streams of a fixed set of inputs (tests/data/golden).
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace {

// Runs the built binaries through the shell and compares the files they write with stored ones
// byte for byte, or by 128-bit XXH3 digest for the split streams. Most tests loop over
// golden_list(), which is read afresh from the digest list; the parts test uses one fixed input
// instead. An empty list would let those loops pass without checking anything, which is why one
// test demands an exact count.
const std::string kGolden = L3_GOLDEN_DIR;

struct GoldenStreams {
  std::string input, frames_digest, literals_digest;
};

std::vector<GoldenStreams> golden_list() {
  std::vector<GoldenStreams> v;
  std::ifstream f(kGolden + "/l3split_streams.xxh128");
  // Reading stops at the first record lacking one of its three whitespace-separated fields, so an
  // absent file gives an empty list and a name cannot contain spaces.
  for (GoldenStreams g; f >> g.input >> g.frames_digest >> g.literals_digest;) v.push_back(g);
  return v;
}

std::string digest(const Bytes& b) {
  const XXH128_hash_t h = XXH3_128bits(b.data(), b.size());
  // 32 hex digits and the terminating null. Zero padding keeps the width fixed, high half first,
  // so the text can be compared directly with the list: a half equal to 0x1f prints as
  // 00000000000001f.
  char s[33];
  std::snprintf(s, sizeof s, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return s;
}

// Runs a tool on files in a scratch folder; returns its exit status.
int run(const std::string& cmd) { return run_command(cmd + " 2>/dev/null"); }

}  // namespace

TEST(GoldenFiles, ListIsComplete) {
  // Every input of the list has its archive beside it, and the list is not empty.
  const auto list = golden_list();
  ASSERT_EQ(list.size(), 5u);
  for (const GoldenStreams& g : list) EXPECT_FALSE(read_file(kGolden + "/" + g.input + ".l3p").empty()) << g.input;
}

TEST(GoldenFiles, StoredArchivesDecompressToTheirInputs) {
  const std::string dir = scratch_dir();
  for (const GoldenStreams& g : golden_list()) {
    SCOPED_TRACE(g.input);
    const std::string out = dir + "/" + g.input + ".out";
    // A failed run ends the test here, so its partial output is never compared.
    ASSERT_EQ(run("'" L3PACK_BINARY "' -dc '" + kGolden + "/" + g.input + ".l3p' >'" + out + "'"), 0);
    EXPECT_EQ(read_file(out), read_file(kGolden + "/" + g.input));
  }
}

TEST(GoldenFiles, CompressingWritesTheStoredArchives) {
  const std::string dir = scratch_dir();
  for (const GoldenStreams& g : golden_list()) {
    SCOPED_TRACE(g.input);
    // Switching verification off must not change a single byte of the archive.
    for (const char* opts : {"-c", "-c --no-verify"}) {
      const std::string out = dir + "/" + g.input + ".l3p";
      ASSERT_EQ(run("'" L3PACK_BINARY "' " + std::string(opts) + " <'" + kGolden + "/" + g.input + "' >'" + out + "'"), 0);
      EXPECT_EQ(read_file(out), read_file(kGolden + "/" + g.input + ".l3p")) << opts;
    }
  }
}

TEST(GoldenFiles, L3splitWritesTheStoredStreams) {
  const std::string dir = scratch_dir();
  for (const GoldenStreams& g : golden_list()) {
    SCOPED_TRACE(g.input);
    const std::string fr = dir + "/g.frames", li = dir + "/g.lits", back = dir + "/g.back";
    ASSERT_EQ(run("'" L3_BINARY "' e '" + kGolden + "/" + g.input + "' '" + fr + "' '" + li + "'"), 0);
    EXPECT_EQ(digest(read_file(fr)), g.frames_digest);
    EXPECT_EQ(digest(read_file(li)), g.literals_digest);
    // Decoding takes the two streams just written, so this also proves the round trip for today's
    // code.
    ASSERT_EQ(run("'" L3_BINARY "' d '" + fr + "' '" + li + "' '" + back + "'"), 0);
    EXPECT_EQ(read_file(back), read_file(kGolden + "/" + g.input));
  }
}

TEST(GoldenFiles, ArchiveOfPartsDecodesAndIsWrittenAgain) {
  // Format version 2, written by -T2 with 8 KiB parts: five parts.
  const std::string dir = scratch_dir();
  const std::string input = kGolden + "/cbr128_joint.mp3", archive = input + ".parts.l3p";
  // at() throws on a file too short to have this byte, where plain indexing would read past the
  // end.
  ASSERT_EQ(read_file(archive).at(4), 2);
  for (const char* threads : {"-T1", "-T2"}) {
    SCOPED_TRACE(threads);
    const std::string out = dir + "/back";
    ASSERT_EQ(run("'" L3PACK_BINARY "' -dc " + std::string(threads) + " '" + archive + "' >'" + out + "'"), 0);
    EXPECT_EQ(read_file(out), read_file(input));
  }
  // Both runs must give the same bytes although thread count and verification differ; the section
  // size has to match the stored archive's.
  for (const char* opts : {"-c -T2", "-c -T3 --no-verify"}) {
    SCOPED_TRACE(opts);
    const std::string out = dir + "/again.l3p";
    ASSERT_EQ(run("'" L3PACK_BINARY "' --section-size=8K " + std::string(opts) + " <'" + input + "' >'" + out + "'"),
              0);
    EXPECT_EQ(read_file(out), read_file(archive));
  }
}
