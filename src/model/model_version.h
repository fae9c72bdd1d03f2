// SPDX-License-Identifier: BSD-3-Clause
// model_version.h - the version of the record model's coded form, and the
// digest that pins that form down.
//
// MODEL_VERSION is written into every archive; an archive decodes with the
// model code of the version that wrote it. MODEL_CODED_FORM_XXH3 is the
// XXH3-128 of what FramePacker writes for one generated frame stream
// (tests/model/model_version_test.cpp builds it). When that test fails, the
// coded bits have changed: if the change is meant, raise MODEL_VERSION, keep
// the old version's decoder readable beside the new one (the table in
// frame_stream_coder.cpp), add the new version's golden archives in
// tests/golden/model<N>/ and pin the new digest here. Never re-pin the
// digest of a version that has been released.
#pragma once

#include <cstdint>

namespace l3model {

constexpr uint8_t MODEL_VERSION = 10;

// The fast model (fewer and cheaper decisions per value; FramePacker writes
// it when asked, FrameUnpacker reads it by the version byte): levels 1-3.
// Released: its coded form is frozen as MODEL_VERSION's is, its golden
// archives are in tests/golden/model11/ and its digest is pinned below; the
// default stays MODEL_VERSION.
constexpr uint8_t FAST_MODEL_VERSION = 11;
constexpr bool FAST_MODEL_RELEASED = true;
// The newest model version this build reads.
constexpr uint8_t NEWEST_READ_MODEL_VERSION = FAST_MODEL_VERSION;
// A version a release may promise to read: every one this build reads but
// the fast model until it is released. What the program says it reads
// (its version report, its refusals) lists only these.
constexpr bool model_version_released(uint8_t version) {
  return version != FAST_MODEL_VERSION || FAST_MODEL_RELEASED;
}

// The oldest model version this build reads. Versions before it were written
// only by pre-release builds and are refused with an error naming them; from
// it up to MODEL_VERSION every version is read. Once a release has written a
// version this number never rises past it.
constexpr uint8_t OLDEST_READ_MODEL_VERSION = 10;

// XXH3-128 of the frame coder's output for the generated stream (high, low).
constexpr uint64_t MODEL_CODED_FORM_XXH3_HIGH = 0xc91329cf5ed43ca5;
constexpr uint64_t MODEL_CODED_FORM_XXH3_LOW = 0xa51f45b8b66a2746;

// The same for the same stream coded by the fast model (FAST_MODEL_VERSION).
// Pinned when the fast model was released (tests/golden/make_fast_goldens.sh
// printed the two values and wrote the fast model's golden archives); never
// re-pinned.
constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_HIGH = 0x1e2081bbcf76f840;
constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_LOW = 0xa9f551b1e5098a98;

}  // namespace l3model
