// SPDX-License-Identifier: BSD-3-Clause
// zstd_frame_reader_test.cpp - one zstd frame read across chunk payloads:
// split anywhere, with empty payloads; and each way it can go wrong (bytes
// after the frame, a frame that never ends, bad data, the feed's own error,
// a window larger than the archive's).
#include <gtest/gtest.h>
#include <zstd.h>

#include "pack/archive/archive_format.h"
#include "pack/pack_fixtures.h"
#include "pack/archive/zstd_frame_reader.h"

using namespace l3pack;

namespace {

struct ListFeed : PayloadFeed {
  std::vector<Bytes> payloads;
  size_t next_index = 0;
  PackError fail_at_end = PackError::Ok;  // returned instead of the end
  PackError next(std::vector<uint8_t>& payload, bool* end) override {
    if (next_index == payloads.size()) {
      if (fail_at_end != PackError::Ok) return fail_at_end;
      *end = true;
      return PackError::Ok;
    }
    payload = payloads[next_index++];
    return PackError::Ok;
  }
};

struct Outcome {
  Bytes out;
  PackError error = PackError::Ok;
  bool frame_done = false;
};

Outcome read_all(ListFeed& feed) {
  ZstdDCtxPtr d = make_archive_dctx();
  ZstdFrameReader r(d.get(), feed);
  Outcome o;
  uint8_t buf[1000];
  for (long k; (k = r.read(buf, sizeof buf)) != 0;) {
    if (k < 0) {
      o.error = r.error();
      break;
    }
    o.out.insert(o.out.end(), buf, buf + k);
  }
  o.frame_done = r.frame_done();
  return o;
}

// `frame` cut into pieces at `cuts` (offsets), an empty payload between each.
std::vector<Bytes> pieces(const Bytes& frame, std::vector<size_t> cuts) {
  std::vector<Bytes> v;
  size_t at = 0;
  cuts.push_back(frame.size());
  for (size_t c : cuts) {
    v.push_back(Bytes(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(c)));
    v.push_back({});
    at = c;
  }
  return v;
}

}  // namespace

TEST(ZstdFrameReader, OneFrameAcrossPayloadsAndEveryWayItFails) {
  const Bytes data = random_bytes(50000, 3);
  Bytes text(200000, 'a');  // expands a lot: output beyond one read
  Bytes frame(ZSTD_compressBound(data.size() + text.size()));
  Bytes both = data;
  both.insert(both.end(), text.begin(), text.end());
  frame.resize(ZSTD_compress(frame.data(), frame.size(), both.data(), both.size(), 3));
  ASSERT_FALSE(ZSTD_isError(frame.size()));

  struct Case {
    const char* what;
    std::vector<Bytes> payloads;
    PackError feed_error;
    PackError expect;
    bool frame_done;
  };
  Bytes with_tail = frame;
  with_tail.push_back(0);
  Bytes damaged = frame;
  damaged[0] ^= 0xFF;  // the frame magic
  // Frames that declare their window, as zstd writes them for a stream of
  // unknown length: the decoder would hold that window. 4 MiB is the
  // archive's; zstd itself would take up to 128 MiB.
  const Bytes small = random_bytes(5000, 4);
  const Bytes window_4m = hand_zstd_frame(ZSTD_WINDOW_LOG, small);
  const Bytes window_8m = hand_zstd_frame(ZSTD_WINDOW_LOG + 1, small);
  const Bytes window_128m = hand_zstd_frame(27, small);
  const Case cases[] = {
      {"one payload", {frame}, PackError::Ok, PackError::Ok, true},
      {"split with empties", pieces(frame, {1, 2, 17, frame.size() - 1}), PackError::Ok, PackError::Ok, true},
      {"byte after the frame, same payload", {with_tail}, PackError::Ok, PackError::CorruptLiterals, true},
      {"payload after the frame", {frame, {1}}, PackError::Ok, PackError::CorruptLiterals, true},
      {"frame cut short", {Bytes(frame.begin(), frame.end() - 3)}, PackError::Ok, PackError::Ok, false},
      {"damaged data", {damaged}, PackError::Ok, PackError::CorruptLiterals, false},
      {"feed fails", {Bytes(frame.begin(), frame.begin() + 100)}, PackError::Truncated, PackError::Truncated, false},
      {"4 MiB window declared", {window_4m}, PackError::Ok, PackError::Ok, true},
      {"8 MiB window declared", {window_8m}, PackError::Ok, PackError::CorruptLiterals, false},
      {"128 MiB window declared", {window_128m}, PackError::Ok, PackError::CorruptLiterals, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListFeed feed;
    feed.payloads = c.payloads;
    feed.fail_at_end = c.feed_error;
    const Outcome o = read_all(feed);
    EXPECT_EQ(o.error, c.expect);
    EXPECT_EQ(o.frame_done, c.frame_done);
    if (c.expect == PackError::Ok && c.frame_done) {
      EXPECT_EQ(o.out, c.payloads[0] == window_4m ? small : both);
    }
  }
}
