// SPDX-License-Identifier: BSD-3-Clause
// special_outputs_test.cpp - outputs that are not new or regular files: a
// FIFO or a character device named by -o is written into and stays what
// it was (never replaced by a regular file, renamed over or given the
// input's mode), with or without -f; a block device needs -f; `-o -` is
// standard output, not a file named "-".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

class SpecialOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() + "/special_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    mp3 = small_mp3();
    if (mp3.empty()) mp3 = random_bytes(50000, 1);
    write_file(dir + "/a.mp3", mp3);
    ASSERT_EQ(run_l3pack(dir, "-k a.mp3").code, 0);
    archive = read_file(dir + "/a.mp3.l3p");
  }
  // The names in dir other than the captured streams.
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const std::string& n : dir_listing(dir))
      if (n != ".stdout" && n != ".stderr") v.push_back(n);
    return v;
  }
  std::string dir;
  Bytes mp3, archive;
};

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

// A FIFO read by `cat` meanwhile: both directions, with and without -f,
// write the data into it; it is still the same FIFO afterwards.
TEST_F(SpecialOutputs, FifoIsWrittenIntoAndStaysAFifo) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  const ino_t ino = stat_of(dir + "/fifo").st_ino;
  struct Case {
    const char* args;
    const Bytes* expect;
  };
  const Case cases[] = {
      {"-d -f -o fifo a.mp3.l3p", &mp3},
      {"-d -o fifo a.mp3.l3p", &mp3},
      {"-f -o fifo a.mp3", &archive},
      {"-d -f -o fifo -T2 a.mp3.l3p", &mp3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove(dir + "/got");
    // The reader is started first; it ends when l3pack closes the FIFO (or,
    // should l3pack never open it, after its time).
    const CliRun r = run_sh(dir, "timeout 20 cat fifo >got & '" L3PACK_BINARY "' " + std::string(c.args) +
                                     "; code=$?; wait; exit $code");
    EXPECT_EQ(r.code, 0) << r.err;
    const struct stat st = stat_of(dir + "/fifo");
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(st.st_ino, ino);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(dir + "/got"), *c.expect);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "a.mp3.l3p", "fifo", "got"})) << "no temporary left";
}

// A character device made here as the null device (1, 3), so that the real
// /dev/null is never at stake: written into, with -f as without, and left
// a device with its own mode. A block device is refused without -f.
TEST_F(SpecialOutputs, DeviceIsWrittenIntoAndStaysADevice) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes (mknod) needs root";
  ASSERT_EQ(mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  chmod((dir + "/null").c_str(), 0666);
  for (const char* args : {"-d -f -o null a.mp3.l3p", "-d -o null a.mp3.l3p", "-f -o null a.mp3", "-o null a.mp3"}) {
    SCOPED_TRACE(args);
    const CliRun r = run_l3pack(dir, args);
    EXPECT_EQ(r.code, 0) << r.err;
    const struct stat st = stat_of(dir + "/null");
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file of " << st.st_size << " bytes";
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "the input's mode was given to the device";
  }
  // Major 0 names no block driver: had l3pack opened it, the open would fail.
  ASSERT_EQ(mknod((dir + "/blk").c_str(), S_IFBLK | 0600, makedev(0, 0)), 0);
  const CliRun r = run_l3pack(dir, "-d -o blk a.mp3.l3p");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("exists (use -f to overwrite)"), std::string::npos) << r.err;
  EXPECT_TRUE(S_ISBLK(stat_of(dir + "/blk").st_mode));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "a.mp3.l3p", "blk", "null"})) << "no temporary left";
}

// `-o -` is standard output in both directions, as a name - is standard
// input: nothing named "-" appears, and --rm keeps the input as with -c.
TEST_F(SpecialOutputs, DashAsOutputIsStandardOutput) {
  CliRun r = run_l3pack(dir, "-d -o - a.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  r = run_l3pack(dir, "-o - a.mp3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), archive);
  r = run_l3pack(dir, "-d --rm -o- a.mp3.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  r = run_l3pack(dir, "-o - -c a.mp3");
  EXPECT_EQ(r.code, 1) << "-o excludes -c, also as -o -";
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "a.mp3.l3p"}));
}
