// SPDX-License-Identifier: BSD-3-Clause
// l3pack_folders_test.cpp - l3pack -r on a folder tree: which files each
// operation takes (nested folders, archives already there, temporary
// outputs, symbolic links into another tree), in what order, with -T 2,
// a folder without -r, the line of totals of -v and -l, and a folder below
// that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "pack/cli/job_console.h"
#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

const Bytes& mp3_bytes() {
  static const Bytes b = [] {
    Bytes m = small_mp3();
    return m.empty() ? random_bytes(40000, 3) : m;
  }();
  return b;
}
const Bytes& noise() {
  static const Bytes b = random_bytes(3000, 21);
  return b;
}

// Every file and link below `dir`, relative to it, links not followed
// (the captured streams left out).
std::set<std::string> tree_of(const std::string& dir) {
  std::set<std::string> s;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    const bool folder = e.is_directory() && !e.is_symlink();
    if (rel != ".stdout" && rel != ".stderr" && !folder) s.insert(rel);
  }
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The names that per-file lines report, in order: -v summaries
// ("NAME: ...") on stderr, or the rows of -l ("...  NAME") on stdout.
std::vector<std::string> reported_names(const std::vector<std::string>& lines, bool list) {
  std::vector<std::string> v;
  for (const std::string& l : lines) {
    if (l.rfind("l3pack: ", 0) == 0 || l.rfind("total", 0) == 0 || l.find("total, ") != std::string::npos) continue;
    if (list) {
      if (l.find("original") == std::string::npos) v.push_back(l.substr(l.rfind("  ") + 2));
    } else {
      v.push_back(l.substr(0, l.find(": ")));
    }
  }
  return v;
}

// The names that notes ("l3pack: NAME: ... skipped") report.
std::vector<std::string> skipped_names(const std::vector<std::string>& lines) {
  std::vector<std::string> v;
  for (const std::string& l : lines)
    if (l.rfind("l3pack: ", 0) == 0 && l.find("skipped") != std::string::npos)
      v.push_back(l.substr(8, l.find(": ", 8) - 8));
  return v;
}

// The tree every case starts from:
//   tree/a.mp3, tree/b.bin, tree/sub/c.mp3.l3p (an archive), tree/sub/deeper/d.bin,
//   tree/sub/deeper/e.bin.l3p (an archive), tree/sub/empty/,
//   tree/.x.bin.l3tmp-Ab12Cd (a temporary output left by a killed run),
//   tree/link_file -> ../outside/o.mp3, tree/link_dir -> ../outside,
//   tree/sub/link.l3p -> ../../outside/p.l3p;  outside/o.mp3, outside/p.l3p (an archive).
class L3packFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() + "/folders_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir + "/tree/sub/deeper");
    fs::create_directories(dir + "/tree/sub/empty");
    fs::create_directories(dir + "/outside");
    static const Bytes mp3_archive = pack_bytes(mp3_bytes(), l3pack::PackMode::Auto);
    static const Bytes noise_archive = pack_bytes(noise(), l3pack::PackMode::Auto);
    write_file(dir + "/tree/a.mp3", mp3_bytes());
    write_file(dir + "/tree/b.bin", noise());
    write_file(dir + "/tree/sub/c.mp3.l3p", mp3_archive);
    write_file(dir + "/tree/sub/deeper/d.bin", noise());
    write_file(dir + "/tree/sub/deeper/e.bin.l3p", noise_archive);
    write_file(dir + "/tree/.x.bin.l3tmp-Ab12Cd", noise());
    write_file(dir + "/outside/o.mp3", mp3_bytes());
    write_file(dir + "/outside/p.l3p", noise_archive);
    fs::create_symlink("../outside/o.mp3", dir + "/tree/link_file");
    fs::create_symlink("../outside", dir + "/tree/link_dir");
    fs::create_symlink("../../outside/p.l3p", dir + "/tree/sub/link.l3p");
    before = tree_of(dir);
  }
  std::string dir;
  std::set<std::string> before;
};

}  // namespace

TEST_F(L3packFolders, EachOperationTakesTheFilesBelowTheFolders) {
  struct Case {
    std::string args;
    int code;
    std::vector<std::string> taken;    // reported per file, in this order unless -T 2
    std::vector<std::string> skipped;  // noted under -v
    std::vector<std::string> made;     // new files, relative to dir
    std::string totals;                // start of the line of totals, "" for none
  };
  const std::vector<std::string> plain = {"tree/a.mp3", "tree/b.bin", "tree/sub/deeper/d.bin"};
  const std::vector<std::string> archives = {"tree/sub/c.mp3.l3p", "tree/sub/deeper/e.bin.l3p"};
  const std::vector<std::string> packed = {"tree/a.mp3.l3p", "tree/b.bin.l3p", "tree/sub/deeper/d.bin.l3p"};
  const std::vector<std::string> unpacked = {"tree/sub/c.mp3", "tree/sub/deeper/e.bin"};
  const Case cases[] = {
      {"-r -v tree", 0, plain, archives, packed, "total: 5 files (3 done, 2 skipped): "},
      {"--recursive -v -T 2 tree", 0, plain, archives, packed, "total: 5 files (3 done, 2 skipped): "},
      {"-r tree", 0, {}, {}, packed, ""},  // silent without -v
      {"-r -d -v tree", 0, archives, plain, unpacked, "total: 5 files (2 done, 3 skipped): "},
      {"-r -d -v -T 2 tree", 0, archives, plain, unpacked, "total: 5 files (2 done, 3 skipped): "},
      {"-r -t -v tree", 0, archives, plain, {}, "total: 5 files (2 done, 3 skipped): "},
      {"-r -l tree", 0, archives, {}, {}, "total, 5 files (2 done, 3 skipped)"},
      {"-r -v tree/sub/", 0, {"tree/sub/deeper/d.bin"}, archives, {"tree/sub/deeper/d.bin.l3p"}, ""},
      // Symbolic links named on the command line are followed.
      {"-r -v tree/link_dir", 0, {"tree/link_dir/o.mp3"}, {"tree/link_dir/p.l3p"}, {"outside/o.mp3.l3p"}, ""},
      {"-r -v tree/link_file", 0, {"tree/link_file"}, {}, {"tree/link_file.l3p"}, ""},
      // A failed file is counted apart, as the skipped ones; the others are done.
      {"-r -v tree nothere.mp3", 2, plain, archives, packed, "total: 6 files (3 done, 1 failed, 2 skipped): "},
      {"-v tree/a.mp3 nothere.mp3", 2, {"tree/a.mp3"}, {}, {"tree/a.mp3.l3p"}, "total: 2 files (1 done, 1 failed): "},
      {"-l tree/sub/c.mp3.l3p nothere.l3p", 2, {"tree/sub/c.mp3.l3p"}, {}, {}, "total, 2 files (1 done, 1 failed)"},
      // Without -r a folder is skipped with one line, as xz and zstd do.
      {"-v tree", 2, {}, {"tree"}, {}, ""},
      {"-r -v tree/a.mp3", 0, {"tree/a.mp3"}, {}, {"tree/a.mp3.l3p"}, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.args);
    const CliRun r = run_l3pack(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    const bool list = c.args.find("-l") != std::string::npos;
    const std::vector<std::string> err = lines_of(r.err), shown = lines_of(list ? r.out : r.err);
    std::vector<std::string> taken = reported_names(shown, list);
    if (c.args.find("-T 2") != std::string::npos) {
      std::vector<std::string> want = c.taken;
      std::sort(want.begin(), want.end());
      std::sort(taken.begin(), taken.end());
      EXPECT_EQ(taken, want) << r.err;
    } else {
      EXPECT_EQ(taken, c.taken) << r.err << r.out;
    }
    EXPECT_EQ(skipped_names(err), c.skipped) << r.err;
    std::set<std::string> after = before;
    after.insert(c.made.begin(), c.made.end());
    EXPECT_EQ(tree_of(dir), after);
    const std::string last = shown.empty() ? "" : shown.back();
    if (c.totals.empty()) {
      EXPECT_EQ((list ? r.out : r.err).find("total"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(last.find(c.totals), std::string::npos) << last;
    }
  }
  // What the last decompression made is the original.
  SetUp();
  ASSERT_EQ(run_l3pack(dir, "-r -d tree").code, 0);
  EXPECT_EQ(read_file(dir + "/tree/sub/c.mp3"), mp3_bytes());
  EXPECT_EQ(read_file(dir + "/tree/sub/deeper/e.bin"), noise());
}

TEST_F(L3packFolders, FolderWithoutRecursiveIsRefusedInOneLine) {
  const CliRun r = run_l3pack(dir, "tree tree/a.mp3");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "l3pack: tree: is a directory, skipped\n");
  EXPECT_TRUE(fs::exists(dir + "/tree/a.mp3.l3p"));
}

TEST_F(L3packFolders, TotalsSumTheFiles) {
  CliRun r = run_l3pack(dir, "-r -v -T 2 tree");
  ASSERT_EQ(r.code, 0) << r.err;
  uint64_t in = 0, out = 0;
  for (const char* f : {"tree/a.mp3", "tree/b.bin", "tree/sub/deeper/d.bin"}) {
    in += fs::file_size(dir + "/" + f);
    out += fs::file_size(dir + "/" + f + ".l3p");
  }
  char want[128];
  std::snprintf(want, sizeof want, "total: 5 files (3 done, 2 skipped): %s -> %s (%.2f%% saved), ",
                l3pack::mib(in).c_str(),
                l3pack::mib(out).c_str(), l3pack::percent_saved(in, out));
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 2u + 3u + 1u) << r.err;  // two notes, three summaries, totals
  EXPECT_EQ(err.back().rfind(want, 0), 0u) << err.back() << " vs " << want;
  EXPECT_EQ(err.back().substr(err.back().size() - 2), " s") << err.back();

  // -l sums every column of its rows, exactly (--robot gives the exact
  // figures); the table's row names the counts.
  r = run_l3pack(dir, "-r -l --robot tree");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 5u + 1u) << r.out;  // five archives, totals
  auto fields_of = [](const std::string& row) {
    std::vector<std::string> v;
    std::istringstream in(row);
    for (std::string f; std::getline(in, f, '\t');) v.push_back(f);
    return v;
  };
  // After the row's kind: original, archive, saving, frames, raw, literals.
  std::vector<uint64_t> sum(7, 0);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const std::vector<std::string> f = fields_of(rows[i]);
    ASSERT_EQ(f.size(), 11u) << rows[i];
    EXPECT_EQ(f[0], "file");
    for (size_t k = 1; k <= 6; ++k)
      if (k != 3) sum[k] += std::stoull(f[k]);
  }
  const std::vector<std::string> total = fields_of(rows.back());
  ASSERT_EQ(total.size(), 10u) << rows.back();
  EXPECT_EQ(total[0], "totals");
  for (size_t k = 1; k <= 6; ++k) {
    if (k != 3) {
      EXPECT_EQ(std::stoull(total[k]), sum[k]) << "column " << k << ": " << rows.back();
    }
  }
  EXPECT_EQ(std::vector<std::string>(total.begin() + 7, total.end()), (std::vector<std::string>{"5", "0", "3"}))
      << "done, failed, skipped";
  EXPECT_EQ(sum[1], 2 * mp3_bytes().size() + 3 * noise().size()) << "sum of originals";
  r = run_l3pack(dir, "-r -l tree");
  EXPECT_NE(lines_of(r.out).back().find("total, 8 files (5 done, 3 skipped)"), std::string::npos) << r.out;
  // One file: no totals.
  r = run_l3pack(dir, "-v tree/a.mp3 -f");
  EXPECT_EQ(r.err.find("total"), std::string::npos) << r.err;
  r = run_l3pack(dir, "-l tree/a.mp3.l3p");
  EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
}

// A folder below a folder of -r that cannot be read fails the run (exit 2,
// the folder and the cause named) and the rest is done. Root reads any
// folder, so this runs as a user without privileges: nobody when the tests
// run as root. The tree: tree/a.mp3, tree/c.mp3.l3p (an archive), and
// tree/locked/ (mode 000) with b.mp3 and d.mp3.l3p below it.
TEST(L3packFoldersUnreadable, AFolderThatCannotBeReadFailsTheRun) {
  const std::string dir = unprivileged_dir("folders_locked");
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir + "/tree/locked");
  write_file(dir + "/tree/a.mp3", mp3_bytes());
  write_file(dir + "/tree/c.mp3.l3p", pack_bytes(mp3_bytes(), l3pack::PackMode::Auto));
  write_file(dir + "/tree/locked/b.mp3", mp3_bytes());
  write_file(dir + "/tree/locked/d.mp3.l3p", pack_bytes(mp3_bytes(), l3pack::PackMode::Auto));
  if (geteuid() == 0) {
    for (auto& e : fs::recursive_directory_iterator(dir)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod((dir + "/tree/locked").c_str(), 0), 0);
  struct Case {
    const char* args;
    std::vector<std::string> made;  // new files below tree
  };
  const Case cases[] = {
      {"-r tree", {"a.mp3.l3p"}},
      {"-r -T 2 tree", {"a.mp3.l3p"}},
      {"-r -t tree", {}},
      {"-r -d tree", {"c.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string why_not;
    const CliRun r = run_sh_unprivileged(dir, "'" L3PACK_BINARY "' " + std::string(c.args), &why_not);
    if (!why_not.empty()) {
      chmod((dir + "/tree/locked").c_str(), 0755);
      GTEST_SKIP() << why_not;
    }
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("tree/locked: Permission denied"), std::string::npos) << r.err;
    std::vector<std::string> want = {"a.mp3", "c.mp3.l3p", "locked"};
    want.insert(want.end(), c.made.begin(), c.made.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir_listing(dir + "/tree"), want);
    for (const std::string& m : c.made) fs::remove(dir + "/tree/" + m);
  }
  EXPECT_EQ(read_file(dir + "/tree/a.mp3"), mp3_bytes());
  chmod((dir + "/tree/locked").c_str(), 0755);
}
