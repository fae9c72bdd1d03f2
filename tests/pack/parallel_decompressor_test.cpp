// SPDX-License-Identifier: BSD-3-Clause
// parallel_decompressor_test.cpp - reading archives of parts: an old-style
// reader refuses them; hostile PART chunks (lengths 0, huge, past the end,
// wrong original sizes) and damage end in the right error, without a crash
// or an allocation the size of a length field, whatever the threads; the
// first part's output is written before the rest of the archive is read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>

#include "pack/archive_format.h"
#include "pack/decompressor.h"
#include "pack/parts_fixtures.h"

using namespace l3pack;

namespace {

constexpr uint64_t SMALL_PART = 16u << 10;

const Bytes& parts_archive() {
  static const Bytes a = pack_parts(long_mp3(), 4, SMALL_PART);
  return a;
}

// The result of `run` in a child process allowed `headroom` bytes of
// address space beyond what it starts with: -1 for a crash, -2 for an
// allocation past the bound, else what `run` returned.
int in_bounded_child(const std::function<int()>& run, uint64_t headroom = 512u << 20) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(250);
    try {
      _exit(run());
    } catch (const std::bad_alloc&) {
      _exit(251);
    }
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -3;
  if (WIFSIGNALED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 251 ? -2 : code;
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
  later_model[5] ^= 1;
  Bytes flipped = a;
  flipped[p1.body() + p1.length / 2] ^= 0x20;
  Bytes hash = a;
  hash.back() ^= 1;
  Bytes trailing = a;
  trailing.push_back(0);
  const Bytes cut_in_part(a.begin(), a.begin() + static_cast<long>(p1.body() + p1.length / 2));
  const Bytes cut_in_head(a.begin(), a.begin() + static_cast<long>(p1.head + 9));
  const Bytes no_end(a.begin(), a.end() - static_cast<long>(CHUNK_END_BYTES));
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
