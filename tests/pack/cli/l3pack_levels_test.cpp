// SPDX-License-Identifier: BSD-3-Clause
// l3pack_levels_test.cpp - levels on the command line: -1 .. -9 alone or
// among other short options, --fast and --best, the last one given
// counting; the model each writes (and the note while the fast model is
// not released); what -l, -lv and --robot say of archives of each model;
// and --help and the manual page telling the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/cli/args.h"
#include "pack/cli/help_text.h"
#include "pack/engine/pack_levels.h"
#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;
using namespace l3pack;

namespace {

ParsedArgs parse(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"l3pack"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_args(static_cast<int>(argv.size()), argv.data());
}

// A document's words one space apart: comment marks (" * ", "# ") and
// line breaks gone, roff's \(en as '-'.
std::string prose_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  const std::string raw = all.str();
  std::string text;
  bool space = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (raw.compare(i, 4, "\\(en") == 0) {
      c = '-';
      i += 3;
    }
    const bool mark = c == '*' && (i + 1 == raw.size() || raw[i + 1] == ' ' || raw[i + 1] == '\n') && space;
    if (c == ' ' || c == '\n' || c == '\t' || mark) {
      space = true;
    } else {
      if (space && !text.empty()) text += ' ';
      space = false;
      text += c;
    }
  }
  return text;
}

}  // namespace

TEST(L3packLevels, ParsedAsXzTakesThem) {
  struct Case {
    std::vector<std::string> words;
    int level;  // 0: none given
    bool to_stdout;
    Operation op;
  };
  const Case cases[] = {
      {{"a.mp3"}, 0, false, Operation::Compress},
      {{"-1", "a.mp3"}, 1, false, Operation::Compress},
      {{"-9", "a.mp3"}, 9, false, Operation::Compress},
      {{"-9c", "a.mp3"}, 9, true, Operation::Compress},
      {{"-c5", "a.mp3"}, 5, true, Operation::Compress},
      {{"-19"}, 9, false, Operation::Compress},  // two levels: the last counts
      {{"-9", "-2"}, 2, false, Operation::Compress},
      {{"--fast"}, LEVEL_FAST, false, Operation::Compress},
      {{"--best"}, LEVEL_BEST, false, Operation::Compress},
      {{"-3", "--best"}, 9, false, Operation::Compress},
      {{"--fast", "-4"}, 4, false, Operation::Compress},
      {{"-dc7", "a.mp3.l3p"}, 7, true, Operation::Decompress},  // taken, and of no effect there
      {{"-T2", "-8"}, 8, false, Operation::Compress},
      {{"--", "-9"}, 0, false, Operation::Compress},  // a file named -9
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const ParsedArgs p = parse(c.words);
    ASSERT_EQ(p.action, ParsedArgs::Run) << p.error;
    EXPECT_EQ(p.line.level, c.level);
    EXPECT_EQ(p.line.job.to_stdout, c.to_stdout);
    EXPECT_EQ(p.line.job.op, c.op);
  }
  EXPECT_EQ(parse({"--", "-9"}).line.files, (std::vector<std::string>{"-9"}));
  EXPECT_EQ(parse({"-T", "9"}).line.threads, 9);  // -T's value, not a level
  EXPECT_EQ(parse({"-T", "9"}).line.level, 0);

  // Not levels: -0 (xz's, which l3pack has not), zstd's --fast=N.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"-0"}, "unknown option -0"},
      {{"-90"}, "unknown option -0"},
      {{"--fast=3"}, "option --fast takes no value"},
      {{"--best=9"}, "option --best takes no value"},
      {{"--level=9"}, "unknown option --level=9"},
  };
  for (const auto& [words, error] : refused) {
    const ParsedArgs p = parse(words);
    EXPECT_EQ(p.action, ParsedArgs::UsageError) << words[0];
    EXPECT_EQ(p.error, error) << words[0];
  }
}

TEST(L3packLevels, EachLevelWritesItsModelAndListsItsClass) {
  const std::string dir = scratch_dir() + "/levels";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Bytes mp3 = small_mp3("--quiet -b 128", 3.0);
  if (mp3.empty()) mp3 = empty_granule_frames(120, 4);
  write_file(dir + "/a.mp3", mp3);
  ASSERT_EQ(run_l3pack(dir, "-o default.l3p a.mp3").code, 0);
  const Bytes strong = read_file(dir + "/default.l3p");
  struct Case {
    const char* option;
    int level;
  };
  const Case cases[] = {{"-1", 1}, {"-3", 3}, {"-4", 4}, {"-6", 6}, {"-9", 9}, {"--fast", 1}, {"--best", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string out = std::string("l") + std::to_string(c.level) + (c.option[1] == '-' ? "long" : "") + ".l3p";
    CliRun r = run_l3pack(dir, std::string(c.option) + " -o " + out + " a.mp3");
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes a = read_file(dir + "/" + out);
    ASSERT_GT(a.size(), 8u);
    const uint8_t model = level_model_version(c.level);
    EXPECT_EQ(a[5], model);
    if (model == l3model::MODEL_VERSION) {
      EXPECT_EQ(a, strong);  // the default's archive
    }
    // A note on standard error, exactly when the level's model is not written.
    if (level_falls_back(c.level)) {
      EXPECT_EQ(r.err, "l3pack: level " + std::to_string(c.level) +
                           ": the fast model is not released in this l3pack; writing model version 10\n");
      // -q: no note, the same archive.
      r = run_l3pack(dir, std::string(c.option) + " -q -c a.mp3");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), a);
    } else {
      EXPECT_EQ(r.err, "");
    }
    r = run_l3pack(dir, std::string("-d -c ") + c.option + " " + out);  // a level while decompressing: no note
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), mp3);
  }

  // -l of an archive of each model, the fast one written through the
  // engine (no level writes it before its release).
  write_file(dir + "/fast.l3p", pack_bytes(mp3, PackMode::Auto, true, nullptr, l3model::FAST_MODEL_VERSION));
  struct Listed {
    const char* file;
    const char* name;
    std::string verbose;
  };
  const Listed listed[] = {
      {"default.l3p", "strong", "strong (levels 4-9)"},
      {"fast.l3p", "fast",
       l3model::FAST_MODEL_RELEASED ? std::string("fast (levels 1-3)") : std::string("fast (a model not released)")},
  };
  for (const Listed& l : listed) {
    SCOPED_TRACE(l.file);
    CliRun r = run_l3pack(dir, std::string("-l ") + l.file);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = split_fields(r.out, '\n');
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_NE(rows[0].find("  level  name"), std::string::npos) << rows[0];
    std::istringstream row(rows[1]);
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;) cells.push_back(cell);
    ASSERT_GE(cells.size(), 2u);
    EXPECT_EQ(cells[cells.size() - 2], l.name) << rows[1];
    r = run_l3pack(dir, std::string("-lv ") + l.file);
    EXPECT_NE(r.out.find("\n  Level:           " + l.verbose + "\n"), std::string::npos) << r.out;
    r = run_l3pack(dir, std::string("-l --robot ") + l.file);
    const std::vector<std::string> f = split_fields(r.out.substr(0, r.out.size() - 1), '\t');
    // The robot's fields stay those of 1.0 (scripts take them by number):
    // the model version says the level.
    ASSERT_EQ(f.size(), 11u) << r.out;
    EXPECT_EQ(f[8], std::to_string(l.file[0] == 'f' ? l3model::FAST_MODEL_VERSION : l3model::MODEL_VERSION));
    EXPECT_EQ(f[10], l.file);
  }
  // The totals' row has no level.
  CliRun r = run_l3pack(dir, "-l default.l3p fast.l3p");
  const std::vector<std::string> rows = split_fields(r.out, '\n');
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[3].find("strong"), std::string::npos) << rows[3];
  EXPECT_EQ(rows[3].find("fast"), std::string::npos) << rows[3];
}

TEST(L3packLevels, HelpManualsHeaderAndModuleSayWhichModelEachLevelWrites) {
  // Either state of the switch, as the help would print it.
  const std::string released = level_help(true), unreleased = level_help(false);
  EXPECT_NE(released.find("levels 4-9: the strong model (model version 10)"), std::string::npos) << released;
  EXPECT_NE(released.find("levels 1-3: the fast model (model version 11)"), std::string::npos) << released;
  EXPECT_NE(unreleased.find("levels 4-9: the strong model (model version 10)"), std::string::npos) << unreleased;
  EXPECT_EQ(unreleased.find("model version 11"), std::string::npos) << unreleased;
  EXPECT_NE(unreleased.find("not write yet: model version 10"), std::string::npos) << unreleased;
  for (const std::string* h : {&released, &unreleased}) {
    EXPECT_NE(h->find("(default 6)"), std::string::npos) << *h;
    EXPECT_NE(h->find("--fast         level 1\n"), std::string::npos) << *h;
    EXPECT_NE(h->find("--best         level 9\n"), std::string::npos) << *h;
  }
  // The program prints this build's.
  const CliRun r = run_l3pack(scratch_dir(), "--help");
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(l3model::FAST_MODEL_RELEASED ? released : unreleased), std::string::npos) << r.out;
  EXPECT_EQ(r.out, help_text());
  // The manual pages, the C header and the Python module say the same of
  // this build: which model each level range writes, and, exactly until the
  // fast model is released, that it is not (levels 1-3 write model 10 too).
  for (const char* doc : {"man/l3pack.1", "man/l3pack.3", "include/l3pack.h", "python/l3pack/__init__.py"}) {
    SCOPED_TRACE(doc);
    const std::string text = prose_of(L3_SOURCE_DIR "/" + std::string(doc));
    EXPECT_NE(text.find("4-9"), std::string::npos);
    EXPECT_NE(text.find("strong model (model version 10"), std::string::npos);
    EXPECT_NE(text.find("fast model (model version 11)"), std::string::npos);
    EXPECT_EQ(text.find("is not released") != std::string::npos, !l3model::FAST_MODEL_RELEASED)
        << "the levels' text does not follow FAST_MODEL_RELEASED";
  }
  // So do the README and the library's and the format's pages: they name
  // the fast model's version and say it is not released exactly until it is.
  for (const char* doc : {"README.md", "docs/library.md", "docs/l3pack-format.md"}) {
    SCOPED_TRACE(doc);
    const std::string text = prose_of(L3_SOURCE_DIR "/" + std::string(doc));
    EXPECT_NE(text.find("model version 11"), std::string::npos);
    EXPECT_EQ(text.find("is not released") != std::string::npos, !l3model::FAST_MODEL_RELEASED)
        << "the text does not follow FAST_MODEL_RELEASED";
  }
}
