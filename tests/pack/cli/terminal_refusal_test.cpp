// SPDX-License-Identifier: BSD-3-Clause
// terminal_refusal_test.cpp - as xz and zstd, l3pack neither reads
// compressed data from a terminal (-d, -t, -l with standard input on one)
// nor writes it to one (compressing to standard output on one): it refuses
// at once, with exit 1, before anything is read or made; -f allows it;
// decompressed data may go to a terminal. script(1) gives l3pack a
// terminal as standard input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

TEST(TerminalRefusal, CompressedDataNeverReadFromOrWrittenToATerminal) {
  if (run_command("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script (util-linux) missing";
  const std::string dir = scratch_dir() + "/terminal";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = random_bytes(20000, 1);
  write_file(dir + "/a.mp3", mp3);
  ASSERT_EQ(run_l3pack(dir, "-k a.mp3").code, 0);
  struct Case {
    const char* args;
    int code;
    const char* says;  // "" for nothing in particular
  };
  const char* const not_read = "l3pack: compressed data not read from a terminal (use -f to force)";
  const char* const not_written = "l3pack: compressed data not written to a terminal (use -f to force)";
  const Case cases[] = {
      {"-d", 1, not_read},
      {"-t", 1, not_read},
      {"-l", 1, not_read},
      {"-dc -", 1, not_read},
      {"-d -o out.mp3", 1, not_read},
      {"-d a.mp3.l3p -", 1, not_read},
      {"", 1, not_written},
      {"-c a.mp3", 1, not_written},
      {"-o - a.mp3", 1, not_written},
      {"-f -c a.mp3", 0, ""},
      {"-dc a.mp3.l3p", 0, ""},
      {"-t a.mp3.l3p", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The time bound turns a wait for the keyboard into a failure (124).
    const std::string inner = "timeout 10 '" L3PACK_BINARY "' " + std::string(c.args);
    const std::string seen_path = dir + "/.tty";
    const int code = run_command("cd '" + dir + "' && script -qec \"" + inner + "\" /dev/null >'" + seen_path +
                                 "' 2>&1 </dev/null");
    std::ifstream f(seen_path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string seen = text.str();
    EXPECT_EQ(code, c.code) << seen;
    EXPECT_NE(seen.find(c.says), std::string::npos) << seen;
    if (c.code != 0) {
      // One line, and the refusal comes before anything is made.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;
      EXPECT_FALSE(fs::exists(dir + "/out.mp3"));
      EXPECT_FALSE(fs::exists(dir + "/a.mp3.l3p.l3p"));
    }
  }
  EXPECT_EQ(read_file(dir + "/a.mp3"), mp3);
}
