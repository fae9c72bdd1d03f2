// SPDX-License-Identifier: BSD-3-Clause
// interrupt_test.cpp - a real l3pack process stopped by a real signal while
// its temporary outputs exist (compressing, with -T, and decompressing):
// every one of them is gone afterwards, no output has its final name, and
// the process ended by that very signal; a signal that was ignored when
// l3pack started is ignored throughout.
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

// A folder of its own holding `big` as a.mp3 (a hard link to a 20 MB MP3
// made once), or "" without lame.
std::string folder_with_big_mp3(const std::string& name) {
  static const std::string big = [] {
    const Bytes one = small_mp3();
    if (one.empty()) return std::string();
    Bytes b;
    while (b.size() < (20u << 20)) b.insert(b.end(), one.begin(), one.end());
    const std::string path = scratch_dir() + "/interrupt_big.mp3";
    write_file(path, b);
    return path;
  }();
  if (big.empty()) return "";
  const std::string dir = scratch_dir() + "/interrupt_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_hard_link(big, dir + "/a.mp3");
  return dir;
}

// Waits until `dir` holds a temporary output, and the file `done` when one
// is named (false when l3pack ended first).
bool wait_for_temporary(pid_t pid, const std::string& dir, const std::string& done = "") {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto there = [&] { return temporaries(dir) > 0 && (done.empty() || fs::exists(dir + "/" + done)); };
  int status;
  while (!there() && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return there();
}

std::string text_of(const std::string& path) {
  const Bytes b = read_file(path);
  std::string s(b.begin(), b.end());
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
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

// What a signal leaves: the outputs of the files finished before it stay
// (with --rm their inputs are gone), the input in flight stays whole.
TEST(L3packInterrupt, FilesFinishedBeforeTheSignalKeepTheirOutputs) {
  const std::string dir = folder_with_big_mp3("finished");
  if (dir.empty()) GTEST_SKIP() << "lame not installed";
  write_file(dir + "/s.mp3", small_mp3());
  const pid_t pid = spawn_l3pack(dir, {"--rm", "s.mp3", "a.mp3"}, "/dev/null");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_temporary(pid, dir, "s.mp3.l3p")) << "l3pack ended before it could be interrupted";
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{"a.mp3", "s.mp3.l3p"}));
}

// The man page and the README give the status a shell reports for a run
// ended by each signal ("130 after SIGINT"): the measured one, 128 and the
// number of the signal that ended the process.
TEST(L3packInterrupt, TheDocumentedStatusesAreTheMeasuredOnes) {
  const std::string dir = folder_with_big_mp3("statuses");
  if (dir.empty()) GTEST_SKIP() << "lame not installed";
  std::string man = text_of(L3_SOURCE_DIR "/man/l3pack.1");
  for (size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1);
  const std::string readme = text_of(L3_SOURCE_DIR "/README.md");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t pid = spawn_l3pack(dir, {"a.mp3"}, "/dev/null");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_temporary(pid, dir));
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string says = std::to_string(128 + WTERMSIG(status));
    says += " after SIG";
    says += sigabbrev_np(sig);
    EXPECT_NE(man.find(says), std::string::npos) << "man page: " << says;
    EXPECT_NE(readme.find(says), std::string::npos) << "README: " << says;
  }
}

// A signal ignored when l3pack starts (nohup l3pack ..., or a shell's
// trap '' HUP before exec l3pack) stays ignored: l3pack decompressing from
// a pipe, its temporary output open, gets the signal while it waits for
// the rest of the archive, then finishes normally once the rest arrives.
TEST(L3packInterrupt, ASignalIgnoredAtStartStaysIgnored) {
  const Bytes one = small_mp3();
  if (one.empty()) GTEST_SKIP() << "lame not installed";
  const std::string base = scratch_dir() + "/ignored";
  fs::remove_all(base);
  const Bytes archive = pack_bytes(one, l3pack::PackMode::Model);
  const size_t half = archive.size() / 2;
  ASSERT_LT(half, 60000u);  // each half fits in the pipe
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string dir = base + "/" + std::to_string(sig);
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
    // Held open by this process alone (not inherited), so that closing it ends the input.
    const int pipe_writer = open((dir + "/in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(write(pipe_writer, archive.data(), half), static_cast<ssize_t>(half));
    const pid_t pid = spawn_l3pack(dir, {"-d", "-o", "out.mp3", "-"}, "in.fifo", sig);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (temporaries(dir) < 1 && std::chrono::steady_clock::now() < deadline) {
      ASSERT_NE(waitpid(pid, &status, WNOHANG), pid) << "l3pack ended before the rest of its input";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(temporaries(dir), 1u);
    // The signal reaches l3pack while it waits on the pipe; only then does
    // the rest of the archive follow.
    ASSERT_EQ(kill(pid, sig), 0);
    const size_t rest = archive.size() - half;
    ASSERT_EQ(write(pipe_writer, archive.data() + half, rest), static_cast<ssize_t>(rest));
    close(pipe_writer);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status)) : "exit status " +
                                                                                              std::to_string(WEXITSTATUS(status)));
    EXPECT_EQ(read_file(dir + "/out.mp3"), one);
    EXPECT_EQ(temporaries(dir), 0u);
  }
}
