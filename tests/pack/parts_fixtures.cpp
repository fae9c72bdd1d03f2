// SPDX-License-Identifier: BSD-3-Clause
// parts_fixtures.cpp - writing, reading and walking archives of parts.
#include "pack/parts_fixtures.h"

#include <gtest/gtest.h>

#include "pack/archive/archive_format.h"

using namespace l3pack;

// Packs bytes in memory through pack_parallel, unpacks them through unpack_archive and locates the
// PART chunks so that tests can alter them. Parts are asked for from two threads up, and the
// reported archive size must match what the sink received.
Bytes pack_parts(const Bytes& in, int threads, uint64_t part_bytes, PackReport* report, PackMode mode, bool verify) {
  ParallelOptions o;
  o.pack.mode = mode;
  o.pack.verify = verify;
  o.parts = threads >= 2;  // as the library's threads setting
  o.threads = threads;
  o.part_bytes = part_bytes;
  MemorySource src(in.data(), in.size());
  Bytes out;
  MemorySink sink(&out);
  PackReport rep;
  EXPECT_EQ(pack_parallel(src, sink, o, &rep), PackError::Ok);
  EXPECT_EQ(rep.archive_size, out.size());
  if (report) *report = rep;
  return out;
}

PackError unpack_parts(const Bytes& archive, int threads, Bytes* out, UnpackReport* report) {
  MemorySource src(archive.data(), archive.size());
  Bytes local;
  MemorySink sink(out ? out : &local);
  return unpack_archive(src, sink, threads, report);
}

// Returns nothing for an archive of another version. Each step jumps over a part's body by its
// stored length, and the walk ends at the first chunk of another type or one whose fields do not
// fit.
std::vector<PartPlace> part_places(const Bytes& a) {
  std::vector<PartPlace> v;
  if (a.size() < HEADER_BYTES || a[4] != FORMAT_VERSION_PARTS) return v;
  for (size_t p = HEADER_BYTES; p + CHUNK_HEAD_BYTES + PART_PAYLOAD <= a.size() && a[p] == CHUNK_PART;) {
    PartPlace place{p, get_le64(&a[p + 5]), get_le64(&a[p + 13])};
    v.push_back(place);
    p = place.body() + place.length;
  }
  return v;
}

Bytes long_mp3() {
  Bytes mp3 = small_mp3("--quiet -b 128", 6.0);
  if (mp3.empty()) mp3 = read_file(conformance_streams().at(0));
  return mp3;
}
