// SPDX-License-Identifier: BSD-3-Clause
// interrupt_test.cpp - a real l3pack process stopped by a real signal while
// its temporary outputs exist (compressing, with -T, and decompressing):
// every one of them is gone afterwards, no output has its final name, and
// the process ended by that very signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

size_t temporaries(const std::string& dir) {
  size_t n = 0;
  for (const std::string& name : dir_listing(dir)) n += name.find(".l3tmp-") != std::string::npos;
  return n;
}

// Starts l3pack in `dir` with the signals at their defaults (a shell would
// leave SIGINT ignored in a background job, which l3pack respects).
pid_t spawn_l3pack(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (chdir(dir.c_str()) != 0) _exit(127);
  const int in = open(input.c_str(), O_RDONLY);
  dup2(in, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv{const_cast<char*>(L3PACK_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(L3PACK_BINARY, argv.data());
  _exit(127);
}

}  // namespace

TEST(L3packInterrupt, SignalRemovesEveryTemporaryOutputAndEndsByTheSignal) {
  Bytes one = small_mp3();
  if (one.empty()) GTEST_SKIP() << "lame not installed";
  // About 20 MB of MP3: compression takes seconds, time enough to interrupt.
  Bytes big;
  while (big.size() < (20u << 20)) big.insert(big.end(), one.begin(), one.end());
  const std::string base = scratch_dir() + "/interrupt";
  fs::remove_all(base);
  fs::create_directories(base);
  write_file(base + "/big.mp3", big);

  // Half an archive in a pipe that stays open: decompression waits for the
  // rest with its temporary output open.
  const Bytes archive = pack_bytes(one, l3pack::PackMode::Model);
  const Bytes half(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2));
  ASSERT_LT(half.size(), 60000u);  // fits in the pipe

  struct Case {
    int sig;
    std::vector<std::string> args;
    size_t in_flight;  // temporary outputs to wait for
    bool from_pipe = false;
  };
  const Case cases[] = {
      {SIGINT, {"a.mp3"}, 1},
      {SIGTERM, {"a.mp3"}, 1},
      {SIGHUP, {"a.mp3"}, 1},
      {SIGINT, {"-T4", "a.mp3", "b.mp3"}, 2},  // verified: two threads a file
      {SIGTERM, {"-T2", "--no-verify", "a.mp3", "b.mp3"}, 2},
      {SIGINT, {"-d", "-o", "out.mp3", "-"}, 1, true},
      {SIGINT, {"-T2", "a.mp3"}, 1},  // one file in sections on two threads
      {SIGTERM, {"-d", "-T2", "-o", "out.mp3", "-"}, 1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " " + c.args[0]);
    const std::string dir = base + "/" + std::to_string(n++);
    fs::create_directories(dir);
    fs::create_hard_link(base + "/big.mp3", dir + "/a.mp3");
    fs::create_hard_link(base + "/big.mp3", dir + "/b.mp3");
    int pipe_writer = -1;
    if (c.from_pipe) {
      ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
      pipe_writer = open((dir + "/in.fifo").c_str(), O_RDWR);  // held open: no end of input
      ASSERT_EQ(write(pipe_writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    }
    const std::vector<std::string> before = dir_listing(dir);

    const pid_t pid = spawn_l3pack(dir, c.args, c.from_pipe ? "in.fifo" : "/dev/null");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool exited = false;
    while (temporaries(dir) < c.in_flight && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(exited) << "l3pack ended before it could be interrupted";
    ASSERT_EQ(temporaries(dir), c.in_flight);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well into the work
    ASSERT_EQ(kill(pid, c.sig), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.sig);
    }
    EXPECT_EQ(dir_listing(dir), before);
    if (pipe_writer >= 0) close(pipe_writer);
  }
}
