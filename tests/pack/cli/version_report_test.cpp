// SPDX-License-Identifier: BSD-3-Clause
// version_report_test.cpp - `l3pack -V` tells the truth: the release's
// version first, then model versions and archive formats that are exactly
// those this build writes (the header bytes of archives it writes now) and
// reads (the golden archives of every model version: decoded when listed,
// refused when not).
#include <gtest/gtest.h>
#include <l3pack.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "model/model_version.h"
#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kGolden = L3_GOLDEN_DIR;

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

// The numbers of "10", "1 and 2", "8, 9 and 10"; false on any other text.
bool parse_list(const std::string& s, std::set<int>& out) {
  for (size_t i = 0;;) {
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i) return false;
    out.insert(std::stoi(s.substr(i, j - i)));
    if (j == s.size()) return true;
    if (s.compare(j, 2, ", ") == 0) i = j + 2;
    else if (s.compare(j, 5, " and ") == 0) i = j + 5;
    else return false;
  }
}

// What one line of -V claims: "<verb> model version(s) LIST, archive format(s) LIST".
struct Claim {
  std::set<int> models, formats;
};
Claim claim(const std::string& line, const std::string& verb) {
  Claim c;
  // After "<what>" an optional plural s and a space: where the list starts.
  auto list_start = [&line](size_t at, const std::string& what) -> size_t {
    if (line.compare(at, what.size(), what) != 0) return std::string::npos;
    at += what.size();
    if (at < line.size() && line[at] == 's') ++at;
    return at < line.size() && line[at] == ' ' ? at + 1 : std::string::npos;
  };
  const size_t models = list_start(0, verb + " model version");
  const size_t comma = models == std::string::npos ? models : line.find(", archive format", models);
  const size_t formats = comma == std::string::npos ? comma : list_start(comma, ", archive format");
  const bool ok = formats != std::string::npos && parse_list(line.substr(models, comma - models), c.models) &&
                  parse_list(line.substr(formats), c.formats);
  EXPECT_TRUE(ok) << "not of the form \"" << verb << " model version(s) LIST, archive format(s) LIST\": " << line;
  return c;
}

class VersionReport : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch_dir() + "/VersionReport_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    CliRun r = run_l3pack(dir, "-V");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    text = lines_of(r.out);
    ASSERT_EQ(text.size(), 3u) << r.out;
  }
  std::string dir;
  std::vector<std::string> text;
};

}  // namespace

TEST_F(VersionReport, NamesTheReleaseFirstAndLongAndShortOptionsAgree) {
  EXPECT_EQ(text[0], std::string("l3pack ") + L3PACK_VERSION_STRING);
  EXPECT_EQ(text[0], "l3pack " + std::to_string(L3PACK_VERSION_MAJOR) + "." + std::to_string(L3PACK_VERSION_MINOR) +
                         "." + std::to_string(L3PACK_VERSION_PATCH));
  CliRun r = run_l3pack(dir, "--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lines_of(r.out), text);
}

// The header bytes (format, model version) of what the program writes on one
// thread and in parts on several, by default and at each level, against the
// "writes" line.
TEST_F(VersionReport, WritesWhatItSays) {
  const Claim writes = claim(text[1], "writes");
  fs::copy_file(kGolden + "/cbr128_joint.mp3", dir + "/in.mp3", fs::copy_options::overwrite_existing);
  // (A file with a cover gives an archive with an image.)
  fs::copy_file(kGolden + "/cover_art.mp3", dir + "/cover.mp3", fs::copy_options::overwrite_existing);
  std::set<int> formats;
  for (const char* args :
       {"-c in.mp3 > one.l3p", "-T4 --section-size=8K -c in.mp3 > parts.l3p", "-c cover.mp3 > cover.l3p"}) {
    CliRun r = run_l3pack(dir, args);
    ASSERT_EQ(r.code, 0) << args << ": " << r.err;
  }
  for (const char* name : {"one.l3p", "parts.l3p", "cover.l3p"}) {
    const Bytes a = read_file(dir + "/" + name);
    ASSERT_GE(a.size(), 8u) << name;
    formats.insert(a[4]);
    EXPECT_EQ(int{a[5]}, l3model::MODEL_VERSION) << name << ": the default";
  }
  EXPECT_EQ(formats, writes.formats) << text[1];
  // The models of the levels are those said, every one of them.
  std::set<int> models;
  for (int level = 1; level <= 9; ++level) {
    const std::string name = "level" + std::to_string(level) + ".l3p";
    CliRun r = run_l3pack(dir, "-q -" + std::to_string(level) + " -c in.mp3 > " + name);
    ASSERT_EQ(r.code, 0) << level << ": " << r.err;
    const Bytes a = read_file(dir + "/" + name);
    ASSERT_GE(a.size(), 8u) << name;
    models.insert(a[5]);
  }
  EXPECT_EQ(models, writes.models) << text[1];
}

// Every golden archive (tests/golden/model<N>, parts/ included) decodes when
// its model version is listed (or is read and not released yet: the fast
// model's) and is refused, naming the version, when it is not; the formats
// of the ones decoded are the listed formats.
TEST_F(VersionReport, ReadsWhatItSays) {
  const Claim reads = claim(text[2], "reads");
  std::set<int> folders, formats;
  for (const auto& entry : fs::recursive_directory_iterator(kGolden)) {
    if (entry.path().extension() != ".l3p") continue;
    const std::string rel = fs::relative(entry.path(), kGolden).string();
    const int model = std::stoi(rel.substr(5, rel.find('/') - 5));  // model<N>/...
    folders.insert(model);
    const Bytes a = read_file(entry.path().string());
    ASSERT_GE(a.size(), 8u) << rel;
    ASSERT_EQ(int{a[5]}, model) << rel << ": the folder names the model version in the header";
    CliRun r = run_l3pack(dir, "-t " + entry.path().string());
    // (A model read but not yet released is not listed, and still decodes.)
    if (reads.models.count(model) || !l3model::model_version_released(static_cast<uint8_t>(model))) {
      EXPECT_EQ(r.code, 0) << rel << ": " << r.err;
      formats.insert(a[4]);
    } else {
      EXPECT_EQ(r.code, 3) << rel;
      EXPECT_NE(r.err.find("model version " + std::to_string(model)), std::string::npos) << rel << ": " << r.err;
    }
  }
  for (int m : reads.models) EXPECT_TRUE(folders.count(m)) << "no golden archives of model version " << m;
  EXPECT_EQ(formats, reads.formats) << text[2];
}
