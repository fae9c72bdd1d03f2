/* SPDX-License-Identifier: BSD-3-Clause */
/* l3pack.h - public interface of the l3pack library: lossless compression
 * of MP3 files (any bytes are accepted; what is not MPEG audio is stored
 * with zstd) into l3pack archives (.l3p), and decompression, byte for byte.
 * The archives are those the l3pack program writes and reads.
 *
 * A C interface (usable from C, C++ and foreign-function interfaces):
 *   - opaque contexts, l3pack_cctx (compression) and l3pack_dctx
 *     (decompression), each holding one run at a time;
 *   - every function that can fail returns an int: 0 (L3PACK_DONE) when a
 *     run has finished, a positive L3PACK_NEED_* value when a streaming run
 *     waits for the caller, a negative L3PACK_ERROR_* value on failure
 *     (l3pack_error_name); nothing is printed, nothing exits, no C++
 *     exception leaves the library;
 *   - streaming in both directions with {src,size,pos} / {dst,size,pos}
 *     buffers and an end-of-input flag, as in zstd.h; and one-shot calls
 *     for data held in memory.
 *
 * Verification: compression decodes the archive while writing it and
 * compares size and XXH3-128 with the input; a mismatch fails the run with
 * L3PACK_ERROR_VERIFY_FAILED (l3pack_compress redoes the input stored
 * instead, as the program does). On by default; l3pack_cctx_set_verify.
 *
 * Memory: a context runs its job on a worker thread of its own and
 * allocates while running (it cannot be placed in caller memory). What it
 * holds does not depend on the input's size. Measured peak resident size of
 * a whole process running one context, on MP3s of 1.4 and 4.3 MB: 27-37 MiB
 * compressing with verification (the record model twice, zstd level 19
 * with a 4 MiB window, the 4 MiB verification pipe), 14-27 MiB without,
 * 14-17 MiB decompressing (the program measures the same); of this,
 * 2 x 256 KiB are the buffers between the caller and the worker. Inputs
 * with long gaps between MP3 frames may add up to 2 x 20 MiB of queues
 * while decompressing or verifying. The memory is taken when a run starts
 * and given back when it ends (or at reset/free).
 *
 * Threading: contexts are independent; runs on different contexts proceed
 * at once on different threads. A context must not be used by two threads
 * at once, but may be handed to another thread between calls (the caller
 * orders the hand-over, e.g. with a mutex or a thread join).
 */
#ifndef L3PACK_H
#define L3PACK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || !defined(__GNUC__)
#define L3PACK_API
#else
#define L3PACK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- version ---- */
/* L3PACK_VERSION_MAJOR, _MINOR, _PATCH, _NUMBER (MAJOR * 10000 + MINOR * 100
 * + PATCH) and L3PACK_VERSION_STRING ("MAJOR.MINOR.PATCH"). */
#include "l3split_version.h"

/* The version of the library actually linked (compare with the macros). */
L3PACK_API unsigned l3pack_version_number(void);
L3PACK_API const char* l3pack_version_string(void);

/* ---- results ---- */
enum {
  L3PACK_DONE = 0, /* the run has finished; every output byte has been delivered */
  L3PACK_OK = 0,   /* success of a call that starts nothing (same value) */

  /* Streaming runs: what the run needs before it can continue. */
  L3PACK_NEED_INPUT = 1,  /* all of the input buffer is consumed and its end was not given */
  L3PACK_NEED_OUTPUT = 2, /* the output buffer is full and more output waits */

  /* Failures of the run's input or output. */
  L3PACK_ERROR_READ = -1,  /* the input could not be read */
  L3PACK_ERROR_WRITE = -2, /* the output could not be written */

  /* Decompression: the archive is not one this build can decode, or is
   * damaged (l3pack_is_damage: -4 to -13). */
  L3PACK_ERROR_NOT_AN_ARCHIVE = -3,      /* no l3pack magic */
  L3PACK_ERROR_UNSUPPORTED_VERSION = -4, /* a format, model or compressor version this build does not know */
  L3PACK_ERROR_TRUNCATED = -5,           /* the archive ends before its end chunk */
  L3PACK_ERROR_BAD_CHUNK = -6,           /* an unknown, oversized or misplaced chunk */
  L3PACK_ERROR_SKEW = -7,                /* frame and literal chunks too far apart */
  L3PACK_ERROR_CORRUPT_LITERALS = -8,    /* the literal or stored zstd data is damaged */
  L3PACK_ERROR_CORRUPT_FRAMES = -9,      /* the frame coder's data is damaged */
  L3PACK_ERROR_DAMAGED_STREAM = -10,     /* the rebuilt frame/literal streams fail l3split's checks */
  L3PACK_ERROR_SIZE_MISMATCH = -11,      /* a section, the whole output or a count of the end chunk is wrong */
  L3PACK_ERROR_CHECKSUM_MISMATCH = -12,  /* the output's XXH3-128 differs from the archive's */
  L3PACK_ERROR_TRAILING_DATA = -13,      /* bytes after an archive's end chunk that start no archive */

  /* Compression. */
  L3PACK_ERROR_VERIFY_FAILED = -14,    /* decoding the new archive did not give the input back */
  L3PACK_ERROR_COMPRESSOR = -16,       /* zstd refused to compress */
  L3PACK_ERROR_ENCODER = -17,          /* the MP3 encoder or frame coder failed */
  L3PACK_ERROR_DECODER = -18,          /* the MP3 decoder failed for a cause other than damage */

  /* Resources and use. */
  L3PACK_ERROR_OUT_OF_MEMORY = -15,    /* memory (or a worker thread) could not be had */
  L3PACK_ERROR_BAD_ARGUMENT = -32,     /* a null context, info or buffer, or a buffer with pos > size */
  L3PACK_ERROR_WRONG_STATE = -33,      /* a call the run's state does not allow (see each function) */
  L3PACK_ERROR_DST_TOO_SMALL = -34     /* one-shot calls: the output does not fit in dst */
};

/* Nonzero for L3PACK_ERROR_* values. */
L3PACK_API int l3pack_is_error(int code);
/* Nonzero for the values that mean a damaged archive (-4 to -13). */
L3PACK_API int l3pack_is_damage(int code);
/* A short, constant English name for any result ("done", "need input",
 * "archive truncated", "checksum mismatch", ...): the program prints the
 * same names. "unknown result" otherwise. */
L3PACK_API const char* l3pack_error_name(int code);

/* ---- streaming buffers ---- */
typedef struct l3pack_in_buffer {
  const void* src; /* input bytes */
  size_t size;     /* bytes at src */
  size_t pos;      /* bytes already consumed; the library advances it */
} l3pack_in_buffer;

typedef struct l3pack_out_buffer {
  void* dst;   /* output space */
  size_t size; /* bytes of space at dst */
  size_t pos;  /* bytes already written; the library advances it */
} l3pack_out_buffer;

/* ---- compression ---- */
typedef struct l3pack_cctx_s l3pack_cctx;

/* A new compression context with verification on, or NULL when memory is
 * short. Nothing heavy is allocated until a run starts. A context keeps
 * the record model's tables (up to 32 MiB each for the coder and its
 * verifier, as far as runs have used them) from one run to the next, so
 * that many small inputs compressed with one context do not each pay for
 * fresh memory; l3pack_cctx_free returns them. (The threads of a run with
 * 2 or more threads take memory of their own.) */
L3PACK_API l3pack_cctx* l3pack_cctx_create(void);
/* Ends any run in progress (waiting for its worker) and frees the
 * context; NULL is allowed. */
L3PACK_API void l3pack_cctx_free(l3pack_cctx* cctx);
/* Verification on (nonzero, the default) or off for the runs to come.
 * L3PACK_ERROR_WRONG_STATE while a run is in progress. */
L3PACK_API int l3pack_cctx_set_verify(l3pack_cctx* cctx, int on);
/* Threads of the runs to come (1, the default, to 256), as zstd's
 * ZSTD_c_nbWorkers: with 2 or more, l3pack_compress_stream cuts an input
 * longer than one section (3 MiB) into sections coded on that many threads
 * at once (archive format 2, as the program's -T N writes; a shorter input
 * gives the same archive as with 1 thread), and a section whose model does
 * not pay is stored. The archive is the same for every count of 2 or
 * more, with verification or without. The count is of busy threads: a
 * verified section takes two (its coder and its verifier), so N/2
 * sections are coded at once (N without verification). Memory grows to
 * about N + 1 sections in flight plus one model per thread.
 * L3PACK_ERROR_BAD_ARGUMENT for a count out of range,
 * L3PACK_ERROR_WRONG_STATE while a run is in progress. */
L3PACK_API int l3pack_cctx_set_threads(l3pack_cctx* cctx, int threads);
/* Compression levels, as the program's -1 .. -9 (and xz's and zstd's
 * levels): 1-3 use the fast model (model version 11), faster at some
 * cost in size, 4-9 the strong model (model version 10, the default);
 * l3pack_level_model_version says what a level writes. 0 is the default
 * level, L3PACK_LEVEL_DEFAULT. */
#define L3PACK_LEVEL_MIN 1
#define L3PACK_LEVEL_MAX 9
#define L3PACK_LEVEL_DEFAULT 6
/* The level of the runs to come: 0 (the default) or L3PACK_LEVEL_MIN to
 * L3PACK_LEVEL_MAX. L3PACK_ERROR_BAD_ARGUMENT for another value,
 * L3PACK_ERROR_WRONG_STATE while a run is in progress. */
L3PACK_API int l3pack_cctx_set_level(l3pack_cctx* cctx, int level);
/* The model version that archives of `level` (0 for the default) are
 * written with by this library, or L3PACK_ERROR_BAD_ARGUMENT for a level
 * out of range. (An input the model does not pay for is stored; its
 * header still names this model version.) */
L3PACK_API int l3pack_level_model_version(int level);
/* Abandons any run in progress; the next l3pack_compress_stream starts a
 * new archive. Keeps the settings: verification, threads and level. */
L3PACK_API int l3pack_cctx_reset(l3pack_cctx* cctx);

/* Compresses, call after call. Consumes bytes from `in` and writes archive
 * bytes into `out`, advancing both pos fields; the first call of a run
 * starts it. `end_of_input` nonzero says that no input follows the bytes
 * of this buffer; once given it stays given, and later calls may only
 * bring the rest of that buffer not yet consumed (more is
 * L3PACK_ERROR_WRONG_STATE). Returns:
 *   L3PACK_NEED_INPUT   all of `in` is consumed and the end was not given;
 *   L3PACK_NEED_OUTPUT  `out` is full and archive bytes wait;
 *   L3PACK_DONE         the archive is complete and delivered;
 *   an error            the run failed (output delivered so far is not an
 *                       archive);
 * The final result repeats on later calls until l3pack_cctx_reset. A call
 * may wait for the worker, but only while it makes progress: it returns as
 * soon as it cannot continue without the caller. `in` or `out` may be
 * NULL (no bytes, no space).
 *
 * A streamed input cannot be read twice: where the record model does not
 * pay (the archive would grow past the input), the rest of the input is
 * stored within the same archive. The program and l3pack_compress, which
 * can reread their input, store such an input from its start instead, so
 * for such inputs the archives differ (both decompress to the input). */
L3PACK_API int l3pack_compress_stream(l3pack_cctx* cctx, l3pack_out_buffer* out, l3pack_in_buffer* in,
                                      int end_of_input);

/* The largest archive l3pack_compress writes for `size` input bytes
 * (generous: includes the model attempt that is later redone stored). */
L3PACK_API size_t l3pack_compress_bound(size_t size);
/* Compresses `size` bytes at `src` into at most `capacity` bytes at
 * `dst` on the calling thread, exactly as the program compresses a regular
 * file (the same archive bytes). Sets *written. Returns L3PACK_DONE, an
 * error, or L3PACK_ERROR_DST_TOO_SMALL. `verify` as l3pack_cctx_set_verify. */
L3PACK_API int l3pack_compress(void* dst, size_t capacity, const void* src, size_t size, size_t* written,
                               int verify);
/* l3pack_compress at a level (0 for the default), as the program's -1 ..
 * -9 compress a regular file. L3PACK_ERROR_BAD_ARGUMENT for a level out of
 * range; otherwise as l3pack_compress, which is this call at level 0. */
L3PACK_API int l3pack_compress_level(void* dst, size_t capacity, const void* src, size_t size, size_t* written,
                                     int verify, int level);

/* ---- decompression ---- */
typedef struct l3pack_dctx_s l3pack_dctx;

/* As l3pack_cctx_create: a context keeps the model's tables (up to 32 MiB)
 * from one run to the next. */
L3PACK_API l3pack_dctx* l3pack_dctx_create(void);
L3PACK_API void l3pack_dctx_free(l3pack_dctx* dctx);
L3PACK_API int l3pack_dctx_reset(l3pack_dctx* dctx);
/* Threads of the runs to come (1, the default, to 256): the sections of a
 * format 2 archive decoded at once (other archives use one). The output
 * does not depend on the count. Errors as l3pack_cctx_set_threads. */
L3PACK_API int l3pack_dctx_set_threads(l3pack_dctx* dctx, int threads);

/* Decompresses, call after call, as l3pack_compress_stream compresses: in
 * holds archive bytes, out receives the original bytes. The run finishes
 * only once the end of input is given. Archives one after another (as
 * `cat a.l3p b.l3p` makes them) decode as concatenated zstd frames do:
 * each whole and checked on its own, their outputs one after another;
 * bytes after an archive that do not start an archive header are
 * L3PACK_ERROR_TRAILING_DATA, a header cut short L3PACK_ERROR_TRUNCATED. On damage the error is returned at once and
 * output not yet delivered is dropped: output of a run that ends in an
 * error is not to be trusted. */
L3PACK_API int l3pack_decompress_stream(l3pack_dctx* dctx, l3pack_out_buffer* out, l3pack_in_buffer* in,
                                        int end_of_input);

/* Decompresses the whole archive at `src` on the calling thread into at
 * most `capacity` bytes at `dst` (l3pack_archive_info gives the size);
 * concatenated archives as l3pack_decompress_stream reads them. Sets
 * *written. Returns L3PACK_DONE or an error. */
L3PACK_API int l3pack_decompress(void* dst, size_t capacity, const void* src, size_t size, size_t* written);

/* ---- archive facts ---- */
/* Bytes of an archive's header and of its trailer (the end chunk). */
#define L3PACK_HEADER_BYTES 8
#define L3PACK_TRAILER_BYTES 53

typedef struct l3pack_info {
  uint64_t original_size;  /* bytes the archive decompresses to */
  uint64_t archive_size;   /* bytes of the archive */
  uint64_t frames;         /* MPEG audio frames found in the original */
  uint64_t raw_frames;     /* of them, frames kept as raw records */
  uint64_t literal_bytes;  /* bytes of the l3split literal stream */
  double saving_percent;   /* 100 * (1 - archive / original); 0 for an empty original */
  unsigned format_version; /* archive format version */
  unsigned model_version;  /* record model version */
} l3pack_info;

/* The facts of an archive held in memory, from its header and trailer
 * alone (the rest is not read nor checked); of concatenated archives
 * (found by their chunk heads), the sums of their sizes and counts, with
 * the first one's format and model version. L3PACK_ERROR_TRAILING_DATA
 * for bytes after an archive that start no archive. Returns L3PACK_OK,
 * L3PACK_ERROR_NOT_AN_ARCHIVE, L3PACK_ERROR_UNSUPPORTED_VERSION,
 * L3PACK_ERROR_TRUNCATED or L3PACK_ERROR_BAD_ARGUMENT. With
 * L3PACK_ERROR_UNSUPPORTED_VERSION (an archive of a format or model version
 * this library does not decode, which decompression refuses with the same
 * value) only format_version and model_version are filled, the rest zero. */
L3PACK_API int l3pack_archive_info(const void* archive, size_t size, l3pack_info* info);
/* The same for one archive of `archive_size` bytes of which the caller
 * read only the first `head_size` and the last `tail_size` bytes (at least
 * L3PACK_HEADER_BYTES and L3PACK_TRAILER_BYTES of them when the archive
 * has them; only the last L3PACK_TRAILER_BYTES of tail are used). Of
 * concatenated archives it cannot tell: it reads the last one's trailer
 * (l3pack_archive_info reads them all). */
L3PACK_API int l3pack_archive_info_parts(const void* head, size_t head_size, const void* tail, size_t tail_size,
                                         uint64_t archive_size, l3pack_info* info);

/* The cover art of an archive held in memory (format version 3, also in
 * the parts of format 2; of concatenated archives, the sums): *images, the
 * JPEG images it holds as recompressed records (repeats included), and
 * *bytes_saved, the JPEG bytes they stand for less the records' bytes; both
 * 0 for an archive without images. Read from the chunk heads and each
 * record's head, nothing decoded nor checked. Returns as
 * l3pack_archive_info (both set to 0 on an error). */
L3PACK_API int l3pack_archive_images(const void* archive, size_t size, uint64_t* images, uint64_t* bytes_saved);

/* Whether this library decodes an archive that starts with these head_size
 * bytes (at least L3PACK_HEADER_BYTES of them), and why not, as the program
 * prints it: writes one line, NUL-terminated and cut to fit `capacity`, to
 * `buf` (when capacity > 0), e.g. "written by model version 9, which this
 * l3pack does not read (it reads 10, 11)"; for a version newer than every one it
 * reads, "... model version 12 of a newer l3pack, ...". Returns L3PACK_OK
 * (buf gets ""), L3PACK_ERROR_UNSUPPORTED_VERSION, L3PACK_ERROR_NOT_AN_ARCHIVE,
 * L3PACK_ERROR_TRUNCATED (fewer bytes than a header; buf gets the error's
 * name) or L3PACK_ERROR_BAD_ARGUMENT. */
L3PACK_API int l3pack_header_message(const void* head, size_t head_size, char* buf, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* L3PACK_H */
