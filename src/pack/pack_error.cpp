// pack_error.cpp - names of failure causes, as printed by the command line.
#include "pack/pack_error.h"

#include "core/codec_state.h"

namespace l3pack {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed. The
// switch has no default, which lets a compiler that checks enum switches report an enumerator
// added without a text.
const char* error_name(PackError e) {
  switch (e) {
    case PackError::Ok: return "ok";
    case PackError::ReadError: return "read error";
    case PackError::WriteError: return "write error";
    case PackError::NotAnArchive: return "not an l3pack archive";
    case PackError::UnsupportedVersion: return "unsupported archive version";
    case PackError::Truncated: return "archive truncated";
    case PackError::BadChunk: return "bad chunk";
    case PackError::Skew: return "frame and literal chunks too far apart";
    case PackError::CorruptLiterals: return "literal data damaged";
    case PackError::CorruptFrames: return "frame data damaged";
    case PackError::DamagedStream: return "rebuilt streams damaged";
    case PackError::SizeMismatch: return "size mismatch";
    case PackError::ChecksumMismatch: return "checksum mismatch";
    case PackError::TrailingData: return "trailing data after the archive";
    case PackError::VerifyFailed: return "verification failed";
    case PackError::OutOfMemory: return "out of memory";
  }
  // Reached only by a value that matches no case, such as an integer cast to PackError.
  return "unknown error";
}

// Takes a plain integer, so any value can arrive and the default has to answer for it.
const char* damage_name(int32_t damage) {
  switch (damage) {
    case DAMAGE_NONE: return "none";
    case DAMAGE_FRAMES_TRUNCATED: return "frame stream truncated";
    case DAMAGE_LITERALS_TRUNCATED: return "literal stream truncated";
    case DAMAGE_VARINT_TOO_LONG: return "varint too long";
    case DAMAGE_NO_START_MARKER: return "frame record before the first marker";
    case DAMAGE_BAD_MARKER: return "bad run marker";
    case DAMAGE_BAD_HEADER: return "bad frame header";
    // record_acceptable gives this for many fields, for example big_values of 289 (the limit is
    // 288) or a coded table_select of 4 or 14.
    case DAMAGE_BAD_FIELD: return "side-information field out of range";
    case DAMAGE_RAW_PART2_3: return "raw record with part2_3 data";
    case DAMAGE_FIRST_RECORD_RESERVOIR: return "first record of a run uses the reservoir";
    // With a 100-byte slot and 10 reservoir bytes, 880 bits fit; a part2_3 total of 881 ends here.
    case DAMAGE_PART2_3_OVERFLOW: return "part2_3 data overflows the slot";
    case DAMAGE_RESERVOIR_RANGE: return "reservoir reaches written bytes";
    // Comes from the checking pass over the main data, which raw records skip.
    case DAMAGE_BAD_MAIN_DATA: return "uncodable main data";
    case DAMAGE_TAIL_COUNT: return "run tail bit count too large";
    case DAMAGE_TAIL_BOUND: return "run tail reaches past the output";
    default: return "unknown damage";
  }
}

}  // namespace l3pack
