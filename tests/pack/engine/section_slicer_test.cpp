// SPDX-License-Identifier: BSD-3-Clause
// section_slicer_test.cpp - where the input is cut: parts join up to the
// input, cuts fall on frame headers within the search window (or on the
// target where there is none), and the cut after a raw train leaves at
// most the part's first frame raw.
#include <gtest/gtest.h>

#include "format/frame_header.h"
#include "pack/engine/cut_probe.h"
#include "pack/parts_fixtures.h"
#include "pack/engine/section_slicer.h"

using namespace l3pack;

namespace {

std::vector<Bytes> slice(const Bytes& in, uint64_t target, CutAt cut) {
  MemorySource src(in.data(), in.size());
  Xxh3Ptr hash(XXH3_createState());
  HashedSource hs(src, hash.get());
  SectionSlicer s(hs, target, cut);
  std::vector<Bytes> parts;
  for (int guard = 0; !s.ended() && guard < 10000; ++guard) {
    Bytes p;
    EXPECT_EQ(s.next(p), PackError::Ok);
    parts.push_back(p);
  }
  return parts;
}

bool starts_with_header(const Bytes& p) {
  return p.size() >= 4 && header_acceptable(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

size_t leading_raw(const Bytes& p, size_t n) {
  const std::vector<bool> raw = raw_records(p.data(), std::min(n, p.size()));
  size_t k = 0;
  while (k < raw.size() && raw[k]) ++k;
  return k;
}

}  // namespace

TEST(SectionSlicer, PartsJoinUpToTheInputAndCutWhereTheyShould) {
  const Bytes mp3 = long_mp3();
  std::string text;
  while (text.size() < 100000) text += "no frame header in here. ";
  struct Case {
    const char* what;
    Bytes input;
    uint64_t target;
    CutAt cut;
    bool on_header;  // every part after the first starts with a frame header
    bool exact;      // every part but the last is exactly the target
  };
  const Case cases[] = {
      {"mp3, after the raw train", mp3, 8192, CutAt::AfterRawTrain, true, false},
      {"mp3, first header", mp3, 8192, CutAt::FrameHeader, true, false},
      {"mp3, at the target", mp3, 8192, CutAt::Target, false, true},
      {"text has no header", Bytes(text.begin(), text.end()), 8192, CutAt::AfterRawTrain, false, true},
      {"empty", {}, 8192, CutAt::AfterRawTrain, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Bytes> parts = slice(c.input, c.target, c.cut);
    Bytes joined;
    for (size_t i = 0; i < parts.size(); ++i) {
      const Bytes& p = parts[i];
      EXPECT_EQ(p.empty(), c.input.empty());
      EXPECT_LE(p.size(), part_bytes_max(c.target));
      if (i + 1 < parts.size()) {
        EXPECT_GE(p.size(), c.target);
        EXPECT_LE(p.size(), c.target + part_search(c.target) + part_probe(c.target));
        if (c.exact) {
          EXPECT_EQ(p.size(), c.target);
        }
      }
      if (i > 0 && c.on_header) {
        EXPECT_TRUE(starts_with_header(p)) << "part " << i;
      }
      joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(joined, c.input);
    if (c.input.size() > 3 * c.target) {
      EXPECT_GE(parts.size(), 3u);
    }
  }
}

TEST(SectionSlicer, CutAfterTheRawTrainLeavesOnlyTheFirstFrameRaw) {
  const Bytes mp3 = long_mp3();
  const size_t probe = 16384;
  size_t trains_seen = 0;
  for (size_t from = 4096; from + 3 * probe < mp3.size(); from += 5000) {
    const size_t to = from + 4096;
    const size_t first = find_frame_cut(mp3.data(), mp3.size(), from, to);
    ASSERT_LT(first, to);
    const size_t clean = find_clean_cut(mp3.data(), mp3.size(), from, to, probe);
    ASSERT_GE(clean, first);
    const Bytes after_first(mp3.begin() + static_cast<long>(first), mp3.end());
    const Bytes after_clean(mp3.begin() + static_cast<long>(clean), mp3.end());
    const size_t train = leading_raw(after_first, probe);
    if (train > 1) ++trains_seen;
    if (clean == first) {
      // No train, or one that does not end within the probe.
      EXPECT_TRUE(train <= 1 || train == raw_records(after_first.data(), probe).size()) << from;
    } else {
      EXPECT_TRUE(starts_with_header(after_clean));
      EXPECT_LE(leading_raw(after_clean, probe), 1u) << from;
    }
  }
  std::printf("[ info ] %zu of the cuts tried start a raw train\n", trains_seen);
}
