// SPDX-License-Identifier: BSD-3-Clause
// l3pack_cli_test.cpp - the l3pack program as users run it: output names,
// refusals, standard streams, -t, -l, exit codes, one-line errors, and that
// a failed file never leaves output under its final name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Nothing but the named files (temporaries included) in `dir`.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename();
    if (n != ".stdout" && n != ".stderr") v.push_back(n);
  }
  std::sort(v.begin(), v.end());
  return v;
}

class L3packCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    mp3 = small_mp3();
    if (mp3.empty()) mp3 = random_bytes(50000, 1);
    write_file(dir + "/a.mp3", mp3);
  }
  std::string dir;
  Bytes mp3;
};

}  // namespace

TEST_F(L3packCli, CompressKeepsInputAndDecompressRestores) {
  CliRun r = run_l3pack(dir, "a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir + "/a.mp3"), mp3);
  ASSERT_TRUE(fs::exists(dir + "/a.mp3.l3p"));
  fs::rename(dir + "/a.mp3", dir + "/orig.mp3");
  r = run_l3pack(dir, "-d a.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/a.mp3"), mp3);
  EXPECT_TRUE(fs::exists(dir + "/a.mp3.l3p"));
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.mp3", "a.mp3.l3p", "orig.mp3"}));
}

TEST_F(L3packCli, RefusesToOverwriteWithoutForce) {
  write_file(dir + "/a.mp3.l3p", {1, 2, 3});
  CliRun r = run_l3pack(dir, "a.mp3");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(lines(r.err), 1u);
  EXPECT_NE(r.err.find("a.mp3"), std::string::npos);
  EXPECT_NE(r.err.find("exists"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/a.mp3.l3p"), (Bytes{1, 2, 3}));
  r = run_l3pack(dir, "-f a.mp3");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GT(read_file(dir + "/a.mp3.l3p").size(), 3u);
}

TEST_F(L3packCli, StandardStreamsAndOutputName) {
  CliRun r = run_l3pack(dir, "-c a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string archive = r.out;
  EXPECT_FALSE(fs::exists(dir + "/a.mp3.l3p"));
  write_file(dir + "/x.l3p", Bytes(archive.begin(), archive.end()));
  r = run_l3pack(dir, "", dir + "/a.mp3");  // stdin -> stdout
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, archive);
  r = run_l3pack(dir, "-dc", dir + "/x.l3p");  // combined flags, stdin
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  r = run_l3pack(dir, "-d - -c", dir + "/x.l3p");
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  r = run_l3pack(dir, "-d -o back.bin x.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/back.bin"), mp3);
  r = run_l3pack(dir, "-o one.l3p -T2 --no-verify a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/one.l3p"), Bytes(archive.begin(), archive.end()));
}

TEST_F(L3packCli, RefusalsAndUsageErrors) {
  struct Case {
    const char* args;
    int code;
    const char* says;
  };
  write_file(dir + "/plain.bin", {1, 2, 3});
  const Case cases[] = {
      {"-d plain.bin", 2, "suffix"},
      {"-o a.mp3 a.mp3", 2, "same file"},
      {"-f -o a.mp3 a.mp3", 2, "same file"},
      {"missing.mp3", 2, "missing.mp3"},
      {"-x a.mp3", 1, "unknown option"},
      {"-T257 a.mp3", 1, "bad thread count: 257 (0 to 256)"},
      {"-T 9999 a.mp3", 1, "bad thread count"},
      {"-T -1 a.mp3", 1, "bad thread count"},
      {"-o out a.mp3 plain.bin", 1, "-o"},
      {"-r -o out a.mp3", 1, "excludes -c and -r"},
      {"-d", 3, "not an l3pack archive"},  // stdin is /dev/null: empty
  };
  for (const Case& c : cases) {
    CliRun r = run_l3pack(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(read_file(dir + "/a.mp3"), mp3);
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.mp3", "plain.bin"}));
  CliRun r = run_l3pack(dir, "--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("l3pack"), std::string::npos);
}

TEST_F(L3packCli, GoesOnAfterAFailedFileAndReportsIt) {
  write_file(dir + "/b.mp3", random_bytes(30000, 9));
  CliRun r = run_l3pack(dir, "-T2 a.mp3 nothere.mp3 b.mp3");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("l3pack: nothere.mp3: ", 0), 0u) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/a.mp3.l3p"));
  EXPECT_TRUE(fs::exists(dir + "/b.mp3.l3p"));
}

TEST_F(L3packCli, TestAndListOnGoodAndDamagedArchives) {
  ASSERT_EQ(run_l3pack(dir, "--mode=model a.mp3").code, 0);
  Bytes good = read_file(dir + "/a.mp3.l3p");
  CliRun r = run_l3pack(dir, "-t a.mp3.l3p");
  EXPECT_EQ(r.code, 0) << r.err;
  r = run_l3pack(dir, "-l a.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* field : {"original", "archive", "saving", "frames", "raw", "literals"})
    EXPECT_NE(r.out.find(field), std::string::npos) << field;
  r = run_l3pack(dir, "-lv a.mp3.l3p");  // exact bytes
  ASSERT_EQ(r.code, 0) << r.err;
  for (size_t bytes : {mp3.size(), good.size()}) {
    const std::string exact = std::to_string(bytes) + " B)";
    EXPECT_NE(r.out.find(" (" + exact), std::string::npos) << bytes << ": " << r.out;
  }

  Bytes bad = good;
  bad[bad.size() - 3] ^= 0x10;  // inside the checksum
  write_file(dir + "/bad.mp3.l3p", bad);
  r = run_l3pack(dir, "-t bad.mp3.l3p");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(lines(r.err), 1u);
  EXPECT_NE(r.err.find("bad.mp3.l3p: checksum mismatch"), std::string::npos) << r.err;
  r = run_l3pack(dir, "-d bad.mp3.l3p");
  EXPECT_EQ(r.code, 3);
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  write_file(dir + "/cut.mp3.l3p", cut);
  r = run_l3pack(dir, "-d cut.mp3.l3p");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  r = run_l3pack(dir, "-l cut.mp3.l3p");
  EXPECT_EQ(r.code, 3);
  // No output under the final name, no temporary left behind.
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.mp3", "a.mp3.l3p", "bad.mp3.l3p", "cut.mp3.l3p"}));
}

// Standard output opened on the input itself (read-write, appending, or as
// both standard streams) is refused before a byte is written: the input
// stays as it was.
TEST_F(L3packCli, RefusesStandardOutputThatIsTheInput) {
  ASSERT_EQ(run_l3pack(dir, "-c a.mp3 >a.l3p").code, 0);
  const Bytes archive = read_file(dir + "/a.l3p");
  const char* lines_[] = {
      "'" L3PACK_BINARY "' -c a.mp3 1<>a.mp3",
      "'" L3PACK_BINARY "' -c a.mp3 >>a.mp3",
      "'" L3PACK_BINARY "' <a.mp3 1<>a.mp3",
      "'" L3PACK_BINARY "' -dc a.l3p 1<>a.l3p",
  };
  for (const char* line : lines_) {
    CliRun r = run_sh(dir, line);
    EXPECT_EQ(r.code, 2) << line;
    EXPECT_NE(r.err.find("same file as the input"), std::string::npos) << line << ": " << r.err;
    EXPECT_EQ(read_file(dir + "/a.mp3"), mp3) << line;
    EXPECT_EQ(read_file(dir + "/a.l3p"), archive) << line;
  }
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.l3p", "a.mp3"}));
}

// A full disk (a file size limit, whose signal is ignored, so that writes
// fail with EFBIG, named as such) and an input whose reads fail (procfs memory of the
// reading process, unmapped at offset 0): exit 2 with the cause, no output
// under the final name and no temporary file left.
TEST_F(L3packCli, FailedCompressionLeavesNoOutput) {
  write_file(dir + "/big.bin", random_bytes(400000, 12));
  struct Case {
    std::string line, says;
  };
  const Case cases[] = {
      {"trap '' XFSZ; ulimit -f 64; '" L3PACK_BINARY "' big.bin", "write error: File too large"},
      {"trap '' XFSZ; ulimit -f 64; '" L3PACK_BINARY "' --mode=stored big.bin", "write error: File too large"},
      {"trap '' XFSZ; ulimit -f 64; '" L3PACK_BINARY "' -d -o big.out big.l3p", "write error: File too large"},
      {"'" L3PACK_BINARY "' -o mem.l3p /proc/self/mem", "read error"},
      {"'" L3PACK_BINARY "' --mode=stored -o mem.l3p /proc/self/mem", "read error"},
  };
  ASSERT_EQ(run_l3pack(dir, "--mode=stored -o big.l3p big.bin").code, 0);
  for (const Case& c : cases) {
    CliRun r = run_sh(dir, c.line);
    EXPECT_EQ(r.code, 2) << c.line << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.line << ": " << r.err;
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.mp3", "big.bin", "big.l3p"})) << c.line;
  }
}

// A build of l3pack whose frame coder writes a wrong bit into every model
// section: verification fails. The automatic mode then stores the file
// instead (and says so); the model mode refuses it and no archive appears.
TEST_F(L3packCli, FailedVerificationIsNeverKept) {
  CliRun r = run_sh(dir, "'" L3PACK_FAULT_BINARY "' --mode=model a.mp3");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("a.mp3: verification failed"), std::string::npos) << r.err;
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.mp3"}));
  // To a pipe, which cannot start over: refused as well.
  r = run_sh(dir, "{ '" L3PACK_FAULT_BINARY "' -c a.mp3; echo $? >code; } | cat >/dev/null");
  EXPECT_NE(r.err.find("a.mp3: verification failed"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/code"), (Bytes{'2', '\n'}));
  fs::remove(dir + "/code");

  r = run_sh(dir, "'" L3PACK_FAULT_BINARY "' a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("stored instead"), std::string::npos) << r.err;
  r = run_l3pack(dir, "-dc a.mp3.l3p");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  // The same build without verification writes the damaged archive: the
  // fault is real, and only verification keeps it out.
  r = run_sh(dir, "'" L3PACK_FAULT_BINARY "' --no-verify --mode=model -o bad.l3p a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(run_l3pack(dir, "-t bad.l3p").code, 0);
}

// -T N with one input: sections on N threads (format 2), read back by -d,
// -t and -l with any thread count; --section-size and its refusals.
TEST_F(L3packCli, SectionsWithThreads) {
  CliRun r = run_l3pack(dir, "-T4 --section-size=8K a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  const Bytes parts = read_file(dir + "/a.mp3.l3p");
  ASSERT_GT(parts.size(), 8u);
  EXPECT_EQ(parts[4], 2);
  r = run_l3pack(dir, "-T4 --section-size=8K", dir + "/a.mp3");  // standard input: the same archive
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), parts);
  ASSERT_EQ(run_l3pack(dir, "-o one.l3p --mode=model a.mp3").code, 0);
  ASSERT_EQ(run_l3pack(dir, "-o model.l3p --mode=model -T4 --section-size=8K a.mp3").code, 0);
  for (const char* args : {"-dc -T1 a.mp3.l3p", "-dc -T2 a.mp3.l3p", "-dc -T2 one.l3p", "-dc -T2 model.l3p"}) {
    r = run_l3pack(dir, args);
    EXPECT_EQ(r.code, 0) << args << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3) << args;
  }
  for (const char* args : {"-t a.mp3.l3p", "-t -T3 a.mp3.l3p"}) EXPECT_EQ(run_l3pack(dir, args).code, 0) << args;
  // -l from the trailer (a file) and by decoding (standard input): with the
  // model in every section (cut at frame headers), the frame count of the
  // one-section archive. The exact figures from --robot.
  const CliRun one = run_l3pack(dir, "-l --robot one.l3p");
  const CliRun listed = run_l3pack(dir, "-l --robot a.mp3.l3p");
  const CliRun model = run_l3pack(dir, "-l --robot model.l3p");
  const CliRun piped = run_l3pack(dir, "-l --robot", dir + "/model.l3p");
  const CliRun piped_threads = run_l3pack(dir, "-l --robot -T2", dir + "/a.mp3.l3p");  // parts decoded on two threads
  ASSERT_EQ(listed.code, 0) << listed.err;
  ASSERT_EQ(piped.code, 0) << piped.err;
  ASSERT_EQ(piped_threads.code, 0) << piped_threads.err;
  // Field k after "file": 0 original, 1 archive, 2 saving, 3 frames.
  auto field = [](const std::string& out, int k) {
    std::istringstream s(out.substr(out.find("file\t") + 5));
    std::string f;
    for (int i = 0; i <= k; ++i) std::getline(s, f, '\t');
    return f;
  };
  EXPECT_EQ(field(listed.out, 0), std::to_string(mp3.size()));
  EXPECT_EQ(field(listed.out, 1), std::to_string(parts.size()));
  EXPECT_EQ(field(model.out, 3), field(one.out, 3)) << "frames";
  EXPECT_EQ(field(piped.out, 3), field(one.out, 3)) << "frames";
  EXPECT_EQ(field(piped.out, 1), std::to_string(read_file(dir + "/model.l3p").size()));
  for (int k : {0, 1, 3}) EXPECT_EQ(field(piped_threads.out, k), field(listed.out, k)) << "field " << k;

  Bytes bad = parts;
  bad[bad.size() / 2] ^= 0x10;
  write_file(dir + "/bad.l3p", bad);
  for (const char* args : {"-t bad.l3p", "-t -T2 bad.l3p", "-d -T2 bad.l3p"}) {
    r = run_l3pack(dir, args);
    EXPECT_EQ(r.code, 3) << args;
  }
  EXPECT_FALSE(fs::exists(dir + "/bad")) << "no output left behind";
  for (const char* size : {"0", "3K", "64M", "8X", "", "99999999999M"}) {
    r = run_l3pack(dir, std::string("-T4 -c --section-size=") + size + " a.mp3");
    EXPECT_EQ(r.code, 1) << size;
    EXPECT_NE(r.err.find("bad section size"), std::string::npos) << r.err;
  }
}

TEST_F(L3packCli, ManyFilesInOneRunCodeAsEachAlone) {
  // One run keeps the model's memory from file to file: long and short
  // inputs in turn, and a damaged archive between good ones, must give the
  // archives and outputs of files done one by one.
  const Bytes long_mp3 = small_mp3("--quiet -b 192", 12.0);  // past the records that move the tables to huge pages
  const Bytes short_mp3 = small_mp3("--quiet -b 64", 0.3);
  const std::vector<NamedInput> inputs = {
      {"l1.mp3", long_mp3.empty() ? random_bytes(200000, 2) : long_mp3},
      {"s1.mp3", short_mp3.empty() ? random_bytes(3000, 3) : short_mp3},
      {"l2.mp3", mp3_with_tag_and_junk(long_mp3.empty() ? mp3 : long_mp3, 5000)},
      {"s2.mp3", mp3}};
  for (const NamedInput& in : inputs) write_file(dir + "/" + in.name, in.bytes);
  CliRun r = run_l3pack(dir, "-k l1.mp3 s1.mp3 l2.mp3 s2.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const NamedInput& in : inputs)
    EXPECT_EQ(read_file(dir + "/" + in.name + ".l3p"), pack_bytes(in.bytes, l3pack::PackMode::Auto)) << in.name;
  // A copy of the first archive damaged in its middle, tested between the others.
  Bytes bad = read_file(dir + "/l1.mp3.l3p");
  for (size_t i = bad.size() / 2; i < bad.size() / 2 + 64; ++i) bad[i] ^= 0xa5;
  write_file(dir + "/bad.l3p", bad);
  r = run_l3pack(dir, "-t l1.mp3.l3p bad.l3p s1.mp3.l3p l2.mp3.l3p s2.mp3.l3p");
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(lines(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("bad.l3p"), std::string::npos) << r.err;
  r = run_l3pack(dir, "-d -c l1.mp3.l3p s1.mp3.l3p l2.mp3.l3p s2.mp3.l3p > joined");
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes all;
  for (const NamedInput& in : inputs) all.insert(all.end(), in.bytes.begin(), in.bytes.end());
  EXPECT_TRUE(read_file(dir + "/joined") == all);
}

// Files named on the command line end up done, failed or skipped (a suffix
// the operation does not take, a folder without -r), and the totals count
// each kind on every path: compressing, -c, -d, -t, -l (its table, -lv and
// --robot). A named file that is skipped still gives exit 2, as in xz.
TEST_F(L3packCli, TotalsCountDoneFailedAndSkippedFiles) {
  write_file(dir + "/b.mp3", mp3);
  ASSERT_EQ(run_l3pack(dir, "-o t.mp3.l3p a.mp3").code, 0);
  fs::create_directories(dir + "/folder");
  struct Case {
    const char* args;
    int code;
    const char* totals;  // in the last line (stderr, or stdout for -l)
  };
  const Case cases[] = {
      {"-v a.mp3 nosuch.mp3 t.mp3.l3p b.mp3", 2, "total: 4 files (2 done, 1 failed, 1 skipped): "},
      {"-v -f -T 2 a.mp3 nosuch.mp3 t.mp3.l3p b.mp3 folder", 2, "total: 5 files (2 done, 1 failed, 2 skipped): "},
      // -c takes any name, as xz -c does.
      {"-v -c a.mp3 nosuch.mp3 t.mp3.l3p folder >/dev/null", 2, "total: 4 files (2 done, 1 failed, 1 skipped): "},
      {"-v -d -o out.mp3 t.mp3.l3p", 0, ""},
      {"-v -d -c t.mp3.l3p nosuch.l3p a.mp3 t.mp3.l3p >/dev/null", 3, "total: 4 files (2 done, 2 failed): "},
      {"-v -d -f t.mp3.l3p nosuch.l3p a.mp3 folder", 2, "total: 4 files (1 done, 1 failed, 2 skipped): "},
      {"-v -t t.mp3.l3p nosuch.l3p a.mp3 folder t.mp3.l3p", 3, "total: 5 files (2 done, 2 failed, 1 skipped): "},
      {"-v -t t.mp3.l3p t.mp3.l3p", 0, "total: 2 files: "},
      {"-l t.mp3.l3p nosuch.l3p folder t.mp3.l3p", 2, "total, 4 files (2 done, 1 failed, 1 skipped)"},
      {"-l --robot t.mp3.l3p nosuch.l3p folder t.mp3.l3p", 2, "totals\t"},
      {"-lv t.mp3.l3p nosuch.l3p folder t.mp3.l3p", 2, "  Literal stream: "},
      // One file done and others skipped: no totals.
      {"-v a.mp3 t.mp3.l3p folder -f", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = run_l3pack(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const bool list = std::string(c.args).rfind("-l", 0) == 0;
    const std::string& shown = list ? r.out : r.err;
    const std::string last = shown.substr(shown.rfind('\n', shown.size() - 2) + 1);
    if (*c.totals == '\0') {
      EXPECT_EQ(shown.find("total"), std::string::npos) << shown;
    } else {
      EXPECT_NE(last.find(c.totals), std::string::npos) << shown;
    }
  }
  // The four files of the first case: a line each, then the totals.
  write_file(dir + "/a.mp3", mp3);
  fs::remove(dir + "/a.mp3.l3p");
  fs::remove(dir + "/b.mp3.l3p");
  const CliRun first = run_l3pack(dir, "-v a.mp3 nosuch.mp3 t.mp3.l3p b.mp3");
  std::vector<std::string> kinds;  // what each line is about
  std::istringstream err(first.err);
  for (std::string l; std::getline(err, l);)
    kinds.push_back(l.substr(0, l.find(": ", l.rfind("l3pack: ", 0) == 0 ? 8 : 0)));
  EXPECT_EQ(kinds, (std::vector<std::string>{"a.mp3", "l3pack: nosuch.mp3", "l3pack: t.mp3.l3p", "b.mp3", "total"}))
      << first.err;
  // The robot's totals: sums, then done, failed, skipped.
  const CliRun r = run_l3pack(dir, "-l --robot t.mp3.l3p nosuch.l3p folder t.mp3.l3p");
  EXPECT_EQ(r.out.substr(r.out.rfind("\t", r.out.rfind("\t", r.out.rfind("\t") - 1) - 1)), "\t2\t1\t1\n") << r.out;
  // -lv: the block of totals is named with the counts.
  EXPECT_NE(run_l3pack(dir, "-lv t.mp3.l3p nosuch.l3p folder t.mp3.l3p").out.find("\ntotal, 4 files (2 done, 1 failed, 1 skipped)\n"),
            std::string::npos);
  EXPECT_EQ(run_l3pack(dir, "folder").err, "l3pack: folder: is a directory, skipped\n");
}

// A full device names its cause, as xz does: standard output on /dev/full
// in both directions and for the rows of -l; a file output on a full file
// system (a 64 KiB tmpfs mounted in a mount namespace of its own, as root),
// which leaves no temporary file there.
TEST_F(L3packCli, FullDiskNamesTheCause) {
  write_file(dir + "/big.bin", random_bytes(400000, 12));
  ASSERT_EQ(run_l3pack(dir, "--mode=stored -o big.l3p big.bin").code, 0);
  ASSERT_EQ(run_l3pack(dir, "-o a.l3p a.mp3").code, 0);
  const std::string full = "write error: No space left on device\n";
  struct Case {
    const char* args;
    std::string says;
  };
  const Case cases[] = {
      {"-c a.mp3 >/dev/full", "l3pack: a.mp3: " + full},
      {"-c --mode=stored big.bin >/dev/full", "l3pack: big.bin: " + full},
      {"-dc a.l3p >/dev/full", "l3pack: a.l3p: " + full},
      {"-dc -T 2 big.l3p >/dev/full", "l3pack: big.l3p: " + full},
      {"-l a.l3p >/dev/full", "l3pack: (stdout): " + full},
  };
  for (const Case& c : cases) {
    const CliRun r = run_l3pack(dir, c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(r.err, c.says) << c.args;
  }

  if (geteuid() != 0 || run_command("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "a full file system needs root and unshare -m (a private mount namespace) to mount a small tmpfs";
  fs::create_directories(dir + "/full");
  for (const char* args : {"-o full/x.l3p big.bin", "-d -o full/x.bin big.l3p", "-T 2 -o full/x.l3p big.bin"}) {
    const std::string line = std::string("unshare -m sh -c \"mount -t tmpfs -o size=64k tmpfs full && '") +
                             L3PACK_BINARY + "' " + args + "; echo \\$?; ls -A full\"";
    const CliRun r = run_sh(dir, line);
    EXPECT_EQ(r.out, "2\n") << args << ": exit status, then what is left in the folder";
    EXPECT_NE(r.err.find(full), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir + "/full"));
}

// -v and -lv say how many images were recompressed and the bytes their
// records saved (the JPEG's bytes less its IMAGE record's), and nothing of
// images for a file without one; the archive decompresses to the file.
TEST_F(L3packCli, VerboseCountsTheImagesAndTheBytesTheySaved) {
  const std::string golden = L3_GOLDEN_DIR;
  fs::copy_file(golden + "/cover_art.mp3", dir + "/cover.mp3");
  const Bytes archive = read_file(golden + "/model10/cover_art.mp3.l3p");
  // The golden archive's one IMAGE chunk: head (place, JPEG bytes, ...) and coded form.
  size_t at = 8, record = 0;
  while (at + 5 <= archive.size() && archive[at] != 'J')
    at += 5 + (archive[at + 1] | archive[at + 2] << 8 | archive[at + 3] << 16 | size_t{archive[at + 4]} << 24);
  ASSERT_LT(at + 25, archive.size());
  record = archive[at + 1] | archive[at + 2] << 8 | archive[at + 3] << 16 | size_t{archive[at + 4]} << 24;
  const size_t jpeg = archive[at + 13] | archive[at + 14] << 8 | archive[at + 15] << 16 | size_t{archive[at + 16]} << 24;
  CliRun r = run_l3pack(dir, "-v cover.mp3 a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("cover.mp3: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", 1 image (" + std::to_string(jpeg - record) + " bytes saved), verified\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(lines(r.err), 3u) << r.err;  // two files and the total
  EXPECT_EQ(r.err.find("image", r.err.find("a.mp3: ")), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/cover.mp3.l3p"), archive);
  // -lv says the same; an archive without images has no such line.
  r = run_l3pack(dir, "-lv cover.mp3.l3p a.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\n  Images:          1 (" + std::to_string(jpeg - record) + " bytes saved)\na.mp3.l3p\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'I'), 1) << r.out;
  fs::rename(dir + "/cover.mp3", dir + "/orig.mp3");
  r = run_l3pack(dir, "-d cover.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/cover.mp3"), read_file(golden + "/cover_art.mp3"));
}
