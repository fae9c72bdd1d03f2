// SPDX-License-Identifier: BSD-3-Clause
// concatenated_archives_test.cpp - archives one after another in one file
// or stream (`l3pack -c a b >ab.l3p`, `cat a.l3p b.l3p`) decode as xz
// streams and zstd frames do: each member whole and checked on its own, in
// order, whatever its format version; -t and -l take them (-lv a row for
// each); a damaged member stops the run with exit 3 after the output of
// the members before it; bytes after a member that are not an archive
// header are trailing data, a header cut short is damage. The program, the
// decoder itself and the C library's calls agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "l3pack.h"
#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/l3pack_api_runs.h"
#include "pack/parts_fixtures.h"

using namespace l3pack;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t SMALL_PART = 16u << 10;

Bytes join(std::initializer_list<const Bytes*> pieces) {
  Bytes all;
  for (const Bytes* p : pieces) all.insert(all.end(), p->begin(), p->end());
  return all;
}

// Three inputs and their archives: format 1, format 2 (parts), format 1 stored.
struct Members {
  Bytes a, b, c;     // the originals
  Bytes za, zb, zc;  // their archives
  Members() {
    a = small_mp3();
    if (a.empty()) a = random_bytes(40000, 1);
    b = long_mp3();
    c = random_bytes(5000, 7);
    za = pack_bytes(a, PackMode::Auto);
    zb = pack_parts(b, 4, SMALL_PART);
    zc = pack_bytes(c, PackMode::Auto);
  }
};

const Members& members() {
  static const Members m;
  return m;
}

// The whitespace-separated fields of each line of `text`.
std::vector<std::vector<std::string>> rows(const std::string& text) {
  std::vector<std::vector<std::string>> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> r;
    for (std::string w; f >> w;) r.push_back(w);
    v.push_back(r);
  }
  return v;
}

// l3pack in `dir` with the rest of a shell line (its own redirections).
CliRun l3pack_line(const std::string& dir, const std::string& line) {
  return run_sh(dir, "'" L3PACK_BINARY "' " + line);
}

}  // namespace

TEST(ConcatenatedArchives, DecoderTakesEachMemberInTurn) {
  const Members& m = members();
  ASSERT_EQ(m.zb[4], FORMAT_VERSION_PARTS);
  const Bytes all = join({&m.za, &m.zb, &m.zc});
  const Bytes original = join({&m.a, &m.b, &m.c});
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Bytes back;
    UnpackReport rep;
    ASSERT_EQ(unpack_parts(all, threads, &back, &rep), PackError::Ok);
    EXPECT_EQ(back, original);
    ASSERT_EQ(rep.members.size(), 3u);
    EXPECT_EQ(rep.members[0].archive_size, m.za.size());
    EXPECT_EQ(rep.members[1].archive_size, m.zb.size());
    EXPECT_EQ(rep.members[1].header.format_version, FORMAT_VERSION_PARTS);
    EXPECT_GE(rep.members[1].parts, 2u);
    EXPECT_EQ(rep.members[2].trailer.facts.original_size, m.c.size());
    EXPECT_EQ(rep.trailer.facts.original_size, original.size());
    EXPECT_EQ(rep.archive_size, all.size());
    EXPECT_EQ(rep.output_size, original.size());
  }
  // The same archive twice, and one member alone, as before.
  Bytes back;
  ASSERT_EQ(unpack_parts(join({&m.zc, &m.zc}), 1, &back), PackError::Ok);
  EXPECT_EQ(back, join({&m.c, &m.c}));
  UnpackReport one;
  ASSERT_EQ(unpack_parts(m.za, 1, &back, &one), PackError::Ok);
  EXPECT_EQ(one.members.size(), 1u);
}

TEST(ConcatenatedArchives, WhatFollowsAMemberDecidesTheError) {
  const Members& m = members();
  Bytes damaged_b = m.zb;
  damaged_b[damaged_b.size() / 2] ^= 0x20;
  Bytes version_c = m.zc;
  version_c[5] = l3model::NEWEST_READ_MODEL_VERSION + 1;  // a model version this build does not read
  const Bytes magic(MAGIC, MAGIC + 4);
  const Bytes zero{0}, text{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  const Bytes cut_magic(MAGIC, MAGIC + 3), cut_header(m.zc.begin(), m.zc.begin() + 6);
  const Bytes cut_c(m.zc.begin(), m.zc.end() - 10);
  struct Case {
    const char* what;
    Bytes archive;
    PackError expected;
    size_t members_before;  // whole members decoded before the failure
  };
  const Case cases[] = {
      {"a zero byte", join({&m.za, &zero}), PackError::TrailingData, 1},
      {"text", join({&m.za, &m.zc, &text}), PackError::TrailingData, 2},
      {"the magic alone", join({&m.za, &magic}), PackError::Truncated, 1},
      {"three bytes of the magic", join({&m.za, &cut_magic}), PackError::Truncated, 1},
      {"a header cut short", join({&m.za, &cut_header}), PackError::Truncated, 1},
      {"a member cut short", join({&m.za, &cut_c}), PackError::Truncated, 1},
      {"a damaged member of parts", join({&m.za, &damaged_b, &m.zc}), PackError::ChecksumMismatch, 1},
      {"a member of another version", join({&m.za, &version_c}), PackError::UnsupportedVersion, 1},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      Bytes back;
      UnpackReport rep;
      const PackError e = unpack_parts(c.archive, threads, &back, &rep);
      if (c.expected == PackError::ChecksumMismatch) {
        EXPECT_NE(e, PackError::Ok);  // any damage
        EXPECT_NE(e, PackError::ReadError);
      } else {
        EXPECT_EQ(error_name(e), error_name(c.expected));
      }
      EXPECT_EQ(rep.members.size(), c.members_before);
      // The members before the failure were written whole.
      const Bytes before = c.members_before == 1 ? m.a : join({&m.a, &m.c});
      ASSERT_GE(back.size(), before.size());
      EXPECT_TRUE(std::equal(before.begin(), before.end(), back.begin()));
    }
  }
}

TEST(ConcatenatedArchives, LibraryCallsReadThemAsTheProgramDoes) {
  const Members& m = members();
  const Bytes all = join({&m.za, &m.zb, &m.zc});
  const Bytes original = join({&m.a, &m.b, &m.c});
  Bytes out(original.size() + 10);
  size_t written = 0;
  ASSERT_EQ(l3pack_decompress(out.data(), out.size(), all.data(), all.size(), &written), L3PACK_DONE);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(written)), original);
  for (int threads : {1, 2}) {
    l3pack_dctx* d = l3pack_dctx_create();
    ASSERT_EQ(l3pack_dctx_set_threads(d, threads), L3PACK_OK);
    const StreamOutcome s = decompress_in_pieces(d, all, 4093, 7001);
    l3pack_dctx_free(d);
    EXPECT_EQ(s.result, L3PACK_DONE) << l3pack_error_name(s.result);
    EXPECT_EQ(s.out, original);
  }
  l3pack_info info{};
  ASSERT_EQ(l3pack_archive_info(all.data(), all.size(), &info), L3PACK_OK);
  EXPECT_EQ(info.original_size, original.size());
  EXPECT_EQ(info.archive_size, all.size());
  l3pack_info ia{}, ib{}, ic{};
  ASSERT_EQ(l3pack_archive_info(m.za.data(), m.za.size(), &ia), L3PACK_OK);
  ASSERT_EQ(l3pack_archive_info(m.zb.data(), m.zb.size(), &ib), L3PACK_OK);
  ASSERT_EQ(l3pack_archive_info(m.zc.data(), m.zc.size(), &ic), L3PACK_OK);
  EXPECT_EQ(info.frames, ia.frames + ib.frames + ic.frames);
  EXPECT_EQ(info.literal_bytes, ia.literal_bytes + ib.literal_bytes + ic.literal_bytes);
  EXPECT_EQ(info.format_version, 1u) << "the first member's";
  const Bytes trailing = join({&m.za, &m.zc, &m.c});
  EXPECT_EQ(l3pack_archive_info(trailing.data(), trailing.size(), &info), L3PACK_ERROR_TRAILING_DATA);
  EXPECT_EQ(l3pack_decompress(out.data(), out.size(), trailing.data(), trailing.size(), &written),
            L3PACK_ERROR_TRAILING_DATA);
}

TEST(ConcatenatedArchives, ProgramDecompressesTestsAndListsThem) {
  const Members& m = members();
  const std::string dir = scratch_dir() + "/concatenated";
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_file(dir + "/a.mp3", m.a);
  write_file(dir + "/b.mp3", m.b);
  // As the issue found it: one -c run over two files into one stream.
  ASSERT_EQ(l3pack_line(dir, "-c a.mp3 b.mp3 >ab.l3p").code, 0);
  CliRun r = l3pack_line(dir, "-dc ab.l3p");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), join({&m.a, &m.b}));
  EXPECT_EQ(r.err, "");

  // Formats 1, 2 and 1 joined, read from a file and from a pipe.
  const Bytes all = join({&m.za, &m.zb, &m.zc});
  const Bytes original = join({&m.a, &m.b, &m.c});
  write_file(dir + "/all.l3p", all);
  for (const char* line : {"-dc all.l3p", "-dc -T3 all.l3p", "-dc <all.l3p", "-d -o all.out all.l3p && cat all.out"}) {
    SCOPED_TRACE(line);
    r = l3pack_line(dir, line);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), original);
  }
  r = l3pack_line(dir, "-tv all.l3p");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("3 archives"), std::string::npos) << r.err;

  // -l: one row with the sums; -lv each member first. The same from a
  // pipe. (--robot gives the exact figures: "file", original, archive, ...)
  for (const char* line : {"-l --robot all.l3p", "-l --robot <all.l3p"}) {
    SCOPED_TRACE(line);
    r = l3pack_line(dir, line);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto t = rows(r.out);
    ASSERT_EQ(t.size(), 1u) << r.out;
    EXPECT_EQ(t[0].at(1), std::to_string(original.size()));
    EXPECT_EQ(t[0].at(2), std::to_string(all.size()));
  }
  r = l3pack_line(dir, "-l all.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(rows(r.out).size(), 2u) << r.out;  // the heads and one row
  for (const char* line : {"-lv --robot all.l3p", "-lv --robot <all.l3p"}) {
    SCOPED_TRACE(line);
    r = l3pack_line(dir, line);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto t = rows(r.out);
    ASSERT_EQ(t.size(), 4u) << r.out;
    const Bytes* sizes[] = {&m.a, &m.b, &m.c};
    const Bytes* archives[] = {&m.za, &m.zb, &m.zc};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(t[i].at(1), std::to_string(sizes[i]->size()));
      EXPECT_EQ(t[i].at(2), std::to_string(archives[i]->size()));
      EXPECT_NE(r.out.find("(archive " + std::to_string(i + 1) + " of 3)"), std::string::npos) << r.out;
    }
    EXPECT_EQ(t[3].at(1), std::to_string(original.size()));
    EXPECT_EQ(t[3].at(2), std::to_string(all.size()));
  }
  r = l3pack_line(dir, "-lv all.l3p");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("all.l3p (archive 3 of 3)"), std::string::npos) << r.out;

  // A damaged second member: exit 3 after the first member's output, no
  // output file; trailing garbage is still refused by every operation.
  Bytes damaged_b = m.zb;
  damaged_b[damaged_b.size() / 2] ^= 0x20;
  write_file(dir + "/bad.l3p", join({&m.za, &damaged_b, &m.zc}));
  const Bytes junk = random_bytes(100, 3);
  write_file(dir + "/junk.l3p", join({&m.za, &m.zc, &junk}));
  for (const char* line : {"-dc bad.l3p", "-dc -T2 bad.l3p", "-dc junk.l3p"}) {
    SCOPED_TRACE(line);
    r = l3pack_line(dir, line);
    EXPECT_EQ(r.code, 3) << r.err;
    const Bytes out(r.out.begin(), r.out.end());
    ASSERT_GE(out.size(), m.a.size());
    EXPECT_TRUE(std::equal(m.a.begin(), m.a.end(), out.begin()));
  }
  EXPECT_NE(l3pack_line(dir, "-dc junk.l3p").err.find("trailing data"), std::string::npos);
  for (const char* line : {"-t bad.l3p", "-t junk.l3p", "-l junk.l3p", "-l <junk.l3p", "-d bad.l3p"}) {
    r = l3pack_line(dir, line);
    EXPECT_EQ(r.code, 3) << line << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(dir + "/bad")) << "no output of a damaged file";
}
