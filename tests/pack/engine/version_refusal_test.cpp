// SPDX-License-Identifier: BSD-3-Clause
// version_refusal_test.cpp - archives of model and format versions this
// build does not read are refused, everywhere an archive is read (the
// program's -d, -t and -l, from a file and from stdin, and the library),
// with one line that names the version that wrote them.
#include <gtest/gtest.h>

#include <fstream>

#include "l3pack.h"
#include "model/frame_stream_coder.h"
#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

// The line the program prints after "l3pack: NAME: " for an archive of this
// model version, built from the model's table of the versions it reads
// (those released).
std::string expected_model_refusal(int version) {
  const l3model::ReadableVersions r = l3model::readable_model_versions();
  std::string list;
  for (size_t i = 0; i < r.count; ++i)
    if (l3model::model_version_released(r.versions[i])) list += (list.empty() ? "" : ", ") + std::to_string(r.versions[i]);
  return "written by model version " + std::to_string(version) +
         (version > r.versions[r.count - 1] ? " of a newer l3pack" : "") + ", which this l3pack does not read (it reads " +
         list + ")";
}

struct Refused {
  const char* what;
  size_t offset;  // header byte
  uint8_t value;
  std::string text;
};

std::vector<Refused> refused_headers() {
  std::vector<Refused> v;
  for (int version : {0, 3, 4, 5, 6, 7, 8, 9, 12, 255})
    if (!l3model::reads_model_version(static_cast<uint8_t>(version)))
      v.push_back({"model version", 5, static_cast<uint8_t>(version), expected_model_refusal(version)});
  v.push_back({"format version", 4, 4, "written in archive format version 4 by a newer l3pack, which this l3pack does "
                                       "not read (it reads 1, 2 and 3)"});
  v.push_back({"format version", 4, 0,
               "written in archive format version 0, which this l3pack does not read (it reads 1, 2 and 3)"});
  v.push_back({"compressor", 6, 2, "written with literal compressor 2, which this l3pack does not read (it reads 1)"});
  v.push_back({"flags", 7, 1, "written with archive flags 1, which this l3pack does not read"});
  return v;
}

// A whole, valid archive of this build (a small model archive).
Bytes good_archive() {
  const Bytes mp3 = small_mp3("--quiet -b 128", 0.5);
  return pack_bytes(mp3.empty() ? random_bytes(5000, 1) : mp3, mp3.empty() ? PackMode::Stored : PackMode::Model);
}

}  // namespace

TEST(VersionRefusal, ExampleVersionsAreNotInTheTable) {
  // 3 to 9 are pre-release models, 12 and 255 are newer than this build
  // (which reads 10, and the fast model 11, named once it is released);
  // 0 never existed.
  const std::string reads = l3model::FAST_MODEL_RELEASED ? "(it reads 10, 11)" : "(it reads 10)";
  EXPECT_EQ(refused_headers().size(), 14u);
  EXPECT_EQ(expected_model_refusal(9), "written by model version 9, which this l3pack does not read " + reads);
  EXPECT_EQ(expected_model_refusal(12),
            "written by model version 12 of a newer l3pack, which this l3pack does not read " + reads);
}

TEST(VersionRefusal, ProgramNamesTheVersionInOneLine) {
  const Bytes good = good_archive();
  const std::string dir = scratch_dir();
  for (const Refused& r : refused_headers()) {
    SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.value));
    Bytes bad = good;
    bad[r.offset] = r.value;
    write_file(dir + "/x.l3p", bad);
    for (const char* op : {"-dc", "-t", "-l"}) {
      SCOPED_TRACE(op);
      const CliRun file = run_l3pack(dir, std::string(op) + " x.l3p");
      EXPECT_EQ(file.code, 3);
      EXPECT_EQ(file.err, "l3pack: x.l3p: " + r.text + "\n");
      EXPECT_EQ(file.out.find("x.l3p"), std::string::npos) << "nothing decoded, no list row";
      const CliRun piped = run_sh(dir, "cat x.l3p | '" L3PACK_BINARY "' " + std::string(op));
      EXPECT_EQ(piped.code, 3);
      EXPECT_NE(piped.err.find(": " + r.text + "\n"), std::string::npos) << piped.err;
      EXPECT_EQ(piped.err.find('\n'), piped.err.size() - 1) << piped.err;
    }
    EXPECT_NE(run_l3pack(dir, "-d x.l3p").code, 0);
    EXPECT_FALSE(std::ifstream(dir + "/x").good()) << "no output file is left";
  }
  // The unchanged archive decodes, lists and tests.
  write_file(dir + "/y.l3p", good);
  for (const char* op : {"-t", "-l"}) EXPECT_EQ(run_l3pack(dir, std::string(op) + " y.l3p").code, 0) << op;
}

TEST(VersionRefusal, LibraryReturnsTheErrorAndItsMessage) {
  const Bytes good = good_archive();
  char msg[256];
  ASSERT_EQ(l3pack_header_message(good.data(), good.size(), msg, sizeof msg), L3PACK_OK);
  EXPECT_STREQ(msg, "");
  for (const Refused& r : refused_headers()) {
    SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.value));
    Bytes bad = good;
    bad[r.offset] = r.value;
    Bytes out(1 << 20);
    size_t written = 0;
    EXPECT_EQ(l3pack_decompress(out.data(), out.size(), bad.data(), bad.size(), &written),
              L3PACK_ERROR_UNSUPPORTED_VERSION);
    l3pack_info info;
    EXPECT_EQ(l3pack_archive_info(bad.data(), bad.size(), &info), L3PACK_ERROR_UNSUPPORTED_VERSION);
    if (r.offset <= 5) {
      EXPECT_EQ(r.offset == 5 ? info.model_version : info.format_version, r.value);
    }
    EXPECT_EQ(info.original_size, 0u);
    EXPECT_EQ(l3pack_header_message(bad.data(), HEADER_BYTES, msg, sizeof msg), L3PACK_ERROR_UNSUPPORTED_VERSION);
    EXPECT_EQ(std::string(msg), r.text);
    // Cut to the room given, always terminated.
    char small[12];
    EXPECT_EQ(l3pack_header_message(bad.data(), HEADER_BYTES, small, sizeof small), L3PACK_ERROR_UNSUPPORTED_VERSION);
    EXPECT_EQ(std::string(small), r.text.substr(0, sizeof small - 1));
    // Streaming decompression refuses it too.
    l3pack_dctx* d = l3pack_dctx_create();
    ASSERT_NE(d, nullptr);
    l3pack_in_buffer in{bad.data(), bad.size(), 0};
    int res = L3PACK_NEED_OUTPUT;
    for (int calls = 0; calls < 1000 && res > 0; ++calls) {
      l3pack_out_buffer ob{out.data(), out.size(), 0};
      res = l3pack_decompress_stream(d, &ob, &in, 1);
    }
    EXPECT_EQ(res, L3PACK_ERROR_UNSUPPORTED_VERSION);
    l3pack_dctx_free(d);
  }
  EXPECT_EQ(l3pack_header_message(good.data(), 5, msg, sizeof msg), L3PACK_ERROR_TRUNCATED);
  EXPECT_STREQ(msg, "archive truncated");
  EXPECT_EQ(l3pack_header_message(nullptr, 8, msg, sizeof msg), L3PACK_ERROR_BAD_ARGUMENT);
}
