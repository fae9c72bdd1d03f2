// SPDX-License-Identifier: BSD-3-Clause
// progress_line_test.cpp - the progress line of -v on a terminal, read back
// from a pseudo-terminal as a user would see it: drawn with its figures,
// redrawn in place, one line for all the files in flight, erased before
// every other line and at the end, never sharing a line with other output,
// fitted to the terminal's width; and the text of the line itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pack/cli/job_console.h"
#include "pack/pack_fixtures.h"
#include "pack/cli/pty_run.h"

namespace fs = std::filesystem;

namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "517 B", "47.8 KiB" ... "1.0 TiB".
bool is_size(const std::string& s) {
  const size_t space = s.find(' ');
  if (space == std::string::npos) return false;
  const std::string figure = s.substr(0, space), unit = s.substr(space + 1);
  if (unit == "B") return all_digits(figure);
  const size_t dot = figure.find('.');
  return (unit == "KiB" || unit == "MiB" || unit == "GiB" || unit == "TiB") && dot != std::string::npos &&
         all_digits(figure.substr(0, dot)) && figure.size() == dot + 2 && all_digits(figure.substr(dot + 1));
}

// "0:07", "12:34", "1:02:03".
bool is_clock(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos || !all_digits(s.substr(0, colon))) return false;
  const std::string rest = s.substr(colon + 1);
  return (rest.size() == 2 && all_digits(rest)) ||
         (rest.size() == 5 && rest[2] == ':' && all_digits(rest.substr(0, 2)) && all_digits(rest.substr(3)));
}

// Whether `s` is a progress line, "NAME:  37 %  3481.6 KiB / 9.0 MiB  12.1
// MiB/s  0:02 left" (the rate and time left as dashes until there is a
// rate); its NAME.
bool is_progress(const std::string& s, std::string* name = nullptr) {
  const size_t percent = s.find(" %  ");
  if (percent == std::string::npos) return false;
  size_t digits = percent;
  while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
  if (digits == percent || digits < 4 || s.compare(digits - 3, 3, ":  ") != 0) return false;
  if (name) *name = s.substr(0, digits - 3);
  std::string rest = s.substr(percent + 4);
  const size_t of = rest.find(" / ");
  if (of == std::string::npos || !is_size(rest.substr(0, of))) return false;
  rest = rest.substr(of + 3);
  size_t gap = rest.find("  ");
  if (gap == std::string::npos || !is_size(rest.substr(0, gap))) return false;
  rest = rest.substr(gap + 2);
  if (rest == "--- B/s  --:-- left") return true;
  gap = rest.find("/s  ");
  if (gap == std::string::npos || !is_size(rest.substr(0, gap))) return false;
  rest = rest.substr(gap + 4);
  return rest.size() > 5 && rest.compare(rest.size() - 5, 5, " left") == 0 && is_clock(rest.substr(0, rest.size() - 5));
}

std::string fresh_dir(const std::string& name) {
  const std::string d = scratch_dir() + "/progress_" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// An MP3 of at least `bytes` (a lame file over and over), and the options
// that compress it at a good pace; without lame, frames that the model codes
// quickly.
struct BigInput {
  Bytes bytes;
  std::string options;
};
BigInput big_input(size_t bytes) {
  const Bytes one = small_mp3();
  if (one.empty()) return {empty_granule_frames(bytes / 1044 + 1, 3), "--mode=model"};
  BigInput in;
  while (in.bytes.size() < bytes) in.bytes.insert(in.bytes.end(), one.begin(), one.end());
  return in;
}

std::string l3pack_line(const std::string& args) { return "'" L3PACK_BINARY "' " + args + " </dev/null"; }

// Checks what every run must show: each redraw a whole progress line within
// the width, no line that stayed on the screen holding progress text, and
// nothing left standing at the end.
void expect_clean_terminal(const PtyRun& r, int columns) {
  const std::vector<std::string> drawn = redrawn_texts(r.raw);
  for (const std::string& d : drawn) {
    EXPECT_TRUE(is_progress(d)) << "redrawn: [" << d << "]";
    EXPECT_LT(d.size(), static_cast<size_t>(columns)) << d;
  }
  const TerminalText t = terminal_text(r.raw);
  for (const std::string& l : t.lines) {
    EXPECT_EQ(l.find(" left"), std::string::npos) << "progress left in a line: [" << l << "]";
    EXPECT_EQ(l.find(" %  "), std::string::npos) << "progress left in a line: [" << l << "]";
  }
  EXPECT_EQ(t.left, "") << "the progress line was not erased at the end";
}

}  // namespace

// Several files on four threads: their summaries, a refusal and the
// totals arrive while others are in flight; each stands on a line of its
// own, the line of the files in flight comes back under them, and it
// counts all of them ("3 files: ...").
TEST(ProgressLine, SeveralFilesShareOneLineThatOtherLinesNeverShare) {
  const std::string dir = fresh_dir("several");
  fs::create_directories(dir + "/d");
  const BigInput big = big_input(9u << 20);
  for (const char* n : {"x1.mp3", "x2.mp3", "x3.mp3"}) write_file(dir + "/d/" + n, big.bytes);
  Bytes small = small_mp3();
  if (small.empty()) small = random_bytes(20000, 4);
  write_file(dir + "/d/y1.mp3", small);
  write_file(dir + "/d/y2.mp3", small);
  write_file(dir + "/d/y2.mp3.l3p", {1, 2, 3});  // refused: exists
  write_file(dir + "/d/y3.mp3", small);
  const int columns = 100;
  const PtyRun r = run_on_pty(dir, l3pack_line("-r -T 4 -v " + big.options + " d"), columns);
  EXPECT_EQ(r.code, 2) << r.raw;
  expect_clean_terminal(r, columns);

  const std::vector<std::string> drawn = redrawn_texts(r.raw);
  size_t together = 0;
  for (const std::string& d : drawn) {
    std::string name;
    if (is_progress(d, &name) && (name == "2 files" || name == "3 files" || name == "4 files")) ++together;
  }
  EXPECT_GE(together, 1u) << "no line for several files in flight:\n" << r.raw;
  EXPECT_GE(drawn.size(), 3u) << "not redrawn:\n" << r.raw;

  // Every line the run printed, once, whole.
  const TerminalText t = terminal_text(r.raw);
  std::vector<std::string> want = {"d/x1.mp3: ", "d/x2.mp3: ", "d/x3.mp3: ", "d/y1.mp3: ", "d/y3.mp3: ",
                                   "l3pack: d/y2.mp3: output d/y2.mp3.l3p exists",
                                   "l3pack: d/y2.mp3.l3p: already has the .l3p suffix, skipped",
                                   "total: 7 files (5 done, 1 failed, 1 skipped): "};
  for (const std::string& w : want) {
    size_t n = 0;
    for (const std::string& l : t.lines) n += l.rfind(w, 0) == 0;
    EXPECT_EQ(n, 1u) << w << " in:\n" << r.raw;
  }
  EXPECT_EQ(t.lines.size(), want.size()) << r.raw;
}

// One file in each direction: its name on the line, erased before its
// summary; never without -v, nor for inputs of 8 MiB or less (a 9 MiB MP3's
// archive among them).
TEST(ProgressLine, OneFileIsErasedBeforeItsSummary) {
  const std::string dir = fresh_dir("one");
  const BigInput big = big_input(17u << 19);  // 8.5 MiB
  write_file(dir + "/big.mp3", big.bytes);
  write_file(dir + "/small.mp3", Bytes(big.bytes.begin(), big.bytes.begin() + 100000));
  write_file(dir + "/big.l3p", stored_archive(random_bytes(9u << 20, 4)));
  struct Case {
    std::string args;
    std::string summary;  // the start of the one line that stays
    bool drawn;
  };
  const Case cases[] = {
      {"-v -f --no-verify " + big.options + " big.mp3", "big.mp3: ", true},
      {"-v -t big.l3p", "big.l3p: 9.00 MiB, archive OK", true},
      {"-v -d -c big.l3p >/dev/null", "big.l3p: 9.00 MiB", true},
      {"-v -t big.mp3.l3p", "big.mp3.l3p: ", false},
      {"-t big.l3p", "", false},
      {"-v -f small.mp3", "small.mp3: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const PtyRun r = run_on_pty(dir, l3pack_line(c.args));
    ASSERT_EQ(r.code, 0) << r.raw;
    expect_clean_terminal(r, 80);
    const TerminalText t = terminal_text(r.raw);
    if (c.summary.empty()) {
      EXPECT_TRUE(t.lines.empty()) << r.raw;
    } else {
      ASSERT_EQ(t.lines.size(), 1u) << r.raw;
      EXPECT_EQ(t.lines[0].rfind(c.summary, 0), 0u) << t.lines[0];
    }
    const std::vector<std::string> drawn = redrawn_texts(r.raw);
    EXPECT_EQ(!drawn.empty(), c.drawn) << r.raw;
    const std::string name = c.summary.substr(0, c.summary.find(": ") + 2);
    for (const std::string& d : drawn) EXPECT_EQ(d.rfind(name, 0), 0u) << d;
  }
}

// A name too long for the terminal: the line keeps the end of the name and
// all of the figures within the width.
TEST(ProgressLine, LongNameIsCutToTheWidth) {
  const std::string dir = fresh_dir("narrow");
  const std::string name = std::string(60, 'n') + "_end.mp3";
  const BigInput big = big_input(9u << 20);
  write_file(dir + "/" + name, big.bytes);
  const int columns = 72;
  const PtyRun r = run_on_pty(dir, l3pack_line("-v --no-verify " + big.options + " " + name), columns);
  ASSERT_EQ(r.code, 0) << r.raw;
  expect_clean_terminal(r, columns);
  const std::vector<std::string> drawn = redrawn_texts(r.raw);
  ASSERT_FALSE(drawn.empty()) << r.raw;
  for (const std::string& d : drawn) {
    EXPECT_EQ(d.rfind("...", 0), 0u) << d;
    EXPECT_NE(d.find("_end.mp3: "), std::string::npos) << d;
  }
}

// The line's text: percent, bytes done of the total in xz's units, the
// rate and the time left; the sums of several files, whose rates add up.
TEST(ProgressLine, TextOfTheLine) {
  using l3pack::ProgressFigures;
  struct Case {
    std::vector<ProgressFigures> files;
    int columns;
    const char* text;
  };
  const uint64_t MiB = 1u << 20;
  const Case cases[] = {
      {{{"a.mp3", 5 * MiB, 10 * MiB, 1.0}}, 80, "a.mp3:  50 %  5120.0 KiB / 10.0 MiB  5120.0 KiB/s  0:01 left"},
      {{{"a.mp3", 0, 10 * MiB, 0.0}}, 80, "a.mp3:  0 %  0 B / 10.0 MiB  --- B/s  --:-- left"},
      {{{"a.mp3", 1 * MiB, 4000 * MiB, 1.0}}, 80, "a.mp3:  0 %  1024.0 KiB / 4000.0 MiB  1024.0 KiB/s  1:06:39 left"},
      {{{"a", 3 * MiB, 4 * MiB, 1.0}, {"b", 1 * MiB, 8 * MiB, 0.5}}, 80,
       "2 files:  33 %  4096.0 KiB / 12.0 MiB  5120.0 KiB/s  0:02 left"},
      {{{"long_name.mp3", 5 * MiB, 10 * MiB, 1.0}}, 66,
       "...ame.mp3:  50 %  5120.0 KiB / 10.0 MiB  5120.0 KiB/s  0:01 left"},
      {{{"long_name.mp3", 5 * MiB, 10 * MiB, 1.0}}, 20, "  50 %  5120.0 KiB "},
      // Cut within "é" (two bytes): from the next character on.
      {{{"caf\xc3\xa9.mp3", 5 * MiB, 10 * MiB, 1.0}}, 64,
       "....mp3:  50 %  5120.0 KiB / 10.0 MiB  5120.0 KiB/s  0:01 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l3pack::progress_text(c.files, c.columns), c.text) << c.columns;
    if (c.columns >= 60) {
      EXPECT_TRUE(is_progress(c.text)) << c.text;  // the pty tests' reader knows the line
    }
  }
  for (const char* not_progress : {"a.mp3: 0.05 MiB -> 0.01 MiB (75.16% saved), model, 117 frames (0 raw), verified",
                                   "a.mp3:  99%", "a.mp3:  5 %  5 B / 9 B  1 B/s  0:01 lef"})
    EXPECT_FALSE(is_progress(not_progress)) << not_progress;
}

// Sizes as xz prints them.
TEST(ProgressLine, SizesInXzUnits) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {9999, "9999 B"},         {10000, "9.8 KiB"},
      {48900, "47.8 KiB"},  {9437184, "9216.0 KiB"},  {34707456, "33.1 MiB"},
      {uint64_t{5} << 40, "5120.0 GiB"}, {~uint64_t{0}, "16777216.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(l3pack::human_bytes(bytes), text) << bytes;
}
