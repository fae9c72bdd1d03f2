// SPDX-License-Identifier: BSD-3-Clause
// pack_error.h - the causes an l3pack operation can fail with, and their names.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <system_error>

namespace l3pack {

enum class PackError {
  Ok = 0,
  ReadError,          // the input could not be read
  WriteError,         // the output could not be written (or a sink refused more)
  NotAnArchive,       // no l3pack magic
  UnsupportedVersion, // a format, model or compressor version this build does not know
  Truncated,          // the archive ends before its END chunk
  BadChunk,           // an unknown chunk type, an oversized chunk, or a chunk out of place
  Skew,               // frame and literal chunks too far apart
  CorruptLiterals,    // the literal or stored zstd data is damaged
  CorruptFrames,      // the frame coder's data is damaged
  DamagedStream,      // the rebuilt frame/literal streams fail l3split's checks
  SizeMismatch,       // a section or the whole output has the wrong length
  CountMismatch,      // the trailer's frames, raw frames or literal bytes are not those decoded
  ChecksumMismatch,   // XXH3-128 of the output differs from the trailer
  TrailingData,       // bytes after the END chunk
  VerifyFailed,       // compression: decoding the new archive did not give the input back
  OutOfMemory,        // an allocation failed
  CompressorError,    // zstd refused to compress (for a cause other than memory)
  EncoderError,       // the l3split encoder or the frame coder returned what it never should
  DecoderError,       // the l3split decoder returned what it never should
};

const char* error_name(PackError e);
// Name of an l3split decode damage result (l3_error_name).
const char* damage_name(int32_t damage);
// The cause as the command line prints it: the error's name, and for a
// DamagedStream the damage's name in parentheses.
std::string error_text(PackError e, int32_t damage);
// A read or write error with the cause the system gave (`read_errno`,
// `write_errno`: errno of the failed call, 0 when unknown), as xz names it:
// "write error: No space left on device". "" for other errors, or when
// the errno is unknown.
std::string io_error_text(PackError e, int read_errno, int write_errno);

// A thread that could not be started for want of memory or of the
// system's resources for it (std::thread's EAGAIN), which counts as a
// failed allocation.
inline bool is_resource_shortage(const std::system_error& e) {
  return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
}

// Runs job() (which returns a PackError) so that nothing escapes it: a
// failed allocation (a thread that could not be started included) becomes
// OutOfMemory, any other exception `uncaught`. Every thread runs its work
// through it, and so does each entry point of a direction.
template <class Job>
PackError run_guarded(Job&& job, PackError uncaught) noexcept {
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return PackError::OutOfMemory;
  } catch (const std::system_error& e) {
    return is_resource_shortage(e) ? PackError::OutOfMemory : uncaught;
  } catch (...) {
    return uncaught;
  }
}

}  // namespace l3pack
