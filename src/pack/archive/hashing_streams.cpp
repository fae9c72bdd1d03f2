// SPDX-License-Identifier: BSD-3-Clause
// hashing_streams.cpp - counting and hashing on the way through.
#include "pack/archive/hashing_streams.h"

namespace l3pack {

namespace {
// Taking a digest leaves the XXH3 state unchanged, so more bytes can be hashed afterwards.
Digest digest_of(const XXH3_state_t* hash, uint64_t size) {
  const XXH128_hash_t h = XXH3_128bits_digest(hash);
  return Digest{size, h.high64, h.low64};
}
}  // namespace

// The caller owns the state, and the reset wipes what it held, so one state can serve only one
// stream at a time.
HashedSource::HashedSource(ByteSource& src, XXH3_state_t* hash) : src_(src), hash_(hash) { XXH3_128bits_reset(hash_); }

long HashedSource::read(uint8_t* p, size_t n) {
  const long k = src_.read(p, n);
  if (k < 0) return -1;
  // Only a read of 0 marks the end; an error returns earlier and leaves ended() false.
  if (k == 0) {
    ended_ = true;
    return 0;
  }
  XXH3_128bits_update(hash_, p, static_cast<size_t>(k));
  bytes_ += static_cast<uint64_t>(k);
  return k;
}

Digest HashedSource::digest() const { return digest_of(hash_, bytes_); }

HashedSink::HashedSink(ByteSink& sink, XXH3_state_t* hash) : sink_(sink), hash_(hash) { XXH3_128bits_reset(hash_); }

bool HashedSink::write(const uint8_t* p, size_t n) {
  // The sink goes first, so size and hash cover accepted bytes only.
  if (!sink_.write(p, n)) {
    failed_ = true;
    return false;
  }
  XXH3_128bits_update(hash_, p, n);
  bytes_ += n;
  return true;
}

Digest HashedSink::digest() const { return digest_of(hash_, bytes_); }

}  // namespace l3pack
