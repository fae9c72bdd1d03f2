// SPDX-License-Identifier: BSD-3-Clause
// manual_examples_test.cpp - the EXAMPLES of man/l3pack.1 run as printed,
// one after the other in a folder holding the files they name: each ends
// with status 0 (pipelines included), what they pack comes back the same,
// and what they play is the song's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The command lines in the no-fill blocks (.nf ... .fi) of the EXAMPLES
// section, with roff's escapes for '-' and '\' undone.
std::vector<std::string> manual_examples(const std::string& page) {
  std::ifstream in(page);
  std::vector<std::string> v;
  bool examples = false, block = false;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(".SH", 0) == 0) examples = l == ".SH EXAMPLES";
    else if (examples && l == ".nf") block = true;
    else if (examples && l == ".fi") block = false;
    else if (examples && block) {
      std::string text;
      for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '\\' && i + 1 < l.size() && (l[i + 1] == '-' || l[i + 1] == 'e')) {
          text += l[i + 1] == '-' ? '-' : '\\';
          ++i;
        } else {
          text += l[i];
        }
      }
      v.push_back(text);
    }
  }
  return v;
}

// Every file below `dir` with its bytes.
std::map<std::string, Bytes> tree(const std::string& dir) {
  std::map<std::string, Bytes> m;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) m[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  return m;
}

}  // namespace

TEST(ManualExamples, RunAsPrinted) {
  const std::vector<std::string> examples = manual_examples(L3_SOURCE_DIR "/man/l3pack.1");
  // A folder, a tar, playing, testing and listing, at least.
  for (const char* kind : {"l3pack -r ", "tar cf - ", "| mpg123 -", "l3pack -t", "l3pack -l"}) {
    size_t n = 0;
    for (const std::string& e : examples) n += e.find(kind) != std::string::npos;
    EXPECT_GE(n, 1u) << "no example with \"" << kind << "\"";
  }
  ASSERT_FALSE(examples.empty()) << "no EXAMPLES in the man page";

  const std::string dir = scratch_dir() + "/manual_examples";
  fs::remove_all(dir);
  fs::create_directories(dir + "/music/live");
  fs::create_directories(dir + "/bin");
  Bytes song = small_mp3("--quiet -b 128", 3.0);
  if (song.empty()) song = empty_granule_frames(200, 8);
  write_file(dir + "/song.mp3", song);
  write_file(dir + "/music/a.mp3", small_mp3("--quiet -V 2", 2.0));
  write_file(dir + "/music/live/b.mp3", song);
  write_file(dir + "/music/cover.jpg", random_bytes(5000, 3));
  const std::map<std::string, Bytes> music = tree(dir + "/music");
  // The programs the examples call: this l3pack; an mpg123 that checks it
  // was given the song itself on standard input.
  fs::create_symlink(L3PACK_BINARY, dir + "/bin/l3pack");
  {
    std::ofstream player(dir + "/bin/mpg123");
    player << "#!/bin/sh\n[ \"$1\" = - ] && cmp -s - '" << dir << "/song.mp3'\n";
  }
  fs::permissions(dir + "/bin/mpg123", fs::perms::owner_all);

  for (const std::string& e : examples) {
    std::string quoted = e;
    for (size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) quoted.replace(at, 1, "'\\''");
    std::string line = "PATH='";
    line += dir + "/bin':\"$PATH\" bash -o pipefail -c '" + quoted + "'";
    const CliRun r = run_sh(dir, line);
    EXPECT_EQ(r.code, 0) << e << "\n" << r.err;
  }
  EXPECT_TRUE(tree(dir + "/music") == music) << "the folder after --rm there and back";
  EXPECT_TRUE(tree(dir + "/restored/music") == music) << "the tar unpacked";
  EXPECT_EQ(read_file(dir + "/song.mp3"), song);
  EXPECT_TRUE(fs::exists(dir + "/song.mp3.l3p"));
}
