// codec_run.h - one encode or decode run over three byte streams.
//
// The command line opens files and hands them over as channels; tests and
// fuzz targets hand over memory buffers instead (memory_streams.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum class Mode { Encode, Decode };

// Exit codes of the program.
enum : int {
  EXIT_OK = 0,
  EXIT_USAGE = 1,
  EXIT_OPEN_ARG2 = 2,
  EXIT_OPEN_ARG3 = 3,
  EXIT_OPEN_ARG4 = 4,
  EXIT_DAMAGED = 5,   // decode: the frame or literal stream is damaged or truncated
  EXIT_IO_ERROR = 6,  // a read error, or a failed write, flush or close
};

// One of the three streams. `read` returns the number of bytes delivered
// (0 at the end) or -1 on a read error; `write` returns false when not all
// bytes could be written.
struct Channel {
  void* ctx;
  long (*read)(void* ctx, uint8_t* buf, size_t n);
  bool (*write)(void* ctx, const uint8_t* buf, size_t n);
};

// Prepares the state for the mode, then serves the worker's requests until
// it finishes. The channels follow the command line: encode reads the audio
// stream from `a` and writes the frame stream to `b` and the literal stream
// to `c`; decode reads the frame stream from `a` and the literal stream from
// `b` and writes the audio stream to `c`. Returns EXIT_OK, EXIT_DAMAGED or
// EXIT_IO_ERROR; closing the channels is the caller's job.
int run_codec(Mode mode, const Channel& a, const Channel& b, const Channel& c);

// Sets every field of the state to its initial value for the mode (the
// worker's stack aside) and builds the scale-factor tables. run_codec does
// this itself; tests that drive single routines call it directly.
void reset_codec_state(Mode mode);

// Points `cs` at this thread's own default state (allocated on first use)
// unless it already points at one. run_codec and reset_codec_state do this
// themselves.
void ensure_thread_state();

// Mode selected by the first character of the mode argument: a lower-case
// 'd' decodes, anything else (an empty argument included) encodes.
Mode mode_from_argument(const char* arg);
