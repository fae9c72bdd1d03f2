// SPDX-License-Identifier: BSD-3-Clause
// literal_hold_test.cpp - held literal chunks go out in the order they were
// made, each once the frame stream has moved MARKER_LAG past the position
// it waits for and CODER_LAG more coded frame bytes have gone out after
// that; the bytes released are exactly the chunks written, also across the
// hold's reuse of its buffer, which keeps its memory at about what it holds
// however much passes through; parts sent before they are due count as sent
// ahead until their frames are out.
#include <gtest/gtest.h>

#include "pack/engine/literal_hold.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

constexpr uint64_t LAG = LiteralHold::MARKER_LAG, CODER = LiteralHold::CODER_LAG;

// One literal chunk of `n` bytes of `fill`, as ChunkWriter lays it out.
Bytes chunk_bytes(size_t n, uint8_t fill) {
  Bytes out;
  MemorySink s(&out);
  ChunkWriter w(s);
  const Bytes payload(n, fill);
  EXPECT_TRUE(w.chunk(CHUNK_LITERALS, payload.data(), n));
  return out;
}

struct Held {
  LiteralHold hold;
  Bytes out;
  MemorySink sink{&out};
  ChunkWriter w{sink};

  void part(size_t n, uint8_t fill, uint64_t frame_pos) {
    const Bytes payload(n, fill);
    ASSERT_TRUE(hold.chunks().chunk(CHUNK_LITERALS, payload.data(), n));
    hold.close_part(frame_pos);
  }
  // Releases what is due at `coded`; returns the bytes that went out.
  Bytes release(uint64_t coded) {
    const size_t before = out.size();
    EXPECT_TRUE(hold.release(w, hold.due(coded), coded));
    return Bytes(out.begin() + static_cast<long>(before), out.end());
  }
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(LiteralHold, PartsGoOutInOrderOnceTheirFramesAreOut) {
  Held h;
  h.part(10, 'a', 100);  // a tail and a gap after frame position 100 ...
  h.part(20, 'b', 100);  // ... still the same gap
  h.part(30, 'c', 5000);
  h.hold.close_part(5000);  // nothing new: no part
  const Bytes a = chunk_bytes(10, 'a'), b = chunk_bytes(20, 'b'), c = chunk_bytes(30, 'c');
  EXPECT_EQ(h.hold.held(), a.size() + b.size() + c.size());

  // Not yet fed past the marker's lag: nothing is due, however much is coded.
  h.hold.frames_fed(100 + LAG - 1, 0);
  EXPECT_EQ(h.hold.due(~uint64_t{0} / 2), 0u);
  // Fed far enough for a and b (not c) while 1000 coded bytes were out: due
  // once the coder's lag has gone out after those 1000.
  h.hold.frames_fed(100 + LAG, 1000);
  EXPECT_EQ(h.release(1000 + CODER - 1), Bytes{});
  EXPECT_EQ(h.release(1000 + CODER), cat({a, b}));
  EXPECT_EQ(h.hold.held(), c.size());
  // c waits for its own marker, d (made later) for its own. The bytes of a
  // and b are dropped from the hold's buffer meanwhile; c comes out intact.
  h.part(40, 'd', 9000);
  h.hold.frames_fed(5000 + LAG, 70000);
  EXPECT_EQ(h.release(70000 + CODER), c);
  EXPECT_EQ(h.release(~uint64_t{0} / 2), Bytes{});
  h.hold.frames_fed(9000 + LAG, 80000);
  EXPECT_EQ(h.release(80000 + CODER), chunk_bytes(40, 'd'));
  EXPECT_EQ(h.hold.held(), 0u);
  // The buffer starts over: a new part comes out intact.
  h.part(5, 'e', 20000);
  h.hold.frames_fed(20000 + LAG, 90000);
  EXPECT_EQ(h.release(90000 + CODER), chunk_bytes(5, 'e'));
  EXPECT_EQ(h.out, cat({a, b, c, chunk_bytes(40, 'd'), chunk_bytes(5, 'e')}));
}

// What the writer's layout check adds up: a part sent before it is due is
// ahead of its frames until the frame stream has moved MARKER_LAG past it
// and CODER_LAG more coded bytes are out; a due part never counts.
TEST(LiteralHold, PartsSentAheadCountUntilTheirFramesAreOut) {
  Held h;
  h.part(10, 'a', 100);
  h.part(20, 'b', 200);
  h.part(30, 'c', 300);
  const size_t a = chunk_bytes(10, 'a').size(), b = chunk_bytes(20, 'b').size(), c = chunk_bytes(30, 'c').size();
  h.hold.frames_fed(100 + LAG, 500);  // a is due at 500 + CODER
  ASSERT_TRUE(h.hold.release(h.w, a + b, 500 + CODER));  // a due, b sent ahead
  EXPECT_EQ(h.hold.ahead(500 + CODER), b);
  ASSERT_TRUE(h.hold.release(h.w, c, 600));  // c sent ahead too
  EXPECT_EQ(h.hold.ahead(600), b + c);
  h.hold.frames_fed(200 + LAG, 700);  // b's frames out at 700 + CODER; c's not yet fed
  EXPECT_EQ(h.hold.ahead(700 + CODER - 1), b + c);
  EXPECT_EQ(h.hold.ahead(700 + CODER), c);
  h.hold.frames_fed(300 + LAG, 800);
  EXPECT_EQ(h.hold.ahead(800 + CODER), 0u);
  EXPECT_EQ(h.out, cat({chunk_bytes(10, 'a'), chunk_bytes(20, 'b'), chunk_bytes(30, 'c')}));
}

// 128 MiB of literal chunks pass through the hold, one 64 KiB part at a
// time, each released once the next is made: the hold's buffer is reused
// once what went out is the larger share of it, so it needs about two parts,
// in a child that may map 64 MiB more than it starts with. (A buffer that
// kept every byte that went out would need 192 MiB at its last growth.)
TEST(LiteralHold, ItsBufferStaysAboutWhatItHoldsWhateverPassesThrough) {
  constexpr size_t PART = 64u << 10, PARTS = 2048;
  const int r = in_bounded_child(
      [] {
        LiteralHold hold;
        struct CountingSink : ByteSink {
          uint64_t bytes = 0;
          bool write(const uint8_t*, size_t n) override {
            bytes += n;
            return true;
          }
        } sink;
        ChunkWriter w(sink);
        const Bytes payload(PART, 'x');
        uint64_t coded = 0;
        for (size_t i = 0; i < PARTS; ++i) {
          if (!hold.chunks().chunk(CHUNK_LITERALS, payload.data(), payload.size())) return 1;
          hold.close_part(i * LAG);
          // The frames of every part but the newest are out.
          hold.frames_fed(i * LAG, coded);
          coded += CODER;
          if (!hold.release(w, hold.due(coded), coded)) return 2;
          if (hold.held() != chunk_bytes(0, 0).size() + PART) return 3;
        }
        hold.frames_fed(PARTS * LAG, coded);
        if (!hold.release(w, hold.due(coded + CODER), coded + CODER) || hold.held() != 0) return 4;
        return sink.bytes == PARTS * (chunk_bytes(0, 0).size() + PART) ? 0 : 5;
      },
      64u << 20);
  ASSERT_NE(r, -1) << "crashed";
  ASSERT_NE(r, -2) << "allocated past the bound";
  EXPECT_EQ(r, 0);
}
