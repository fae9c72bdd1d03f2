// SPDX-License-Identifier: BSD-3-Clause
// output_file_test.cpp - a job's output names and its temporary file: the
// final name appears only on commit, with the input's permission bits;
// every other way out leaves nothing; refusals leave existing files alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "pack/cli/output_file.h"
#include "pack/cli/output_names.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;
namespace fs = std::filesystem;

namespace {

// Empties what an earlier run left, so the tests can compare the folder's whole listing; each test
// needs a name of its own.
std::string fresh_dir(const std::string& name) {
  const std::string d = scratch_dir() + "/output_file_" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A failed stat is recorded without ending the test, and the zeroed struct is returned.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

TEST(OutputNames, SuffixAddedAndTakenOff) {
  struct Case {
    const char* input;
    const char* compressed;    // "" when refused
    const char* decompressed;  // "" when refused
  };
  const Case cases[] = {
      {"a.mp3", "a.mp3.l3p", ""},
      {"dir/a.mp3.l3p", "", "dir/a.mp3"},
      {".l3p", ".l3p.l3p", ""},  // the suffix alone names no original
      {"x.L3P", "x.L3P.l3p", ""},
      {"a.l3p.mp3", "a.l3p.mp3.l3p", ""},
  };
  for (const Case& c : cases) {
    const OutputName z = compressed_name(c.input), d = decompressed_name(c.input);
    EXPECT_EQ(z.path, c.compressed) << c.input;
    // A name and a refusal exclude each other: the first character of the expected name tells
    // whether there is one. For "a.mp3", decompressing expects "", so `*c.decompressed` is 0 and
    // the refusal must hold text.
    EXPECT_EQ(z.refusal.empty(), *c.compressed != 0) << c.input;
    EXPECT_EQ(d.path, c.decompressed) << c.input;
    EXPECT_EQ(d.refusal.empty(), *c.decompressed != 0) << c.input;
  }
}

TEST(OutputFile, FinalNameOnlyOnCommitWithTheInputsMode) {
  const std::string dir = fresh_dir("commit");
  write_file(dir + "/in", {1, 2, 3});
  // Set explicitly, since the umask shapes the mode of a newly created file; it must come before
  // the stat that is handed to open_file.
  chmod((dir + "/in").c_str(), 0640);
  const struct stat in = stat_of(dir + "/in");
  {
    OutputFile out;
    ASSERT_EQ(out.open_file(dir + "/out", in, false), "");
    ASSERT_EQ(write(out.fd(), "abc", 3), 3);
    EXPECT_EQ(dir_listing(dir).size(), 2u);  // the input and a temporary name
    EXPECT_FALSE(fs::exists(dir + "/out"));
    ASSERT_EQ(out.commit(), "");
  }
  // Checked after the block, so the destructor has run too and must leave a committed file in
  // place.
  EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(read_file(dir + "/out"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(stat_of(dir + "/out").st_mode & 0777, 0640u);
}

TEST(OutputFile, NothingLeftWithoutCommitOrWhenCommitFails) {
  const std::string dir = fresh_dir("discard");
  write_file(dir + "/in", {1});
  const struct stat in = stat_of(dir + "/in");
  {
    OutputFile out;
    ASSERT_EQ(out.open_file(dir + "/out", in, false), "");
    ASSERT_EQ(write(out.fd(), "x", 1), 1);
  }
  // Here the destructor alone had to remove the temporary file, as commit was never called.
  EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{"in"}));
  // The final name turned into a non-empty folder meanwhile: rename fails.
  OutputFile out;
  ASSERT_EQ(out.open_file(dir + "/out", in, false), "");
  // Made only after open_file, which refuses a folder already standing at the final name.
  fs::create_directories(dir + "/out/sub");
  EXPECT_NE(out.commit(), "");
  fs::remove_all(dir + "/out");
  // `out` is still alive here, so the failed commit itself must have removed the temporary file,
  // not the destructor.
  EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{"in"}));
}

TEST(OutputFile, RefusalsLeaveEverythingAsItWas) {
  const std::string dir = fresh_dir("refusals");
  write_file(dir + "/in", {1});
  write_file(dir + "/old", {7, 7});
  fs::create_directories(dir + "/folder");
  const struct stat in = stat_of(dir + "/in");
  struct Case {
    const char* final_name;
    bool force;
    const char* says;
  };
  // The input is refused as output even with force, and as "same file" rather than "exists"
  // without it. Force does not let a folder be replaced either.
  const Case cases[] = {
      {"in", false, "same file"}, {"in", true, "same file"}, {"old", false, "exists"},
      {"folder", true, "is a directory"}, {"missing/out", false, "cannot create output"},
  };
  for (const Case& c : cases) {
    OutputFile out;
    const std::string refusal = out.open_file(dir + "/" + c.final_name, in, c.force);
    EXPECT_NE(refusal.find(c.says), std::string::npos) << c.final_name << ": " << refusal;
    EXPECT_EQ(out.fd(), -1);
  }
  // Neither a temporary file nor the folder "missing" may have appeared.
  EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{"folder", "in", "old"}));
  EXPECT_EQ(read_file(dir + "/old"), (Bytes{7, 7}));
}
