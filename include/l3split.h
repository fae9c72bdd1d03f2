/* SPDX-License-Identifier: BSD-3-Clause */
/* l3split.h - public interface of the l3split library: lossless splitting of
 * MPEG audio Layer III streams into a frame stream and a literal stream, and
 * rebuilding the audio stream from the two, byte for byte.
 *
 * A C interface (usable from C, C++ and foreign-function interfaces):
 *   - an opaque context, l3_ctx, holds all state of one run; a run allocates
 *     nothing once started, never prints, never exits, never throws;
 *   - every function that can fail returns an int: 0 (L3_DONE) when a run
 *     has finished, a positive L3_NEED_* value when a buffer run waits for
 *     the caller, a negative L3_ERROR_* value on failure (l3_error_name);
 *   - two ways to move bytes, both streaming with constant memory:
 *       callbacks (l3_encode, l3_decode): the library pulls input and pushes
 *       output through read and write functions until the run ends;
 *       buffers (l3_encode_stream, l3_decode_stream): the caller hands in
 *       input pieces and output space, call after call, and the return value
 *       says what the run needs next.
 *
 * Memory: l3_ctx_size() bytes per context (about 548 KiB), fixed for every
 * run and input; a run allocates nothing once started.
 *
 * Threading: a context serves one run at a time and must not be used by two
 * threads at once. Runs on different contexts proceed independently on
 * different threads, and one thread may alternate calls on several
 * contexts. A buffer run may be continued on any thread, one thread at a
 * time: a call may come from another thread than the one before it as long
 * as the previous call has returned and its effects are visible to the new
 * thread (a join, a mutex, a queue hand-off).
 */
#ifndef L3SPLIT_H
#define L3SPLIT_H

#include <stddef.h>

#if defined(_WIN32) || !defined(__GNUC__)
#define L3_API
#else
#define L3_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version ---- */
/* L3_VERSION_MAJOR, _MINOR, _PATCH, _NUMBER (MAJOR * 10000 + MINOR * 100 +
 * PATCH) and L3_VERSION_STRING ("MAJOR.MINOR.PATCH"). */
#include "l3split_version.h"

/* The version of the library actually linked (compare with the macros). */
L3_API unsigned l3_version_number(void);
L3_API const char* l3_version_string(void);

/* ---- results ---- */
enum {
  L3_DONE = 0, /* the run has finished; every output byte has been delivered */
  L3_OK = 0,   /* success of a call that starts nothing (same value as L3_DONE) */

  /* Buffer runs: what the run needs before it can continue. */
  L3_NEED_AUDIO_IN = 1,     /* encode: more audio input (or its end) */
  L3_NEED_FRAMES_IN = 2,    /* decode: more frame-stream input (or its end) */
  L3_NEED_LITERALS_IN = 3,  /* decode: more literal-stream input (or its end) */
  L3_NEED_FRAMES_OUT = 4,   /* encode: space in the frame-stream output */
  L3_NEED_LITERALS_OUT = 5, /* encode: space in the literal-stream output */
  L3_NEED_AUDIO_OUT = 6,    /* decode: space in the audio output */

  /* Decode: the frame or literal stream is damaged or truncated. Each value
   * names the first check that failed; the audio rebuilt before the damage
   * has been delivered. Values -1 to -63 are reserved for such causes. */
  L3_ERROR_FRAMES_TRUNCATED = -1,   /* the frame stream ends inside an item or before its end marker */
  L3_ERROR_LITERALS_TRUNCATED = -2, /* the literal stream ends before the bytes it must hold */
  L3_ERROR_VARINT_TOO_LONG = -3,    /* a varint of more than 64 bits */
  L3_ERROR_NO_START_MARKER = -4,    /* a frame record before the first marker */
  L3_ERROR_BAD_MARKER = -5,         /* a marker value of 0 */
  L3_ERROR_BAD_HEADER = -6,         /* a record's header is not an acceptable Layer III header */
  L3_ERROR_BAD_FIELD = -7,          /* a side-information field outside its width or syntax */
  L3_ERROR_RAW_PART2_3 = -8,        /* a raw record with a nonzero part2_3_length */
  L3_ERROR_FIRST_RECORD_RESERVOIR = -9, /* a run's first record uses the bit reservoir */
  L3_ERROR_PART2_3_OVERFLOW = -10,  /* part2_3 data longer than the slot plus the reservoir */
  L3_ERROR_RESERVOIR_RANGE = -11,   /* main data or leftover bits reach into bytes already written */
  L3_ERROR_BAD_MAIN_DATA = -12,     /* a scale factor or spectral value its field cannot code */
  L3_ERROR_TAIL_COUNT = -13,        /* a run tail's leftover bit count above 32767 */
  L3_ERROR_TAIL_BOUND = -14,        /* a run tail's leftover bits reach past the bytes not yet written */
  L3_ERROR_RUN_LENGTH = -15,        /* a run's length is below the bytes its frames already wrote out */

  /* Failures that are not damage in the input. */
  L3_ERROR_IO = -64,           /* a read or write callback reported failure */
  L3_ERROR_BAD_ARGUMENT = -65, /* a null context or callback, or a buffer with pos > size */
  L3_ERROR_WRONG_STATE = -66,  /* no run of this direction started on the context */
  /* Kept for source and value compatibility; no longer returned: buffer
   * runs may move between threads (see Threading above). */
  L3_ERROR_WRONG_THREAD = -67
};

/* Nonzero for L3_ERROR_* values. */
L3_API int l3_is_error(int code);
/* Nonzero for the decode damage causes (-1 to -63). */
L3_API int l3_is_damage(int code);
/* A short, constant English name for any result ("done", "need audio
 * input", "frame stream truncated", ...); "unknown result" otherwise. */
L3_API const char* l3_error_name(int code);

/* ---- context ---- */
typedef struct l3_ctx_s l3_ctx;

/* A new context (about 548 KiB, see l3_ctx_size), or NULL when memory is
 * short. Its pages are touched only as a run uses them. */
L3_API l3_ctx* l3_create(void);
/* Frees a context made by l3_create; NULL is allowed. A context placed with
 * l3_init_static is only released (its memory stays the caller's). */
L3_API void l3_free(l3_ctx* ctx);

/* Bytes a context needs: the same for every run and every input. */
L3_API size_t l3_ctx_size(void);
/* Required alignment of the memory given to l3_init_static. */
#define L3_CTX_ALIGNMENT 64
/* Places a context in caller memory of at least l3_ctx_size() bytes,
 * aligned to L3_CTX_ALIGNMENT. NULL when mem is NULL, misaligned or too
 * small. The memory must stay valid until the context is no longer used. */
L3_API l3_ctx* l3_init_static(void* mem, size_t size);

/* ---- callback runs ---- */

/* Reads up to `capacity` bytes into buf. Returns the number of bytes read
 * (fewer than asked is fine), 0 at the end of the stream, or a negative
 * value on failure; a count above `capacity` counts as a failure. */
typedef long (*l3_read_fn)(void* opaque, void* buf, size_t capacity);
/* Writes all `size` bytes of buf. Returns 0 on success, nonzero on failure. */
typedef int (*l3_write_fn)(void* opaque, const void* buf, size_t size);

typedef struct l3_reader {
  l3_read_fn read;
  void* opaque;
} l3_reader;

typedef struct l3_writer {
  l3_write_fn write;
  void* opaque;
} l3_writer;

/* Encodes the whole audio stream read from `audio` into the frame stream
 * and the literal stream. Blocks of at most 65536 bytes are read and
 * written. Returns L3_DONE, L3_ERROR_IO (a callback failed; the run stops
 * at once) or L3_ERROR_BAD_ARGUMENT. */
L3_API int l3_encode(l3_ctx* ctx, const l3_reader* audio, const l3_writer* frames,
                     const l3_writer* literals);

/* Decodes a frame stream and a literal stream back into the audio stream.
 * Returns L3_DONE, a damage value (the audio rebuilt before the damage has
 * been written), L3_ERROR_IO (a callback failed; it takes precedence over
 * damage) or L3_ERROR_BAD_ARGUMENT. */
L3_API int l3_decode(l3_ctx* ctx, const l3_reader* frames, const l3_reader* literals,
                     const l3_writer* audio);

/* ---- buffer runs ---- */

typedef struct l3_in_buffer {
  const void* src; /* input bytes */
  size_t size;     /* bytes at src */
  size_t pos;      /* bytes already consumed; the library advances it */
} l3_in_buffer;

typedef struct l3_out_buffer {
  void* dst;   /* output space */
  size_t size; /* bytes of space at dst */
  size_t pos;  /* bytes already written; the library advances it */
} l3_out_buffer;

/* Starts an encode or decode buffer run on the context, abandoning any run
 * in progress. Returns L3_OK or L3_ERROR_BAD_ARGUMENT. */
L3_API int l3_encode_init(l3_ctx* ctx);
L3_API int l3_decode_init(l3_ctx* ctx);

/* Continues an encode run. Consumes audio bytes from `audio` (copying them
 * into the context) and writes frame-stream and literal-stream bytes into
 * `frames` and `literals`, advancing each buffer's pos, until the run
 * finishes or needs something the buffers do not hold. `audio_end` nonzero
 * says that no audio follows the bytes of this buffer. Returns:
 *   L3_NEED_AUDIO_IN      all of `audio` is consumed and audio_end is 0;
 *   L3_NEED_FRAMES_OUT    `frames` is full;
 *   L3_NEED_LITERALS_OUT  `literals` is full;
 *   L3_DONE               the end of the audio has been reached and every
 *                         output byte delivered;
 *   L3_ERROR_BAD_ARGUMENT, L3_ERROR_WRONG_STATE.
 * Any buffer may be NULL (no bytes, no space). Output produced but not yet
 * delivered stays in the context for the next call. Once L3_DONE has been
 * returned, later calls return it again without touching the buffers. */
L3_API int l3_encode_stream(l3_ctx* ctx, l3_in_buffer* audio, int audio_end,
                            l3_out_buffer* frames, l3_out_buffer* literals);

/* Delivers every frame-stream and literal-stream byte the encode run has
 * produced so far, also from blocks that are not yet full, into `frames`
 * and `literals`, without consuming input or changing what the streams
 * will hold. A caller that sends the two streams to different places uses
 * it to keep them close together (the decoder consumes them interleaved).
 * Returns L3_OK once nothing is held back, L3_NEED_FRAMES_OUT or
 * L3_NEED_LITERALS_OUT when a buffer fills first (call again with more
 * space), or L3_ERROR_BAD_ARGUMENT, L3_ERROR_WRONG_STATE. After the run has finished, returns its result as
 * l3_encode_stream does. */
L3_API int l3_encode_flush(l3_ctx* ctx, l3_out_buffer* frames, l3_out_buffer* literals);

/* Continues a decode run: consumes frame-stream and literal-stream bytes
 * (each with its own end flag) and writes audio bytes into `audio`.
 * Returns:
 *   L3_NEED_FRAMES_IN     the run waits for frame-stream bytes;
 *   L3_NEED_LITERALS_IN   the run waits for literal-stream bytes;
 *   L3_NEED_AUDIO_OUT     `audio` is full;
 *   L3_DONE               the audio has been rebuilt and delivered;
 *   a damage value        the inputs are damaged; returned once the audio
 *                         rebuilt before the damage has been delivered;
 *   L3_ERROR_BAD_ARGUMENT, L3_ERROR_WRONG_STATE.
 * The final result (L3_DONE or damage) repeats on later calls. */
L3_API int l3_decode_stream(l3_ctx* ctx, l3_in_buffer* frames, int frames_end,
                            l3_in_buffer* literals, int literals_end, l3_out_buffer* audio);

#ifdef __cplusplus
}
#endif

#endif /* L3SPLIT_H */
