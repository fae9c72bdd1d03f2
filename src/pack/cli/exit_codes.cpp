// SPDX-License-Identifier: BSD-3-Clause
// exit_codes.cpp - the failure-to-exit-code table: one row per failure, one
// column per direction.
#include "pack/cli/exit_codes.h"

namespace l3pack {

namespace {

struct CodePair {
  int compressing;  // compression (verification included)
  int decoding;     // decompression, -t, -l
};

CodePair exit_codes_of(PackError e) {
  switch (e) {
    case PackError::Ok:
      return {EXIT_PACK_OK, EXIT_PACK_OK};
    // The file's input or output, memory, or a fault of this program.
    case PackError::ReadError:
    case PackError::WriteError:
    case PackError::OutOfMemory:
    case PackError::CompressorError:
    case PackError::EncoderError:
    case PackError::DecoderError:
    case PackError::VerifyFailed:
      return {EXIT_PACK_FAILED, EXIT_PACK_FAILED};
    // The archive's fault. Compression meets these only through its own
    // verification (as VerifyFailed); there they would be a failure of the
    // file, never a damaged archive of the user's.
    case PackError::NotAnArchive:
    case PackError::UnsupportedVersion:
    case PackError::Truncated:
    case PackError::BadChunk:
    case PackError::Skew:
    case PackError::CorruptLiterals:
    case PackError::CorruptFrames:
    case PackError::DamagedStream:
    case PackError::SizeMismatch:
    case PackError::CountMismatch:
    case PackError::ChecksumMismatch:
    case PackError::TrailingData:
      return {EXIT_PACK_FAILED, EXIT_PACK_DAMAGED};
  }
  return {EXIT_PACK_FAILED, EXIT_PACK_FAILED};
}

}  // namespace

int compression_exit_code(PackError e) { return exit_codes_of(e).compressing; }
int decoding_exit_code(PackError e) { return exit_codes_of(e).decoding; }

}  // namespace l3pack
