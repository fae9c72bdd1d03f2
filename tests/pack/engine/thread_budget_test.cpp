// SPDX-License-Identifier: BSD-3-Clause
// thread_budget_test.cpp - what -T N means: at most MAX_THREADS threads
// whoever asks (the compression and decompression code bound it
// themselves, not only the command line and the library's setters); -T 0
// one per core; N counts every thread of a compressing run, verifiers
// included (the process never has more than N + 1 threads, the one more
// being the main thread that hands out the work); and the archive of a
// -T N run (N >= 2) is the same for every N, with or without verification,
// alone or among other files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pack/archive/archive_format.h"
#include "pack/parts_fixtures.h"
#include "pack/engine/thread_budget.h"

using namespace l3pack;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t SMALL_PART = 16u << 10;

// The number of threads of process `pid` (0 once it is gone).
int threads_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// A source that notes the most threads this process had at any of its reads.
class CountingSource : public ByteSource {
 public:
  CountingSource(const Bytes& b, int* most) : in_(b.data(), b.size()), most_(most) {}
  long read(uint8_t* buf, size_t n) override {
    *most_ = std::max(*most_, threads_of(getpid()));
    return in_.read(buf, n > 4096 ? 4096 : n);
  }

 private:
  MemorySource in_;
  int* most_;
};

// A sink that does the same at each write.
class CountingSink : public ByteSink {
 public:
  explicit CountingSink(int* most) : most_(most) {}
  bool write(const uint8_t* buf, size_t n) override {
    *most_ = std::max(*most_, threads_of(getpid()));
    out.insert(out.end(), buf, buf + n);
    return true;
  }
  Bytes out;

 private:
  int* most_;
};

// Runs l3pack with `args` in `dir` (no shell) and samples its thread count
// until it ends: the most seen; *code gets its exit status.
int most_threads_of_run(const std::string& dir, const std::vector<std::string>& args, int* code) {
  const pid_t pid = spawn_l3pack(dir, args, "/dev/null");
  int most = 0, status = 0;
  for (;;) {
    most = std::max(most, threads_of(pid));
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return most;
}

std::string fresh_dir(const std::string& name) {
  const std::string d = scratch_dir() + "/threads_" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(ThreadBudget, BoundsAndSharingBetweenFiles) {
  EXPECT_EQ(bounded_threads(0), 1);
  EXPECT_EQ(bounded_threads(-5), 1);
  EXPECT_EQ(bounded_threads(9999), MAX_THREADS);
  EXPECT_EQ(bounded_threads(7), 7);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(threads_per_core(), std::min(CPU_COUNT(&set), MAX_THREADS));
  struct Case {
    int threads;
    size_t files;
    bool verified;
    int at_once, per_file;
  };
  const Case cases[] = {
      {1, 10, true, 1, 1},    {1, 10, false, 1, 1},   {2, 10, true, 1, 2},   {3, 10, true, 1, 3},
      {4, 10, true, 2, 2},    {4, 10, false, 4, 1},   {4, 1, true, 1, 4},    {8, 3, true, 3, 2},
      {8, 3, false, 3, 2},    {5, 10, true, 2, 2},    {9999, 1000, true, 128, 2}, {256, 1, false, 1, 256},
  };
  for (const Case& c : cases) {
    const FileThreads f = share_threads(c.threads, c.files, c.verified);
    EXPECT_EQ(f.files_at_once, c.at_once) << c.threads << " threads, " << c.files << " files, " << c.verified;
    EXPECT_EQ(f.threads_per_file, c.per_file) << c.threads << " threads, " << c.files << " files, " << c.verified;
    // Never more busy threads than asked for (a verified file takes two).
    const int busy = f.files_at_once * (c.verified ? std::max(2, f.threads_per_file) : f.threads_per_file);
    EXPECT_LE(busy, std::max(bounded_threads(c.threads), c.verified ? 2 : 1));
  }
}

// Asked for a thousand threads, compression and decompression themselves
// start no more than MAX_THREADS (and the few that hand out their work).
TEST(ThreadBudget, CompressionAndDecompressionBoundTheirThreads) {
  const Bytes mp3 = long_mp3();
  const int before = threads_of(getpid());
  ParallelOptions o;
  o.parts = true;
  o.threads = 1000;
  o.pack.verify = false;
  o.part_bytes = SMALL_PART;
  int most = 0;
  CountingSource src(mp3, &most);
  Bytes archive;
  MemorySink sink(&archive);
  ASSERT_EQ(pack_parallel(src, sink, o), PackError::Ok);
  EXPECT_GT(most, before) << "the workers were seen";
  EXPECT_LE(most, before + MAX_THREADS) << "compression";
  ASSERT_EQ(archive[4], FORMAT_VERSION_PARTS);
  EXPECT_TRUE(archive == pack_parts(mp3, 2, SMALL_PART, nullptr, PackMode::Auto, false));

  most = 0;
  MemorySource in(archive.data(), archive.size());
  CountingSink out(&most);
  ASSERT_EQ(unpack_archive(in, out, 1000), PackError::Ok);
  EXPECT_TRUE(out.out == mp3);
  EXPECT_GT(most, before);
  EXPECT_LE(most, before + MAX_THREADS + 1) << "decompression (its workers and the reader)";
}

// A run's threads counted from outside: never more than N + 1 (the main
// thread), however many files are in flight and whether or not each part
// is verified.
TEST(ThreadBudget, NCountsEveryThreadOfACompressingRunVerifiersIncluded) {
  Bytes mp3 = small_mp3("--quiet -b 192", 10.0);
  if (mp3.empty()) GTEST_SKIP() << "lame not installed";
  const std::string dir = fresh_dir("busy");
  fs::create_directories(dir + "/music");
  for (int i = 0; i < 8; ++i) {
    mp3[mp3.size() / 2] = static_cast<uint8_t>(i);  // eight different files
    write_file(dir + "/music/" + std::to_string(i) + ".mp3", mp3);
  }
  write_file(dir + "/long.mp3", mp3);
  struct Case {
    std::vector<std::string> args;
    int n;
  };
  const Case cases[] = {
      {{"-r", "-T4", "music"}, 4},
      {{"-r", "-T2", "music"}, 2},
      {{"-r", "-T4", "--no-verify", "music"}, 4},
      {{"-r", "-T6", "music"}, 6},
      {{"-T4", "--section-size=64K", "long.mp3"}, 4},
      {{"-T3", "--section-size=64K", "long.mp3"}, 3},
      {{"-T1", "long.mp3"}, 2},  // one coder and its verifier: the least a verified file takes
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ".l3p") fs::remove(e.path());
    int code = -1;
    const int most = most_threads_of_run(dir, c.args, &code);
    EXPECT_EQ(code, 0);
    EXPECT_LE(most, c.n + 1);
    EXPECT_GE(most, 2);
  }
}

// -T 2, 3, 4, 8 and 0, each with and without verification, alone or among
// other files: one archive, of parts.
TEST(ThreadBudget, ArchiveOfPartsDoesNotDependOnTheThreadsNorOnVerification) {
  const Bytes mp3 = long_mp3();
  const std::string dir = fresh_dir("same");
  write_file(dir + "/a.mp3", mp3);
  write_file(dir + "/b.mp3", random_bytes(40000, 2));
  const std::vector<std::string> runs = {
      "-T2", "-T3", "-T4", "-T8", "-T0", "-T2 --no-verify", "-T3 --no-verify", "-T4 --no-verify",
      "-T8 --no-verify", "-T0 --no-verify"};
  Bytes first;
  for (const std::string& t : runs) {
    SCOPED_TRACE(t);
    const CliRun r = run_l3pack(dir, "--section-size=8K -c " + t + " a.mp3");
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes a(r.out.begin(), r.out.end());
    ASSERT_GT(a.size(), HEADER_BYTES);
    EXPECT_EQ(a[4], FORMAT_VERSION_PARTS);
    EXPECT_GE(part_places(a).size(), 5u);
    if (first.empty()) first = a;
    EXPECT_TRUE(a == first) << "another archive";
    // Among other files, each file done with fewer threads.
    ASSERT_EQ(run_l3pack(dir, "-f --section-size=8K " + t + " a.mp3 b.mp3").code, 0);
    EXPECT_TRUE(read_file(dir + "/a.mp3.l3p") == first) << "another archive among other files";
  }
  // -T 1 writes one section, as ever.
  const CliRun one = run_l3pack(dir, "--section-size=8K -c -T1 a.mp3");
  ASSERT_EQ(one.code, 0);
  EXPECT_EQ(static_cast<uint8_t>(one.out.at(4)), FORMAT_VERSION);
}
