// SPDX-License-Identifier: BSD-3-Clause
// l3pack_files_test.cpp - what l3pack does to the files around the data:
// the times (and, as root, the owner) it copies to its outputs, the mode
// they get as a user without privileges, when --rm removes an input and
// when it must not (an output that cannot take its final name included),
// and the progress bar of -v on a terminal in both directions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/pack_fixtures.h"

using namespace l3pack;
namespace fs = std::filesystem;

namespace {

std::string fresh_dir(const std::string& name) {
  const std::string d = scratch_dir() + "/files_" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Runs a shell line in `dir` ("L3PACK" stands for the program); its exit status.
int run_in(const std::string& dir, std::string line, const char* binary = L3PACK_BINARY) {
  for (size_t at; (at = line.find("L3PACK")) != std::string::npos;) line.replace(at, 6, std::string("'") + binary + "'");
  return run_command("cd '" + dir + "' && { " + line + " ; } </dev/null >/dev/null 2>&1");
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// Both directions give their output the input's access and modification
// times to the nanosecond, its permission bits and, as root, its owner.
TEST(L3packFiles, OutputsKeepTheInputsTimesModeAndOwner) {
  const std::string dir = fresh_dir("metadata");
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = random_bytes(40000, 2);
  write_file(dir + "/old.mp3", mp3);
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    const char* line;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"compress", "L3PACK old.mp3", "old.mp3", "old.mp3.l3p"},
      {"compress -o", "L3PACK --mode=stored -o other.l3p old.mp3", "old.mp3", "other.l3p"},
      {"decompress", "mv old.mp3 kept.mp3 && L3PACK -d old.mp3.l3p", "old.mp3.l3p", "old.mp3"},
  };
  long ns = 123456789;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir + "/" + c.input;
    // 2001-02-03 and 2002-03-04, odd nanoseconds; an unusual owner and mode.
    const struct timespec times[2] = {{1015200000, ns}, {981158400, ns + 1}};
    ns += 1000;
    ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(in.c_str(), 0604), 0);
    if (root) {
      ASSERT_EQ(chown(in.c_str(), 4321, 8765), 0);
    }
    const struct stat before = stat_of(in);
    ASSERT_EQ(run_in(dir, c.line), 0);
    const struct stat out = stat_of(dir + "/" + c.output);
    EXPECT_EQ(out.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(out.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(out.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(out.st_atim.tv_nsec, before.st_atim.tv_nsec);
    EXPECT_EQ(out.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(out.st_uid, 4321u);
      EXPECT_EQ(out.st_gid, 8765u);
    }
  }
  EXPECT_EQ(read_file(dir + "/old.mp3"), mp3);
}

// As a user without privileges (who cannot give a file away, so that
// nothing after the output's opening sets its mode again, as root's change
// of owner does): every output has its input's permission bits, whatever
// the umask. Run as nobody when the tests run as root.
TEST(L3packFiles, OutputsKeepTheInputsModeForAnUnprivilegedUser) {
  const std::string dir = unprivileged_dir("files_mode");
  ASSERT_FALSE(dir.empty());
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = random_bytes(40000, 2);
  struct Case {
    const char* line;
    const char* input;
    mode_t mode;
    const char* output;
  };
  const Case cases[] = {
      {"L3PACK a.mp3", "a.mp3", 0644, "a.mp3.l3p"},
      {"L3PACK --mode=stored -o other.l3p b.mp3", "b.mp3", 0664, "other.l3p"},
      {"L3PACK -d a.mp3.l3p -o back.mp3", "a.mp3.l3p", 0604, "back.mp3"},
      {"L3PACK -T2 c.mp3 d.mp3", "c.mp3", 0640, "c.mp3.l3p"},
  };
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) write_file(dir + "/" + name, mp3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string in = dir + "/" + c.input;
    ASSERT_EQ(chmod(in.c_str(), c.mode), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(in.c_str(), 65534, 65534), 0);
    }
    std::string line = std::string("umask 077 && ") + c.line, why_not;
    line.replace(line.find("L3PACK"), 6, "'" L3PACK_BINARY "'");
    const CliRun r = run_sh_unprivileged(dir, line, &why_not);
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    ASSERT_EQ(r.code, 0) << r.err;
    char got[8], want[8];
    std::snprintf(got, sizeof got, "%04o", stat_of(dir + "/" + c.output).st_mode & 07777);
    std::snprintf(want, sizeof want, "%04o", c.mode);
    EXPECT_STREQ(got, want);
  }
  EXPECT_EQ(read_file(dir + "/back.mp3"), mp3);
}

// --rm removes the input only after its output file is complete, verified
// and renamed into place; never on a failure, never for standard input,
// and not when the output goes to standard output (as zstd).
TEST(L3packFiles, RemoveInputOnlyAfterSuccess) {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = random_bytes(40000, 2);
  const std::string base = fresh_dir("rm");
  write_file(base + "/a.mp3", mp3);
  ASSERT_EQ(run_in(base, "L3PACK -o good.l3p a.mp3"), 0);
  const Bytes good = read_file(base + "/good.l3p");
  Bytes bad = good;
  bad[bad.size() - 3] ^= 1;  // checksum

  struct Case {
    const char* line;
    int code;
    std::vector<std::string> after;  // the folder's listing afterwards
    const char* binary = L3PACK_BINARY;
  };
  // Every folder starts with a.mp3, b.mp3, g.mp3.l3p (good) and bad.mp3.l3p.
  const std::vector<Case> cases = {
      {"L3PACK --rm a.mp3", 0, {"a.mp3.l3p", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -d g.mp3.l3p", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3"}},
      {"L3PACK --rm -o x.l3p a.mp3", 0, {"b.mp3", "bad.mp3.l3p", "g.mp3.l3p", "x.l3p"}},
      {"L3PACK --rm -T2 a.mp3 b.mp3", 0, {"a.mp3.l3p", "b.mp3.l3p", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK -k --rm a.mp3", 0, {"a.mp3.l3p", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -k a.mp3", 0, {"a.mp3", "a.mp3.l3p", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -c a.mp3 >x.l3p", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p", "x.l3p"}},
      {"L3PACK --rm -dc g.mp3.l3p >x", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p", "x"}},
      {"L3PACK --rm <a.mp3 >x.l3p", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p", "x.l3p"}},
      {"L3PACK --rm -o x.l3p - <a.mp3", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p", "x.l3p"}},
      {"L3PACK --rm -t g.mp3.l3p", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -l g.mp3.l3p", 0, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -d bad.mp3.l3p", 3, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"touch a.mp3.l3p && L3PACK --rm a.mp3", 2, {"a.mp3", "a.mp3.l3p", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm -T2 a.mp3 missing b.mp3", 2, {"a.mp3.l3p", "b.mp3.l3p", "bad.mp3.l3p", "g.mp3.l3p"}},
      {"L3PACK --rm --mode=model a.mp3", 2, {"a.mp3", "b.mp3", "bad.mp3.l3p", "g.mp3.l3p"}, L3PACK_FAULT_BINARY},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string dir = base + "/" + std::to_string(n++);
    fs::create_directories(dir);
    write_file(dir + "/a.mp3", mp3);
    write_file(dir + "/b.mp3", mp3);
    write_file(dir + "/g.mp3.l3p", good);
    write_file(dir + "/bad.mp3.l3p", bad);
    EXPECT_EQ(run_in(dir, c.line, c.binary), c.code);
    EXPECT_EQ(dir_listing(dir), c.after);
    // What is there is whole.
    if (fs::exists(dir + "/a.mp3.l3p") && c.code == 0) {
      EXPECT_EQ(run_in(dir, "L3PACK -t a.mp3.l3p"), 0);
    }
    if (fs::exists(dir + "/g.mp3")) {
      EXPECT_EQ(read_file(dir + "/g.mp3"), mp3);
    }
  }
}

// The commit of an output that fails fails its job: while l3pack --rm
// compresses a.mp3, a folder is made at a.mp3.l3p, so that the finished
// temporary output cannot be renamed to that name. (A folder there before
// the run is refused when the output is opened, another path.) The process
// is stopped once its temporary output exists and made to go on once the
// folder is there; a run that finished before it could be stopped is
// tried again. Exit 2, the input kept, nothing else left.
TEST(L3packFiles, AFailedCommitFailsTheJobAndKeepsTheInput) {
  Bytes one = small_mp3();
  if (one.empty()) one = random_bytes(40000, 2);
  Bytes mp3;  // some 16 s of MP3: time enough to stop l3pack
  for (int i = 0; i < 8; ++i) mp3.insert(mp3.end(), one.begin(), one.end());
  const std::string dir = fresh_dir("commit");
  bool stopped_in_time = false;
  for (int attempt = 0; attempt < 5 && !stopped_in_time; ++attempt) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_file(dir + "/a.mp3", mp3);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      execl(L3PACK_BINARY, L3PACK_BINARY, "--rm", "a.mp3", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Waits for the temporary output to appear (its name has ".l3tmp-").
    std::string temp;
    alignas(inotify_event) char events[4096];
    while (temp.empty()) {
      const ssize_t n = read(watch, events, sizeof events);
      ASSERT_GT(n, 0);
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(events + at);
        if (ev->len && std::strstr(ev->name, ".l3tmp-")) temp = ev->name;
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    close(watch);
    int status = 0;
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    // Stopped, the process does nothing meanwhile: while its temporary
    // output is there, the rename is still to come.
    if (!WIFSTOPPED(status)) continue;  // it had ended already
    stopped_in_time = fs::exists(dir + "/" + temp);
    if (stopped_in_time) {
      ASSERT_TRUE(fs::create_directory(dir + "/a.mp3.l3p"));
    }
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!stopped_in_time) continue;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(dir + "/a.mp3"), mp3) << "the input must be kept";
    EXPECT_TRUE(fs::is_directory(dir + "/a.mp3.l3p"));
    EXPECT_TRUE(fs::is_empty(dir + "/a.mp3.l3p"));
    EXPECT_EQ(dir_listing(dir), (std::vector<std::string>{".stderr", "a.mp3", "a.mp3.l3p"}));
    EXPECT_NE(slurp(dir + "/.stderr").find("cannot write output"), std::string::npos) << slurp(dir + "/.stderr");
  }
  EXPECT_TRUE(stopped_in_time) << "l3pack finished before it could be stopped, five times";
}

// -v draws a progress line on a terminal for inputs over 8 MiB, when
// decompressing and testing as when compressing; never when stderr is not
// a terminal, nor for small inputs (progress_line_test.cpp reads the line
// itself).
TEST(L3packFiles, ProgressBarOnATerminalInBothDirections) {
  if (run_command("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) missing";
  const std::string dir = fresh_dir("progress");
  write_file(dir + "/big.l3p", stored_archive(random_bytes(9u << 20, 4)));
  write_file(dir + "/small.l3p", stored_archive(random_bytes(100000, 5)));
  ASSERT_EQ(run_in(dir, "L3PACK -t big.l3p"), 0);
  struct Case {
    const char* line;
    bool bar;
  };
  const std::string l3pack = "'" L3PACK_BINARY "'";
  const Case cases[] = {
      // `script` gives the command a terminal as stdout and stderr.
      {"-v -d -c big.l3p >/dev/null", true},
      {"-v -t big.l3p", true},
      {"-v -o big.out -d big.l3p", true},
      {"-t big.l3p", false},
      {"-v -t small.l3p", false},
      {"-v -t big.l3p 2>/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string tty_out = dir + "/tty.txt";
    const std::string inner = l3pack + " " + c.line;
    ASSERT_EQ(run_command("cd '" + dir + "' && script -qfec \"" + inner + "\" /dev/null >'" + tty_out + "' </dev/null"),
              0);
    const std::string seen = slurp(tty_out);
    // Drawn from 0 (redrawn in place at most every 1/10 s, so a fast run
    // may show only its start), and erased at the end.
    const bool drawn = seen.find("\rbig.l3p:  0 %  0 B / 9216.") != std::string::npos;
    EXPECT_EQ(drawn, c.bar) << seen;
    if (drawn) {
      EXPECT_NE(seen.find("\r\033[K"), std::string::npos) << seen;
    }
  }
  EXPECT_EQ(read_file(dir + "/big.out"), random_bytes(9u << 20, 4));
}
