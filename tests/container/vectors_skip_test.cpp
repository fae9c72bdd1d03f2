// SPDX-License-Identifier: BSD-3-Clause
// vectors_skip_test.cpp - the tests that read the conformance streams, in a
// run without them (a plain clone): skipped, each with a reason that says
// where the streams were looked for and how to give them, after one note;
// and run on them once L3_VECTORS_DIR names a folder that holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char NEED_VECTORS[] = "RoundTrip.ConformanceStreams:FrameCrc.MatchesConformanceStreams";

// This test program run again on `filter` with L3_VECTORS_DIR=`dir`: its output.
std::string run_tests(const std::string& dir, const std::string& filter) {
  const std::string out = scratch_dir() + "/vectors_run.txt";
  const std::string cmd = "L3_VECTORS_DIR='" + dir + "' '" + fs::read_symlink("/proc/self/exe").string() +
                          "' --gtest_filter='" + filter + "' >'" + out + "' 2>&1";
  EXPECT_EQ(run_command(cmd), 0) << cmd;
  std::ifstream f(out);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

}  // namespace

TEST(ConformanceStreams, WithoutThemTheirTestsAreSkippedWithTheReason) {
  const std::string empty = scratch_dir() + "/no_vectors";
  fs::create_directories(empty);
  const std::string out = run_tests(empty, NEED_VECTORS);
  EXPECT_EQ(count(out, "[  SKIPPED ] RoundTrip.ConformanceStreams ("), 1u) << out;
  EXPECT_EQ(count(out, "[  SKIPPED ] FrameCrc.MatchesConformanceStreams ("), 1u) << out;
  const std::string reason = "no conformance streams (*.bit) in " + empty + "; configure with -DL3_VECTORS_DIR=DIR";
  EXPECT_EQ(count(out, reason), 3u) << "the note and each skipped test's reason:\n" << out;
  EXPECT_NE(out.find("\nnote: " + reason), std::string::npos) << "the note on a line of its own:\n" << out;

  // Another folder that holds the streams: the same tests run on them.
  const std::vector<std::string> real = conformance_streams();
  if (real.empty()) GTEST_SKIP() << vectors_missing_reason();
  const std::string copy = scratch_dir() + "/vectors_copy";
  fs::create_directories(copy);
  for (const std::string& path : real)
    fs::copy_file(path, copy + "/" + fs::path(path).filename().string(), fs::copy_options::overwrite_existing);
  const std::string ran = run_tests(copy, NEED_VECTORS);
  EXPECT_EQ(count(ran, "[       OK ] RoundTrip.ConformanceStreams ("), 1u) << ran;
  EXPECT_EQ(count(ran, "[       OK ] FrameCrc.MatchesConformanceStreams ("), 1u) << ran;
  EXPECT_EQ(count(ran, "SKIPPED"), 0u) << ran;
  EXPECT_EQ(count(ran, "note: "), 0u) << ran;
}
