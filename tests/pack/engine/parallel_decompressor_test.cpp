// SPDX-License-Identifier: BSD-3-Clause
// parallel_decompressor_test.cpp - reading archives of parts: an old-style
// reader refuses them; hostile PART chunks (lengths 0, huge, past the end,
// wrong original sizes, a chunk head claiming 4 GiB) and damage end in the
// right error, without a crash or an allocation the size of a length field,
// whatever the threads; the first part's output is written before the rest
// of the archive is read; while the output waits, no more parts are held
// than the threads allow; a part's output stops at its declared size.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/engine/decompressor.h"
#include "pack/parts_fixtures.h"

using namespace l3pack;

namespace {

constexpr uint64_t SMALL_PART = 16u << 10;

const Bytes& parts_archive() {
  static const Bytes a = pack_parts(long_mp3(), 4, SMALL_PART);
  return a;
}

// Hands out `head`, then `unit` `repeat` times, then `tail`, as one
// archive that need not be in memory; counts the bytes handed out.
class RepeatSource : public ByteSource {
 public:
  RepeatSource(Bytes head, Bytes unit, uint64_t repeat, Bytes tail)
      : head_(std::move(head)), unit_(std::move(unit)), tail_(std::move(tail)), repeat_(repeat) {}
  long read(uint8_t* buf, size_t n) override {
    const uint64_t units_end = head_.size() + repeat_ * unit_.size();
    size_t k = 0;
    while (k < n) {
      const uint64_t at = served_.load();
      const uint8_t* from;
      uint64_t left;
      if (at < head_.size()) {
        from = head_.data() + at;
        left = head_.size() - at;
      } else if (at < units_end) {
        const uint64_t in_unit = (at - head_.size()) % unit_.size();
        from = unit_.data() + in_unit;
        left = unit_.size() - in_unit;
      } else if (at < units_end + tail_.size()) {
        from = tail_.data() + (at - units_end);
        left = units_end + tail_.size() - at;
      } else {
        break;
      }
      const size_t m = static_cast<size_t>(std::min<uint64_t>(left, n - k));
      std::memcpy(buf + k, from, m);
      k += m;
      served_ += m;
    }
    return static_cast<long>(k);
  }
  uint64_t served() const { return served_.load(); }
  uint64_t size() const { return head_.size() + repeat_ * unit_.size() + tail_.size(); }

 private:
  Bytes head_, unit_, tail_;
  uint64_t repeat_;
  std::atomic<uint64_t> served_{0};
};

Bytes parts_header() {
  Bytes h(HEADER_BYTES);
  ArchiveHeader ah = current_header(l3model::MODEL_VERSION);
  ah.format_version = FORMAT_VERSION_PARTS;
  encode_header(ah, h.data());
  return h;
}

Bytes part_chunk(uint64_t archive_bytes, uint64_t original) {
  Bytes c(CHUNK_HEAD_BYTES + PART_PAYLOAD);
  encode_chunk_head(ChunkHead{CHUNK_PART, PART_PAYLOAD}, c.data());
  put_le64(&c[CHUNK_HEAD_BYTES], archive_bytes);
  put_le64(&c[CHUNK_HEAD_BYTES + 8], original);
  return c;
}

Bytes end_chunk(uint64_t original, const XXH128_hash_t& h) {
  Bytes c(CHUNK_END_BYTES);
  encode_chunk_head(ChunkHead{CHUNK_END, END_PAYLOAD}, c.data());
  encode_trailer(Trailer{original, 0, 0, 0, h.high64, h.low64}, &c[CHUNK_HEAD_BYTES]);
  return c;
}

// XXH3-128 of n zero bytes.
XXH128_hash_t zeros_hash(uint64_t n) {
  XXH3_state_t* st = XXH3_createState();
  XXH3_128bits_reset(st);
  const Bytes z(1u << 20, 0);
  for (uint64_t left = n; left > 0;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(left, z.size()));
    XXH3_128bits_update(st, z.data(), k);
    left -= k;
  }
  const XXH128_hash_t h = XXH3_128bits_digest(st);
  XXH3_freeState(st);
  return h;
}

// A stored archive of n zero bytes, in RLE blocks: a few bytes per 128 KiB.
Bytes zeros_archive(uint64_t n) {
  const XXH128_hash_t h = zeros_hash(n);
  return stored_archive_of_frame(hand_zstd_frame(ZSTD_WINDOW_LOG, {}, n), n, h.high64, h.low64);
}

// The archive with the PART chunk `index`'s fields set.
Bytes with_part_fields(const Bytes& a, size_t index, uint64_t length, uint64_t original) {
  const PartPlace p = part_places(a).at(index);
  Bytes b = a;
  put_le64(&b[p.head + 5], length);
  put_le64(&b[p.head + 13], original);
  return b;
}

}  // namespace

TEST(ParallelDecompressor, AnOldStyleReaderRefusesParts) {
  const Bytes& a = parts_archive();
  ASSERT_EQ(a[4], FORMAT_VERSION_PARTS);
  MemorySource src(a.data(), a.size());
  Bytes out;
  MemorySink sink(&out);
  EXPECT_EQ(unpack_stream(src, sink), PackError::UnsupportedVersion);
  EXPECT_TRUE(out.empty());
}

TEST(ParallelDecompressor, HostilePartsFailCleanlyWithAnyThreads) {
  const Bytes& a = parts_archive();
  const std::vector<PartPlace> parts = part_places(a);
  ASSERT_GE(parts.size(), 3u);
  const PartPlace& p1 = parts[1];
  Bytes nested = a;  // a part that is itself an archive of parts
  nested[p1.body() + 4] = FORMAT_VERSION_PARTS;
  Bytes unknown_chunk = a;
  unknown_chunk[p1.head] = CHUNK_STORED;
  Bytes later_model = a;
  later_model[5] = l3model::NEWEST_READ_MODEL_VERSION + 1;  // a model version this build does not read
  Bytes flipped = a;
  flipped[p1.body() + p1.length / 2] ^= 0x20;
  Bytes hash = a;
  hash.back() ^= 1;
  Bytes trailing = a;
  trailing.push_back(0);
  const Bytes cut_in_part(a.begin(), a.begin() + static_cast<long>(p1.body() + p1.length / 2));
  const Bytes cut_in_head(a.begin(), a.begin() + static_cast<long>(p1.head + 9));
  const Bytes no_end(a.begin(), a.end() - static_cast<long>(CHUNK_END_BYTES));
  auto with_part_chunk_length = [&](uint32_t len) {
    Bytes b = a;
    put_le32(&b[p1.head + 1], len);
    return b;
  };
  // Counts in the END chunk (the sums of the parts') or in a part's own.
  auto count_changed = [](Bytes b, size_t end_payload, size_t field) {
    b[end_payload + field] ^= 1;
    return b;
  };
  const size_t end = a.size() - END_PAYLOAD, part_end = p1.body() + p1.length - END_PAYLOAD;
  // The writer cuts an input into two parts at least: an archive of parts
  // with none, and one of the first part alone (the part's own END chunk,
  // which has its size, counts and checksum, as the archive's).
  Bytes no_parts(a.begin(), a.begin() + static_cast<long>(HEADER_BYTES));
  {
    const Bytes empty = pack_bytes({}, PackMode::Stored);
    no_parts.insert(no_parts.end(), empty.end() - static_cast<long>(CHUNK_END_BYTES), empty.end());
  }
  const PartPlace& p0 = parts[0];
  Bytes one_part(a.begin(), a.begin() + static_cast<long>(p0.body() + p0.length));
  one_part.insert(one_part.end(), one_part.end() - static_cast<long>(CHUNK_END_BYTES), one_part.end());
  struct Case {
    const char* what;
    Bytes archive;
    int expected;  // a PackError, or -4 for any damage value
  };
  const Case cases[] = {
      {"archive length 0", with_part_fields(a, 1, 0, p1.original), int(PackError::BadChunk)},
      {"archive length huge", with_part_fields(a, 1, uint64_t{1} << 62, p1.original), int(PackError::BadChunk)},
      {"archive length just past the bound", with_part_fields(a, 1, PART_ARCHIVE_MAX + 1, p1.original),
       int(PackError::BadChunk)},
      {"archive length past the end", with_part_fields(a, parts.size() - 1, PART_ARCHIVE_MAX, parts.back().original),
       int(PackError::Truncated)},
      {"archive length one short", with_part_fields(a, 1, p1.length - 1, p1.original), -4},
      {"original 0", with_part_fields(a, 1, p1.length, 0), int(PackError::BadChunk)},
      {"original huge", with_part_fields(a, 1, p1.length, ~uint64_t{0}), int(PackError::BadChunk)},
      {"original one more", with_part_fields(a, 1, p1.length, p1.original + 1), int(PackError::SizeMismatch)},
      {"original one less", with_part_fields(a, 1, p1.length, p1.original - 1), int(PackError::SizeMismatch)},
      {"a part of parts", nested, int(PackError::UnsupportedVersion)},
      {"another chunk instead of a part", unknown_chunk, int(PackError::BadChunk)},
      {"another model version", later_model, int(PackError::UnsupportedVersion)},
      {"a flipped bit in a part", flipped, -4},
      {"a flipped bit in the checksum", hash, int(PackError::ChecksumMismatch)},
      {"a byte after the end", trailing, int(PackError::TrailingData)},
      {"cut inside a part", cut_in_part, int(PackError::Truncated)},
      {"cut inside a PART chunk", cut_in_head, int(PackError::Truncated)},
      {"no END chunk", no_end, int(PackError::Truncated)},
      {"a PART chunk one byte longer", with_part_chunk_length(PART_PAYLOAD + 1), int(PackError::BadChunk)},
      {"a PART chunk claiming 4 GiB", with_part_chunk_length(0xFFFFFFFFu), int(PackError::BadChunk)},
      {"the END chunk's frames", count_changed(a, end, 8), int(PackError::CountMismatch)},
      {"the END chunk's raw frames", count_changed(a, end, 16), int(PackError::CountMismatch)},
      {"the END chunk's literal bytes", count_changed(a, end, 24), int(PackError::CountMismatch)},
      {"a part's frames", count_changed(a, part_end, 8), int(PackError::CountMismatch)},
      {"a part's literal bytes", count_changed(a, part_end, 24), int(PackError::CountMismatch)},
      {"no parts", no_parts, int(PackError::BadChunk)},
      {"one part", one_part, int(PackError::BadChunk)},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      const int r = in_bounded_child([&] { return int(unpack_parts(c.archive, threads)); });
      ASSERT_NE(r, -1) << "crashed";
      ASSERT_NE(r, -2) << "allocated past the bound";
      ASSERT_NE(r, int(PackError::Ok));
      if (c.expected == -4) {
        EXPECT_NE(r, int(PackError::ReadError));
        EXPECT_NE(r, int(PackError::WriteError));
      } else {
        EXPECT_EQ(error_name(PackError(r)), error_name(PackError(c.expected)));
      }
    }
  }
}

TEST(ParallelDecompressor, FirstPartIsWrittenBeforeTheRestIsRead) {
  // The source hands out the archive up to the middle of its third part,
  // then waits (at most ten seconds) until output has arrived.
  const Bytes& a = parts_archive();
  const std::vector<PartPlace> parts = part_places(a);
  ASSERT_GE(parts.size(), 3u);
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    size_t written = 0;
  } gate;
  struct GatedSource : ByteSource {
    const Bytes& a;
    size_t hold_at, pos = 0;
    Gate& g;
    bool waited_in_vain = false;
    GatedSource(const Bytes& a, size_t hold_at, Gate& g) : a(a), hold_at(hold_at), g(g) {}
    long read(uint8_t* buf, size_t n) override {
      if (pos == hold_at) {
        std::unique_lock<std::mutex> lock(g.m);
        waited_in_vain = !g.cv.wait_for(lock, std::chrono::seconds(10), [&] { return g.written > 0; });
      }
      const size_t end = pos < hold_at ? hold_at : a.size();
      const size_t k = std::min(n, end - pos);
      std::copy_n(a.data() + pos, k, buf);
      pos += k;
      return static_cast<long>(k);
    }
  } src(a, parts[2].body() + parts[2].length / 2, gate);
  struct GateSink : ByteSink {
    Gate& g;
    Bytes out;
    explicit GateSink(Gate& g) : g(g) {}
    bool write(const uint8_t* p, size_t n) override {
      out.insert(out.end(), p, p + n);
      {
        std::lock_guard<std::mutex> lock(g.m);
        g.written += n;
      }
      g.cv.notify_all();
      return true;
    }
  } sink(gate);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    src.pos = 0;
    gate.written = 0;
    sink.out.clear();
    EXPECT_EQ(unpack_archive(src, sink, threads), PackError::Ok);
    EXPECT_FALSE(src.waited_in_vain) << "no output before the archive was read on";
    EXPECT_EQ(sink.out, long_mp3());
  }
}

// A PART chunk's head that claims 4 GiB before 300 MiB of zeros: refused at
// the head, before any byte after it is read, in a child whose address
// space would not hold what the length claims.
TEST(ParallelDecompressor, APartChunkClaiming4GiBIsRefusedAtItsHead) {
  Bytes head = parts_header();
  head.push_back(CHUNK_PART);
  head.resize(head.size() + 4);
  put_le32(&head[head.size() - 4], 0xFFFFFFFFu);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const int r = in_bounded_child(
        [&] {
          RepeatSource src(head, Bytes(1u << 20, 0), 300, {});
          DiscardSink sink;
          const PackError e = unpack_archive(src, sink, threads);
          if (src.served() != head.size()) {
            std::fprintf(stderr, "read %llu bytes\n", static_cast<unsigned long long>(src.served()));
            return 200;
          }
          return int(e);
        },
        256u << 20);
    ASSERT_NE(r, -1) << "crashed";
    ASSERT_NE(r, -2) << "allocated past the bound";
    ASSERT_NE(r, 200) << "read past the PART chunk's head";
    EXPECT_EQ(error_name(PackError(r)), error_name(PackError::BadChunk));
  }
}

// An archive of 48 parts of 8 MiB of zeros each (a few hundred bytes of
// archive per part) whose output cannot be written for a while: the reader
// holds threads + 1 parts and reads no further, so that memory does not
// grow with the archive. The child's address space holds less than the
// decoded output of all parts.
TEST(ParallelDecompressor, PartsHeldAreBoundedWhileTheOutputWaits) {
  constexpr uint64_t PART = 8u << 20, COUNT = 48;
  Bytes unit = zeros_archive(PART);
  const Bytes chunk = part_chunk(unit.size(), PART);
  unit.insert(unit.begin(), chunk.begin(), chunk.end());
  const Bytes end = end_chunk(PART * COUNT, zeros_hash(PART * COUNT));
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const int r = in_bounded_child(
        [&] {
          RepeatSource src(parts_header(), unit, COUNT, end);
          // The first write waits until the whole archive has been read,
          // or for 300 ms.
          struct StallingSink : ByteSink {
            RepeatSource& src;
            uint64_t read_at_first_write = 0, written = 0;
            explicit StallingSink(RepeatSource& s) : src(s) {}
            bool write(const uint8_t*, size_t n) override {
              if (written == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (src.served() < src.size() && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                read_at_first_write = src.served();
              }
              written += n;
              return true;
            }
          } sink(src);
          const PackError e = unpack_archive(src, sink, threads);
          const uint64_t bound = HEADER_BYTES + (static_cast<uint64_t>(threads) + 1) * unit.size();
          if (sink.read_at_first_write > bound) {
            std::fprintf(stderr, "%llu archive bytes read before the first part was written, %llu allowed\n",
                         static_cast<unsigned long long>(sink.read_at_first_write),
                         static_cast<unsigned long long>(bound));
            return 200;
          }
          if (e == PackError::Ok && sink.written != PART * COUNT) return 201;
          return int(e);
        },
        256u << 20);
    ASSERT_NE(r, -1) << "crashed";
    ASSERT_NE(r, -2) << "allocated past the bound";
    ASSERT_NE(r, 200) << "the reader read past the parts it may hold";
    ASSERT_NE(r, 201) << "wrong output size";
    EXPECT_EQ(error_name(PackError(r)), error_name(PackError::Ok));
  }
}

// A part that declares 1 MiB of original bytes, whose stored section is
// otherwise sound and holds 2 GiB of zeros (66 KB of zstd): its output is
// refused as soon as it passes the declared size. Nothing past it is
// written, and the child needs no memory for the rest.
TEST(ParallelDecompressor, APartsOutputPastItsDeclaredSizeIsRefusedAsItComes) {
  constexpr uint64_t DECLARED = 1u << 20, HOLDS = uint64_t{2} << 30;
  const Bytes inner = zeros_archive(HOLDS);
  Bytes a = parts_header();
  const Bytes chunk = part_chunk(inner.size(), DECLARED);
  a.insert(a.end(), chunk.begin(), chunk.end());
  a.insert(a.end(), inner.begin(), inner.end());
  const Bytes end = end_chunk(DECLARED, zeros_hash(DECLARED));
  a.insert(a.end(), end.begin(), end.end());
  ASSERT_LT(a.size(), 70000u);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const int r = in_bounded_child(
        [&] {
          MemorySource src(a.data(), a.size());
          struct CountingSink : ByteSink {
            uint64_t written = 0;
            bool write(const uint8_t*, size_t n) override {
              written += n;
              return true;
            }
          } sink;
          const PackError e = unpack_archive(src, sink, threads);
          if (sink.written > DECLARED) {
            std::fprintf(stderr, "%llu bytes written\n", static_cast<unsigned long long>(sink.written));
            return 200;
          }
          return int(e);
        },
        256u << 20);
    ASSERT_NE(r, -1) << "crashed";
    ASSERT_NE(r, -2) << "allocated past the bound";
    ASSERT_NE(r, 200) << "more than the declared size written";
    EXPECT_EQ(error_name(PackError(r)), error_name(PackError::SizeMismatch));
  }
}
