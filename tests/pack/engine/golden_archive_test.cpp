// SPDX-License-Identifier: BSD-3-Clause
// golden_archive_test.cpp - archives written by every model version this
// build reads still decode, and today's code writes the same bytes: the
// current model version's l3pack archives (and, once it is released, the
// fast model's at level 1) and the l3split streams of a fixed set of inputs
// (tests/golden, archives in tests/golden/model<N>).
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "support/test_support.h"

using namespace l3pack;

namespace {

const std::string kGolden = L3_GOLDEN_DIR;
// The archives the model version this build writes gives.
const std::string kCurrent = kGolden + "/model" + std::to_string(l3model::MODEL_VERSION);
// The archives level 1 gives once the fast model is released
// (tests/golden/make_fast_goldens.sh writes them).
const std::string kFast = kGolden + "/model" + std::to_string(l3model::FAST_MODEL_VERSION);

// The folders of archives this build writes, each with the level option
// that writes it: the default's, and level 1's once the fast model is
// released.
struct Written {
  std::string folder, level;
};
std::vector<Written> written_folders() {
  std::vector<Written> v = {{kCurrent, ""}};
  if (l3model::FAST_MODEL_RELEASED) v.push_back({kFast, "-1 "});
  return v;
}

// The model<N> folders: N and the path.
std::vector<std::pair<int, std::string>> version_folders() {
  std::vector<std::pair<int, std::string>> v;
  for (const auto& entry : std::filesystem::directory_iterator(kGolden)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind("model", 0) == 0) v.emplace_back(std::stoi(name.substr(5)), entry.path().string());
  }
  std::sort(v.begin(), v.end());
  return v;
}

struct GoldenStreams {
  std::string input, frames_digest, literals_digest;
};

std::vector<GoldenStreams> golden_list() {
  std::vector<GoldenStreams> v;
  std::ifstream f(kGolden + "/l3split_streams.xxh128");
  for (GoldenStreams g; f >> g.input >> g.frames_digest >> g.literals_digest;) v.push_back(g);
  return v;
}

std::string digest(const Bytes& b) {
  const XXH128_hash_t h = XXH3_128bits(b.data(), b.size());
  char s[33];
  std::snprintf(s, sizeof s, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return s;
}

// Runs a tool on files in a scratch folder; returns its exit status.
int run(const std::string& cmd) { return run_command(cmd + " 2>/dev/null"); }

}  // namespace

TEST(GoldenFiles, ListIsComplete) {
  // Every input of the list has an archive of the current model version, and
  // the list is not empty: raising MODEL_VERSION needs a new set of archives.
  // So has the fast model's once it is released (its release needs them:
  // tests/golden/make_fast_goldens.sh writes them), parts included.
  const auto list = golden_list();
  ASSERT_EQ(list.size(), 6u);
  for (const Written& w : written_folders()) {
    for (const GoldenStreams& g : list) EXPECT_FALSE(read_file(w.folder + "/" + g.input + ".l3p").empty()) << g.input;
    for (const char* name : {"cbr128_joint.mp3", "cover_art.mp3"})
      EXPECT_FALSE(read_file(w.folder + "/parts/" + name + ".l3p").empty()) << w.folder << " " << name;
  }
}

TEST(GoldenFiles, EveryModelVersionsArchivesDecompressToTheirInputs) {
  // Each model<N> folder (with its parts/ folder of format-2 archives) holds
  // archives written by model version N; each
  // decodes to its input, whose XXH3-128 is the one its trailer holds. The
  // folders of pre-release versions older than the oldest one read show that
  // their archives are refused cleanly instead.
  const std::string dir = scratch_dir();
  const auto folders = version_folders();
  ASSERT_FALSE(folders.empty());
  size_t archives = 0;
  for (const auto& [version, folder] : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string archive = entry.path().string(), name = entry.path().filename().string();
      if (!entry.is_regular_file() || entry.path().extension() != ".l3p") continue;
      SCOPED_TRACE(archive);
      ++archives;
      const Bytes packed = read_file(archive);
      ASSERT_GE(packed.size(), HEADER_BYTES + CHUNK_END_BYTES);
      EXPECT_EQ(packed[5], version) << "an archive in the folder of another model version";
      const Trailer t = decode_trailer(packed.data() + packed.size() - END_PAYLOAD);
      const std::string out = dir + "/" + name + ".out";
      if (version < l3model::OLDEST_READ_MODEL_VERSION) {
        // A pre-release version: refused, in one line naming the version.
        const std::string err = dir + "/" + name + ".err";
        EXPECT_EQ(run_command("'" L3PACK_BINARY "' -dc '" + archive + "' >'" + out + "' 2>'" + err + "'"), 3);
        const Bytes msg = read_file(err);
        const std::string text(msg.begin(), msg.end());
        EXPECT_NE(text.find("written by model version " + std::to_string(version) + ","), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        continue;
      }
      ASSERT_EQ(run("'" L3PACK_BINARY "' -dc '" + archive + "' >'" + out + "'"), 0);
      const Bytes back = read_file(out);
      const XXH128_hash_t h = XXH3_128bits(back.data(), back.size());
      EXPECT_EQ(h.high64, t.hash_high);
      EXPECT_EQ(h.low64, t.hash_low);
      EXPECT_EQ(back, read_file(kGolden + "/" + name.substr(0, name.size() - 4)));
    }
  }
  EXPECT_GE(archives, golden_list().size());
}

TEST(GoldenFiles, CompressingWritesTheCurrentVersionsArchives) {
  // The default level writes model<MODEL_VERSION>/; once the fast model is
  // released, level 1 writes model<FAST_MODEL_VERSION>/ (levels 2 and 3 and
  // --fast the same archives).
  const std::string dir = scratch_dir();
  for (const Written& w : written_folders()) {
    SCOPED_TRACE(w.folder);
    std::vector<std::string> options = {w.level + "-c", w.level + "-c --no-verify"};
    if (!w.level.empty()) options.insert(options.end(), {"-3 -c", "--fast -c --no-verify"});
    for (const GoldenStreams& g : golden_list()) {
      SCOPED_TRACE(g.input);
      for (const std::string& opts : options) {
        const std::string out = dir + "/" + g.input + ".l3p";
        ASSERT_EQ(run("'" L3PACK_BINARY "' " + opts + " <'" + kGolden + "/" + g.input + "' >'" + out + "'"), 0);
        EXPECT_EQ(read_file(out), read_file(w.folder + "/" + g.input + ".l3p")) << opts;
      }
    }
  }
}

TEST(GoldenFiles, L3splitWritesTheStoredStreams) {
  const std::string dir = scratch_dir();
  for (const GoldenStreams& g : golden_list()) {
    SCOPED_TRACE(g.input);
    const std::string fr = dir + "/g.frames", li = dir + "/g.lits", back = dir + "/g.back";
    ASSERT_EQ(run("'" L3_BINARY "' e '" + kGolden + "/" + g.input + "' '" + fr + "' '" + li + "'"), 0);
    EXPECT_EQ(digest(read_file(fr)), g.frames_digest);
    EXPECT_EQ(digest(read_file(li)), g.literals_digest);
    ASSERT_EQ(run("'" L3_BINARY "' d '" + fr + "' '" + li + "' '" + back + "'"), 0);
    EXPECT_EQ(read_file(back), read_file(kGolden + "/" + g.input));
  }
}

TEST(GoldenFiles, ArchiveOfPartsDecodesAndIsWrittenAgain) {
  // Format version 2, written by -T4 with 8 KiB parts: five parts of
  // cbr128_joint.mp3; two of cover_art.mp3, the first of format version 3.
  // The default level's, and level 1's once the fast model is released.
  const std::string dir = scratch_dir();
  for (const Written& w : written_folders()) {
    for (const char* name : {"cbr128_joint.mp3", "cover_art.mp3"}) {
      SCOPED_TRACE(w.folder + " " + name);
      const std::string input = kGolden + "/" + name, archive = w.folder + "/parts/" + name + ".l3p";
      ASSERT_EQ(read_file(archive).at(4), 2);
      for (const char* threads : {"-T1", "-T2"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir + "/back";
        ASSERT_EQ(run("'" L3PACK_BINARY "' -dc " + std::string(threads) + " '" + archive + "' >'" + out + "'"), 0);
        EXPECT_EQ(read_file(out), read_file(input));
      }
      for (const char* opts : {"-c -T4", "-c -T3 --no-verify"}) {
        SCOPED_TRACE(opts);
        const std::string out = dir + "/again.l3p";
        const std::string line = w.level + "--section-size=8K " + opts;
        ASSERT_EQ(run("'" L3PACK_BINARY "' " + line + " <'" + input + "' >'" + out + "'"), 0);
        EXPECT_EQ(read_file(out), read_file(archive));
      }
    }
  }
}

TEST(GoldenFiles, TheCoverIsCodedAsAnImageAndOnlyThere) {
  // cover_art.mp3 is mpeg2_mono_32k.mp3 with a 128-pixel JPEG cover in an
  // ID3v2.3 APIC frame: its archive is format version 3 and holds the cover
  // as an IMAGE record (the JPEG's bytes are nowhere in it); the archive of
  // parts has the image in its first part, a format version 3 archive. The
  // other inputs' archives are format version 1 and hold no IMAGE chunk.
  // The same of the fast model's archives once it is released.
  const Bytes cover = read_file(std::string(L3_SOURCE_DIR) + "/tests/image/fixtures/photo128_baseline.jpg");
  ASSERT_FALSE(cover.empty());
  for (const Written& w : written_folders()) {
    SCOPED_TRACE(w.folder);
    const Bytes one = read_file(w.folder + "/cover_art.mp3.l3p");
    ASSERT_GT(one.size(), HEADER_BYTES + CHUNK_HEAD_BYTES);
    EXPECT_EQ(one[4], FORMAT_VERSION_IMAGES);
    const Bytes parts = read_file(w.folder + "/parts/cover_art.mp3.l3p");
    const size_t first_part = HEADER_BYTES + CHUNK_HEAD_BYTES + PART_PAYLOAD;
    ASSERT_GT(parts.size(), first_part + HEADER_BYTES);
    EXPECT_EQ(parts[first_part + 4], FORMAT_VERSION_IMAGES);
    // The chunks of the single archive: one IMAGE chunk, coded smaller than
    // the cover; no run of the cover's bytes (its first 64) anywhere.
    size_t images = 0, at = HEADER_BYTES;
    while (at + CHUNK_HEAD_BYTES <= one.size()) {
      const ChunkHead c = decode_chunk_head(one.data() + at);
      if (c.type == CHUNK_IMAGE) {
        ++images;
        EXPECT_LT(c.length, cover.size());
      }
      at += CHUNK_HEAD_BYTES + c.length;
    }
    EXPECT_EQ(at, one.size());
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(std::search(one.begin(), one.end(), cover.begin(), cover.begin() + 64), one.end());
    for (const GoldenStreams& g : golden_list()) {
      if (g.input == "cover_art.mp3") continue;
      EXPECT_EQ(read_file(w.folder + "/" + g.input + ".l3p").at(4), FORMAT_VERSION) << g.input;
    }
  }
}
