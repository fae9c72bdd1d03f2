// SPDX-License-Identifier: BSD-3-Clause
// l3pack_list_test.cpp - what -l prints about archives of both formats,
// read as files (head, tail and part heads) and from standard input
// (decoded): sizes in xz's units in the table, exact bytes, format, model
// version and parts under -v, and the same facts as fields under --robot.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pack/archive/archive_format.h"
#include "pack/cli/job_console.h"
#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The PART chunks of a format 2 archive, walked here from its bytes.
size_t part_chunks(const Bytes& a) {
  size_t n = 0;
  for (size_t at = l3pack::HEADER_BYTES; at + l3pack::CHUNK_HEAD_BYTES <= a.size();) {
    const l3pack::ChunkHead c = l3pack::decode_chunk_head(a.data() + at);
    if (c.type != l3pack::CHUNK_PART) break;
    ++n;
    at += l3pack::CHUNK_HEAD_BYTES + c.length + l3pack::get_le64(a.data() + at + l3pack::CHUNK_HEAD_BYTES);
  }
  return n;
}

}  // namespace

TEST(L3packList, TableInXzUnitsFactsWithVerboseAndRobotFields) {
  const std::string dir = scratch_dir() + "/list_forms";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Bytes mp3 = small_mp3("--quiet -b 128", 6.0);
  if (mp3.empty()) mp3 = empty_granule_frames(100, 5);
  write_file(dir + "/a.mp3", mp3);
  ASSERT_EQ(run_l3pack(dir, "-o one.l3p a.mp3").code, 0);
  ASSERT_EQ(run_l3pack(dir, "-o stored.l3p --mode=stored a.mp3").code, 0);
  ASSERT_EQ(run_l3pack(dir, "-o parts.l3p -T 4 --section-size=16K a.mp3").code, 0);
  struct Case {
    const char* name;
    unsigned format;
    size_t parts;
  };
  const Bytes parts_archive = read_file(dir + "/parts.l3p");
  const Case cases[] = {{"one.l3p", 1, 1}, {"stored.l3p", 1, 1}, {"parts.l3p", 2, part_chunks(parts_archive)}};
  ASSERT_GT(cases[2].parts, 2u);
  ASSERT_GE(mp3.size(), 10000u);  // shown in KiB
  for (const Case& c : cases) {
    const uint64_t archive = fs::file_size(dir + "/" + c.name);
    for (bool piped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (piped ? " from standard input" : ""));
      const std::string arg = piped ? "" : c.name;
      const std::string in = piped ? dir + "/" + c.name : "/dev/null";
      const std::string name = piped ? "(stdin)" : c.name;

      // The table: xz's units, no raw byte counts.
      CliRun r = run_l3pack(dir, "-l " + arg, in);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::vector<std::string> rows = split_fields(r.out, '\n');
      ASSERT_EQ(rows.size(), 2u) << r.out;
      std::istringstream row(rows[1]);
      std::string original, unit, size, unit2;
      row >> original >> unit >> size >> unit2;
      EXPECT_EQ(original + " " + unit, l3pack::human_bytes(mp3.size())) << rows[1];
      EXPECT_EQ(size + " " + unit2, l3pack::human_bytes(archive)) << rows[1];
      EXPECT_EQ(r.out.find(std::to_string(mp3.size())), std::string::npos) << r.out;
      EXPECT_EQ(rows[1].substr(rows[1].size() - name.size() - 8), "strong  " + name);

      // -v: exact bytes, format, model version and parts.
      r = run_l3pack(dir, "-lv " + arg, in);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::string want = name + "\n" +
                               "  Original size:   " + l3pack::human_bytes(mp3.size()) + " (" +
                               std::to_string(mp3.size()) + " B)\n";
      EXPECT_EQ(r.out.rfind(want, 0), 0u) << r.out;
      const std::string facts[] = {
          "\n  Archive size:    " + l3pack::human_bytes(archive) + " (" + std::to_string(archive) + " B)\n",
          "\n  Archive format:  " + std::to_string(c.format) + "\n",
          "\n  Model version:   10\n",
          "\n  Level:           strong (levels 4-9)\n",
          "\n  Parts:           " + std::to_string(c.parts) + "\n",
      };
      for (const std::string& f : facts) EXPECT_NE(r.out.find(f), std::string::npos) << f << " in\n" << r.out;
      EXPECT_EQ(split_fields(r.out, '\n').size(), 10u) << r.out;
      const std::string verbose = r.out;

      // --robot: the same facts, exactly, one tab between fields.
      r = run_l3pack(dir, "-l --robot " + arg, in);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::vector<std::string> f = split_fields(r.out.substr(0, r.out.size() - 1), '\t');
      ASSERT_EQ(f.size(), 11u) << r.out;
      EXPECT_EQ(f[0], "file");
      EXPECT_EQ(f[1], std::to_string(mp3.size()));
      EXPECT_EQ(f[2], std::to_string(archive));
      EXPECT_EQ(f[7], std::to_string(c.format));
      EXPECT_EQ(f[8], "10");
      EXPECT_EQ(f[9], std::to_string(c.parts));
      EXPECT_EQ(f[10], name);
      // The frames and literals of -lv are these.
      EXPECT_NE(verbose.find("\n  Frames:          " + f[4] + " (" + f[5] + " raw)\n"), std::string::npos) << verbose;
      EXPECT_NE(verbose.find("\n  Literal stream:  " + l3pack::human_bytes(std::stoull(f[6]))), std::string::npos)
          << verbose;
    }
  }
}
