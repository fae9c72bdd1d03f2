// SPDX-License-Identifier: BSD-3-Clause
// parts_fixtures.h - archives of parts (format version 2) for the tests of
// the parallel compressor and decompressor: written with small parts, and
// taken apart into their PART chunks.
#pragma once

#include <vector>

#include "pack/engine/parallel_compressor.h"
#include "pack/engine/parallel_decompressor.h"
#include "pack/pack_fixtures.h"

// pack_parallel into memory with `part_bytes` parts; fails the test on an error.
Bytes pack_parts(const Bytes& in, int threads, uint64_t part_bytes, l3pack::PackReport* report = nullptr,
                 l3pack::PackMode mode = l3pack::PackMode::Auto, bool verify = true);
// unpack_archive from memory with `threads`.
l3pack::PackError unpack_parts(const Bytes& archive, int threads, Bytes* out = nullptr,
                               l3pack::UnpackReport* report = nullptr);

// Where a PART chunk and the archive after it lie.
struct PartPlace {
  size_t head = 0;       // offset of the PART chunk's type byte
  uint64_t length = 0;   // archive bytes after the chunk
  uint64_t original = 0; // original bytes of the part
  size_t body() const { return head + 5 + 16; }
};
// The PART chunks of a format version 2 archive, in order (none when the
// archive is of another version or damaged).
std::vector<PartPlace> part_places(const Bytes& archive);
// A real MP3 of several parts at small part sizes (lame, else the longest
// conformance stream).
Bytes long_mp3();
