// SPDX-License-Identifier: BSD-3-Clause
// lockstep_verifier_test.cpp - the verifier accepts an archive only when it
// decodes to exactly the input it is told of, passes every byte on to the
// real output, and never hangs on an archive that stops half-way.
#include <gtest/gtest.h>
#include <xxhash.h>

#include "pack/engine/lockstep_verifier.h"
#include "pack/pack_fixtures.h"

using namespace l3pack;

namespace {

Digest digest_of(const Bytes& b) {
  const XXH128_hash_t h = XXH3_128bits(b.data(), b.size());
  return Digest{b.size(), h.high64, h.low64};
}

// Writes `archive` through a verifier in pieces; returns its verdict.
// `turns`: the writer and the decoder take turns (as on one core).
bool verdict(const Bytes& archive, const Digest& input, Bytes* passed_on = nullptr, bool turns = false) {
  Bytes out;
  MemorySink sink(&out);
  LockstepVerifier v(sink, nullptr, turns);
  for (size_t at = 0; at < archive.size(); at += 7000)
    EXPECT_TRUE(v.sink().write(archive.data() + at, std::min<size_t>(7000, archive.size() - at)));
  const bool ok = v.confirm(input);
  if (passed_on) *passed_on = out;
  return ok;
}

}  // namespace

// Side by side and taking turns; the input both below and above a turn's
// bytes, so that the close ends a turn or the turns pass several times.
TEST(LockstepVerifier, AcceptsOnlyTheExactInput) {
  for (const size_t size : {size_t{300000}, LockstepVerifier::VERIFY_TURN_BYTES * 5 / 2}) {
    const Bytes input = random_bytes(size, 5);
    const Bytes archive = pack_bytes(input, PackMode::Stored, false);
    const Digest d = digest_of(input);
    for (const bool turns : {false, true}) {
      SCOPED_TRACE(testing::Message() << "input " << size << (turns ? ", turns" : ", side by side"));
      Bytes passed;
      EXPECT_TRUE(verdict(archive, d, &passed, turns));
      EXPECT_EQ(passed, archive);

      Digest wrong_size = d;
      ++wrong_size.size;
      Digest wrong_hash = d;
      wrong_hash.low ^= 1;
      EXPECT_FALSE(verdict(archive, wrong_size, nullptr, turns));
      EXPECT_FALSE(verdict(archive, wrong_hash, nullptr, turns));
      Bytes damaged = archive;
      damaged[damaged.size() / 2] ^= 1;
      EXPECT_FALSE(verdict(damaged, d, nullptr, turns));
      EXPECT_FALSE(
          verdict(Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)), d, nullptr, turns));
      EXPECT_FALSE(verdict({}, d, nullptr, turns));
    }
  }
}
