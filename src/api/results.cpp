// SPDX-License-Identifier: BSD-3-Clause
// results.cpp - classification and names of the public result values, and
// the tie between the damage results and the decoder's Damage causes.
#include "api/context.h"
#include "l3split.h"

// Ties the listed decoder damage causes to their public error codes at compile time, then
// classifies and names result codes for C callers. If result_of, a cause or a public code is
// renumbered so that a pair no longer matches, the build stops here instead of reporting the wrong
// error. The functions below keep no state and can be called in any order; l3_error_name falls
// back on the range test of l3_is_damage for codes it has no text for.
static_assert(result_of(DAMAGE_FRAMES_TRUNCATED) == L3_ERROR_FRAMES_TRUNCATED);
static_assert(result_of(DAMAGE_LITERALS_TRUNCATED) == L3_ERROR_LITERALS_TRUNCATED);
static_assert(result_of(DAMAGE_VARINT_TOO_LONG) == L3_ERROR_VARINT_TOO_LONG);
static_assert(result_of(DAMAGE_NO_START_MARKER) == L3_ERROR_NO_START_MARKER);
static_assert(result_of(DAMAGE_BAD_MARKER) == L3_ERROR_BAD_MARKER);
static_assert(result_of(DAMAGE_BAD_HEADER) == L3_ERROR_BAD_HEADER);
static_assert(result_of(DAMAGE_BAD_FIELD) == L3_ERROR_BAD_FIELD);
static_assert(result_of(DAMAGE_RAW_PART2_3) == L3_ERROR_RAW_PART2_3);
static_assert(result_of(DAMAGE_FIRST_RECORD_RESERVOIR) == L3_ERROR_FIRST_RECORD_RESERVOIR);
static_assert(result_of(DAMAGE_PART2_3_OVERFLOW) == L3_ERROR_PART2_3_OVERFLOW);
static_assert(result_of(DAMAGE_RESERVOIR_RANGE) == L3_ERROR_RESERVOIR_RANGE);
static_assert(result_of(DAMAGE_BAD_MAIN_DATA) == L3_ERROR_BAD_MAIN_DATA);
static_assert(result_of(DAMAGE_TAIL_COUNT) == L3_ERROR_TAIL_COUNT);
static_assert(result_of(DAMAGE_TAIL_BOUND) == L3_ERROR_TAIL_BOUND);
static_assert(result_of(DAMAGE_RUN_LENGTH) == L3_ERROR_RUN_LENGTH);

extern "C" {

// The sign alone decides, so a negative code without a name still counts as an error, while zero
// and positive codes do not.
int l3_is_error(int code) { return code < 0; }

// Damage is the closed range -63 to -1: -63 passes, while -64 is an error but not damage, and 0 is
// neither. A damage code numbered outside the range would be missed here.
int l3_is_damage(int code) { return code <= -1 && code >= -63; }

// Returns string literals, never null, so the caller must not free or change the text and may keep
// the pointer.
const char* l3_error_name(int code) {
  switch (code) {
    case L3_DONE: return "done";
    case L3_NEED_AUDIO_IN: return "need audio input";
    case L3_NEED_FRAMES_IN: return "need frame-stream input";
    case L3_NEED_LITERALS_IN: return "need literal-stream input";
    case L3_NEED_FRAMES_OUT: return "need frame-stream output space";
    case L3_NEED_LITERALS_OUT: return "need literal-stream output space";
    case L3_NEED_AUDIO_OUT: return "need audio output space";
    case L3_ERROR_FRAMES_TRUNCATED: return "frame stream truncated";
    case L3_ERROR_LITERALS_TRUNCATED: return "literal stream truncated";
    case L3_ERROR_VARINT_TOO_LONG: return "varint longer than 64 bits";
    case L3_ERROR_NO_START_MARKER: return "frame record before the first marker";
    case L3_ERROR_BAD_MARKER: return "bad marker";
    case L3_ERROR_BAD_HEADER: return "bad frame header in a record";
    case L3_ERROR_BAD_FIELD: return "side-information field out of range";
    case L3_ERROR_RAW_PART2_3: return "raw record with a part2_3_length";
    case L3_ERROR_FIRST_RECORD_RESERVOIR: return "bit reservoir used in a run's first record";
    case L3_ERROR_PART2_3_OVERFLOW: return "part2_3 data overflows the slot and reservoir";
    case L3_ERROR_RESERVOIR_RANGE: return "main data or leftover bits out of range";
    case L3_ERROR_BAD_MAIN_DATA: return "scale factor or spectral value not codable";
    case L3_ERROR_TAIL_COUNT: return "run tail bit count too large";
    case L3_ERROR_TAIL_BOUND: return "run tail bits out of range";
    case L3_ERROR_RUN_LENGTH: return "run length shorter than its frames written out";
    case L3_ERROR_IO: return "I/O error reported by a callback";
    case L3_ERROR_BAD_ARGUMENT: return "bad argument";
    case L3_ERROR_WRONG_STATE: return "no run of this kind on the context";
    case L3_ERROR_WRONG_THREAD: return "run continued on another thread (no longer returned)";
    // A code in the damage range without its own case still reads as damage; other unlisted
    // values, positive ones included, give the unknown text.
    default: return l3_is_damage(code) ? "damaged input" : "unknown result";
  }
}

}  // extern "C"
