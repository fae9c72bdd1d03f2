// SPDX-License-Identifier: BSD-3-Clause
// pack_error.cpp - names of failure causes, as printed by the command line.
#include "pack/archive/pack_error.h"

#include <cstring>

#include "l3split.h"

namespace l3pack {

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
    case PackError::CountMismatch: return "trailer counts disagree with the archive";
    case PackError::ChecksumMismatch: return "checksum mismatch";
    case PackError::TrailingData: return "trailing data after the archive";
    case PackError::VerifyFailed: return "verification failed";
    case PackError::OutOfMemory: return "out of memory";
    case PackError::CompressorError: return "zstd compression failed";
    case PackError::EncoderError: return "encoder failed";
    case PackError::DecoderError: return "decoder failed";
  }
  // Reached only by a value that is no enumerator, such as a cast integer. The switch has no
  // default label, which lets a compiler that checks enum switches warn when a new cause has no
  // name here.
  return "unknown error";
}

const char* damage_name(int32_t damage) { return l3_error_name(damage); }

std::string error_text(PackError e, int32_t damage) {
  std::string s = error_name(e);
  // The damage code is looked at for DamagedStream alone; with any other cause its value does not
  // matter.
  if (e == PackError::DamagedStream) s += std::string(" (") + damage_name(damage) + ")";
  return s;
}

std::string io_error_text(PackError e, int read_errno, int write_errno) {
  // Each cause takes the errno of its own side, and other causes count as 0. A WriteError with
  // read_errno 5 and write_errno 0 therefore gives the empty string, not the read side's reason.
  const int err = e == PackError::ReadError ? read_errno : e == PackError::WriteError ? write_errno : 0;
  if (err == 0) return "";
  std::string s = error_name(e);
  s += ": ";
  // strerror may return a buffer that a later call overwrites, so its text is copied into the
  // string at once.
  s += std::strerror(err);
  return s;
}

}  // namespace l3pack
