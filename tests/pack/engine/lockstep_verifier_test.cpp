// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier_test.cpp - the verifier accepts an archive only when it
// decodes to exactly the input it is told of, passes every byte on to the
// real output, and never hangs on an archive that stops half-way: side by
// side, taking turns, and decoded after the last byte (short archives).
#include <gtest/gtest.h>
#include <xxhash.h>

#include "pack/engine/lockstep_verifier.h"
#include "pack/engine/pack_policy.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

constexpr size_t INLINE = PackOptions{}.verify_inline_bytes;  // the program's -T 1

Digest digest_of(const Bytes& b) {
  const XXH128_hash_t h = XXH3_128bits(b.data(), b.size());
  return Digest{b.size(), h.high64, h.low64};
}

// Writes `archive` through a verifier in pieces; returns its verdict.
// `inline_bytes` as the verifier takes it; `turns`: the writer and the
// decoder take turns (as on one core).
bool verdict(const Bytes& archive, const Digest& input, Bytes* passed_on = nullptr, size_t inline_bytes = INLINE,
             bool turns = false) {
  Bytes out;
  MemorySink sink(&out);
  LockstepVerifier v(sink, nullptr, inline_bytes, turns);
  for (size_t at = 0; at < archive.size(); at += 7000)
    EXPECT_TRUE(v.sink().write(archive.data() + at, std::min<size_t>(7000, archive.size() - at)));
  const bool ok = v.confirm(input);
  if (passed_on) *passed_on = out;
  return ok;
}

}  // namespace

// Side by side and taking turns; the input below and above a turn's bytes,
// so that the close ends a turn or the turns pass several times; and held
// for decoding after the last write (20,000 bytes), handed to the thread at
// the write past INLINE, or on the thread from the first byte (0).
TEST(LockstepVerifier, AcceptsOnlyTheExactInput) {
  for (const size_t size : {size_t{20000}, size_t{300000}, LockstepVerifier::VERIFY_TURN_BYTES * 5 / 2}) {
    const Bytes input = random_bytes(size, 5);
    const Bytes archive = pack_bytes(input, PackMode::Stored, false);
    const Digest d = digest_of(input);
    for (const size_t inline_bytes : {INLINE, size_t{0}})
      for (const bool turns : {false, true}) {
        SCOPED_TRACE(testing::Message() << "input " << size << ", inline " << inline_bytes
                                        << (turns ? ", turns" : ", side by side"));
        Bytes passed;
        EXPECT_TRUE(verdict(archive, d, &passed, inline_bytes, turns));
        EXPECT_EQ(passed, archive);

        Digest wrong_size = d;
        ++wrong_size.size;
        Digest wrong_hash = d;
        wrong_hash.low ^= 1;
        EXPECT_FALSE(verdict(archive, wrong_size, nullptr, inline_bytes, turns));
        EXPECT_FALSE(verdict(archive, wrong_hash, nullptr, inline_bytes, turns));
        Bytes damaged = archive;
        damaged[damaged.size() / 2] ^= 1;
        EXPECT_FALSE(verdict(damaged, d, nullptr, inline_bytes, turns));
        EXPECT_FALSE(verdict(Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)), d,
                             nullptr, inline_bytes, turns));
        EXPECT_FALSE(verdict({}, d, nullptr, inline_bytes, turns));
      }
  }
}
