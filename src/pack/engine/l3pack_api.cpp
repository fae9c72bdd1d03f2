// SPDX-License-Identifier: BSD-3-Clause
// l3pack_api.cpp - the C interface of include/l3pack.h: contexts over the
// stream worker, one-shot calls over the same pack_parallel and
// unpack_archive the program runs, result values and names. No exception
// leaves these functions.
#include "l3pack.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "model/model_memory.h"
#include "pack/archive/archive_facts.h"
#include "pack/engine/buffer_sink.h"
#include "pack/archive/member_walk.h"
#include "pack/engine/parallel_compressor.h"
#include "pack/engine/pack_levels.h"
#include "pack/engine/parallel_decompressor.h"
#include "pack/engine/stream_worker.h"
#include "pack/engine/thread_budget.h"
#include "pack/engine/version_check.h"

using l3pack::PackError;
using l3pack::StreamWorker;

// Turns the engine's blocking pack and unpack calls into C calls that report through plain result
// codes. A streaming call wraps its engine call in a job and hands it to the context's StreamRun,
// which makes a worker on the first call, steps it with the caller's buffers, and keeps the final
// result until a reset. One-shot calls run the engine directly over memory buffers under
// run_guarded. The info calls read only headers and trailers, and share give_info for their
// output. The levels are stated in both the public header and the engine, so a change to one alone
// stops the build here.
static_assert(L3PACK_LEVEL_MIN == l3pack::LEVEL_MIN && L3PACK_LEVEL_MAX == l3pack::LEVEL_MAX &&
                  L3PACK_LEVEL_DEFAULT == l3pack::LEVEL_DEFAULT,
              "the header's levels are the engine's");

namespace {

// 0 (the default) or a level of the table.
bool level_allowed(int level) { return level == 0 || l3pack::valid_level(level); }

// Several engine errors may share one public code, so this mapping cannot be inverted exactly;
// l3pack_error_name searches through it instead.
int result_of(PackError e) {
  switch (e) {
    case PackError::Ok: return L3PACK_DONE;
    case PackError::ReadError: return L3PACK_ERROR_READ;
    case PackError::WriteError: return L3PACK_ERROR_WRITE;
    case PackError::NotAnArchive: return L3PACK_ERROR_NOT_AN_ARCHIVE;
    case PackError::UnsupportedVersion: return L3PACK_ERROR_UNSUPPORTED_VERSION;
    case PackError::Truncated: return L3PACK_ERROR_TRUNCATED;
    case PackError::BadChunk: return L3PACK_ERROR_BAD_CHUNK;
    case PackError::Skew: return L3PACK_ERROR_SKEW;
    case PackError::CorruptLiterals: return L3PACK_ERROR_CORRUPT_LITERALS;
    case PackError::CorruptFrames: return L3PACK_ERROR_CORRUPT_FRAMES;
    case PackError::DamagedStream: return L3PACK_ERROR_DAMAGED_STREAM;
    case PackError::SizeMismatch: return L3PACK_ERROR_SIZE_MISMATCH;
    // (the library's callers know one result for both: a count the archive declares is wrong)
    case PackError::CountMismatch: return L3PACK_ERROR_SIZE_MISMATCH;
    case PackError::ChecksumMismatch: return L3PACK_ERROR_CHECKSUM_MISMATCH;
    case PackError::TrailingData: return L3PACK_ERROR_TRAILING_DATA;
    case PackError::VerifyFailed: return L3PACK_ERROR_VERIFY_FAILED;
    case PackError::OutOfMemory: return L3PACK_ERROR_OUT_OF_MEMORY;
    case PackError::CompressorError: return L3PACK_ERROR_COMPRESSOR;
    case PackError::EncoderError: return L3PACK_ERROR_ENCODER;
    case PackError::DecoderError: return L3PACK_ERROR_DECODER;
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point at one added later.
  return L3PACK_ERROR_DECODER;
}

// One streaming run of either direction: the worker exists from the run's
// first call until the context is reset or freed; the final result repeats.
struct StreamRun {
  // Null before the first accepted call and again once the run has finished. The setters test this
  // pointer to tell whether a job is under way.
  std::unique_ptr<StreamWorker> worker;
  bool ended = false;       // the caller gave the end of input
  size_t left_at_end = 0;   // input bytes of that call not yet taken
  bool finished = false;
  int result = L3PACK_DONE;

  // The worker goes first, while the memory its job uses is still there; only then is the state
  // cleared for a new input.
  void reset() {
    worker.reset();
    ended = finished = false;
    left_at_end = 0;
    result = L3PACK_DONE;
  }

  // Moves the run on by one call. `job` and `uncaught` matter only when the worker is made: later
  // calls pass fresh ones that are ignored. Either buffer may be null, which counts as no input or
  // no output space.
  int step(const StreamWorker::Job& job, PackError uncaught, l3pack_out_buffer* out, l3pack_in_buffer* in,
           int end_of_input) {
    // Bad buffers are refused before any state changes, so the caller can correct them and go on
    // with the same run. This also holds after the run has finished.
    if ((in && in->pos > in->size) || (out && out->pos > out->size)) return L3PACK_ERROR_BAD_ARGUMENT;
    if ((in && in->size > 0 && !in->src) || (out && out->size > 0 && !out->dst)) return L3PACK_ERROR_BAD_ARGUMENT;
    // A finished run repeats its result and moves neither buffer's position; a new input needs
    // reset() first.
    if (finished) return result;
    // After the end, only the rest of the input given with it may come.
    if (ended && in && in->size - in->pos > left_at_end) return L3PACK_ERROR_WRONG_STATE;
    if (!worker) {
      try {
        // Making the worker may throw, and no exception may cross the C interface. The failure is
        // recorded as the run's final result, so it repeats until a reset rather than being tried
        // again.
        worker = std::make_unique<StreamWorker>(job, uncaught);
      } catch (...) {
        finished = true;
        result = L3PACK_ERROR_OUT_OF_MEMORY;
        return result;
      }
    }
    // The end of input sticks: once given, later calls that only drain output need not repeat it.
    ended = ended || end_of_input != 0;
    // Local positions let the worker have valid pointers even when the caller passed no buffer;
    // they are copied back below whatever the step's outcome.
    size_t in_pos = in ? in->pos : 0, out_pos = out ? out->pos : 0;
    const StreamWorker::Step s =
        worker->step(in ? static_cast<const uint8_t*>(in->src) : nullptr, in ? in->size : 0, &in_pos, ended,
                     out ? static_cast<uint8_t*>(out->dst) : nullptr, out ? out->size : 0, &out_pos);
    if (in) in->pos = in_pos;
    if (out) out->pos = out_pos;
    // Shrinks as the rest is taken. If the ending call offers 100 bytes and 40 are taken, 60 are
    // left: the next call may offer up to 60, and 61 gives L3PACK_ERROR_WRONG_STATE.
    if (ended) left_at_end = in ? in->size - in->pos : 0;
    switch (s.need) {
      case StreamWorker::Need::Input: return L3PACK_NEED_INPUT;
      case StreamWorker::Need::Output: return L3PACK_NEED_OUTPUT;
      case StreamWorker::Need::Nothing: break;
    }
    finished = true;
    result = result_of(s.result);
    worker.reset();  // the job has returned: its memory goes back now
    return result;
  }
};

// What the archive_info calls give for a read that ended in `e`: the facts
// of an archive of `archive_size` bytes with header `h`; for an archive
// this library does not decode only the header's versions; else nothing.
int give_info(PackError e, const l3pack::ArchiveHeader& h, const l3pack::ArchiveFacts& f, uint64_t archive_size,
              l3pack_info* info) {
  *info = l3pack_info{};
  if (e == PackError::UnsupportedVersion) {
    info->format_version = h.format_version;
    info->model_version = h.model_version;
  }
  // The struct was zeroed above, so a failed read never leaves facts from an earlier call in it.
  if (e != PackError::Ok) return result_of(e);
  info->original_size = f.original_size;
  info->archive_size = archive_size;
  info->frames = f.frames;
  info->raw_frames = f.raw_frames;
  info->literal_bytes = f.literal_bytes;
  info->saving_percent = l3pack::percent_saved(f.original_size, archive_size);
  info->format_version = h.format_version;
  info->model_version = h.model_version;
  return L3PACK_OK;
}

}  // namespace

// The settings are copied into a job when a run's first call makes the worker. The setters refuse
// changes while it exists, so a setting cannot seem to apply to a run that would ignore it.
struct l3pack_cctx_s {
  bool verify = true;
  int threads = 1;
  int level = 0;  // the default
  l3pack::ModelMemories memory;  // the model's tables, kept from one input to the next
  StreamRun run;                 // (last: its worker stops before the memory goes)
};

struct l3pack_dctx_s {
  int threads = 1;
  l3model::ModelMemory memory;  // the frame decoder's tables, kept from one archive to the next
  StreamRun run;                // (last: its worker stops before the memory goes)
};

extern "C" {

unsigned l3pack_version_number(void) { return L3PACK_VERSION_NUMBER; }
const char* l3pack_version_string(void) { return L3PACK_VERSION_STRING; }

int l3pack_is_error(int code) { return code < 0; }
// A range test, both ends included: it relies on the header numbering the damage codes without a
// gap, from L3PACK_ERROR_UNSUPPORTED_VERSION downwards to L3PACK_ERROR_TRAILING_DATA. A new code
// placed between them counts as damage.
int l3pack_is_damage(int code) {
  return code <= L3PACK_ERROR_UNSUPPORTED_VERSION && code >= L3PACK_ERROR_TRAILING_DATA;
}

const char* l3pack_error_name(int code) {
  switch (code) {
    case L3PACK_DONE: return "done";
    case L3PACK_NEED_INPUT: return "need input";
    case L3PACK_NEED_OUTPUT: return "need output space";
    case L3PACK_ERROR_BAD_ARGUMENT: return "bad argument";
    case L3PACK_ERROR_WRONG_STATE: return "call not allowed in this state";
    case L3PACK_ERROR_DST_TOO_SMALL: return "destination too small";
    default: break;
  }
  // Tries each engine error until one maps to `code`, so the engine's names serve here too. Where
  // two errors share a code, as SizeMismatch and CountMismatch do, the one earlier in the enum
  // gives the name. An error added outside these two ends would not be found.
  for (int e = static_cast<int>(PackError::ReadError); e <= static_cast<int>(PackError::DecoderError); ++e)
    if (result_of(static_cast<PackError>(e)) == code) return l3pack::error_name(static_cast<PackError>(e));
  return "unknown result";
}

// Gives null when the memory for the context cannot be had.
l3pack_cctx* l3pack_cctx_create(void) { return new (std::nothrow) l3pack_cctx_s; }
// Null is allowed. A run still under way is dropped with the context.
void l3pack_cctx_free(l3pack_cctx* cctx) { delete cctx; }

// Allowed before a run's first call and after its last, when the worker is gone. A finished run
// still needs l3pack_cctx_reset before the new setting can take effect.
int l3pack_cctx_set_verify(l3pack_cctx* cctx, int on) {
  if (!cctx) return L3PACK_ERROR_BAD_ARGUMENT;
  if (cctx->run.worker) return L3PACK_ERROR_WRONG_STATE;
  cctx->verify = on != 0;
  return L3PACK_OK;
}

// Takes 1 to MAX_THREADS. The step from 1 to 2 also changes how the input is packed:
// l3pack_compress_stream asks for parts from 2 threads on.
int l3pack_cctx_set_threads(l3pack_cctx* cctx, int threads) {
  if (!cctx || threads < 1 || threads > l3pack::MAX_THREADS) return L3PACK_ERROR_BAD_ARGUMENT;
  if (cctx->run.worker) return L3PACK_ERROR_WRONG_STATE;
  cctx->threads = threads;
  return L3PACK_OK;
}

// 0 is stored as it is and becomes the default level only when a stream call builds its options.
int l3pack_cctx_set_level(l3pack_cctx* cctx, int level) {
  if (!cctx || !level_allowed(level)) return L3PACK_ERROR_BAD_ARGUMENT;
  if (cctx->run.worker) return L3PACK_ERROR_WRONG_STATE;
  cctx->level = level;
  return L3PACK_OK;
}

// The model version comes back as a positive answer in the same int as errors, so callers must
// test with l3pack_is_error first.
int l3pack_level_model_version(int level) {
  if (!level_allowed(level)) return L3PACK_ERROR_BAD_ARGUMENT;
  return l3pack::level_model_version(l3pack::level_or_default(level));
}

// Abandons any run but keeps the settings and the model's tables, so the next input needs no new
// setup.
int l3pack_cctx_reset(l3pack_cctx* cctx) {
  if (!cctx) return L3PACK_ERROR_BAD_ARGUMENT;
  cctx->run.reset();
  return L3PACK_OK;
}

int l3pack_compress_stream(l3pack_cctx* cctx, l3pack_out_buffer* out, l3pack_in_buffer* in, int end_of_input) {
  if (!cctx) return L3PACK_ERROR_BAD_ARGUMENT;
  l3pack::ParallelOptions options;
  options.pack.verify = cctx->verify;
  options.pack.model_version = l3pack::level_model_version(l3pack::level_or_default(cctx->level));
  options.parts = cctx->threads >= 2;
  options.threads = cctx->threads;
  l3pack::ModelMemories* memory = &cctx->memory;
  // The options are captured by value because they are local to this call while the job lives on
  // across later ones. The memory is captured by pointer: it belongs to the context, which
  // outlives the worker.
  const auto job = [options, memory](l3pack::ByteSource& src, l3pack::ByteSink& dst) {
    return l3pack::pack_parallel(src, dst, options, nullptr, memory);
  };
  return cctx->run.step(job, PackError::EncoderError, out, in, end_of_input);
}

// The destination size to allow for one-shot compression. It is not zero even for empty input,
// since the header, the END chunk and the allowances still count.
size_t l3pack_compress_bound(size_t size) {
  // Model attempt: at most the input plus the loss cap and the encoder's
  // overshoot before it is cut; redone stored: zstd's bound. Chunk heads,
  // section ends, header and trailer on top of the larger.
  const size_t model = size + l3pack::MODEL_LOSS_CAP + l3pack::CAP_OVERSHOOT_ALLOWANCE;
  const size_t stored = ZSTD_compressBound(size);
  // The larger of the two is enough, because a section redone as stored replaces the model attempt
  // instead of following it.
  const size_t body = model > stored ? model : stored;
  // The division rounds down, so one of the 2 covers a part-filled chunk and the other is spare: a
  // body of 2.5 times CHUNK_MAX counts as 4 chunks, and the sum below allows two heads for each.
  const size_t chunks = body / l3pack::CHUNK_MAX + 2;
  return body + chunks * l3pack::CHUNK_HEAD_BYTES * 2 + 2 * (l3pack::CHUNK_HEAD_BYTES + l3pack::SECTION_END_PAYLOAD) +
         l3pack::HEADER_BYTES + l3pack::CHUNK_END_BYTES;
}

int l3pack_compress(void* dst, size_t capacity, const void* src, size_t size, size_t* written, int verify) {
  return l3pack_compress_level(dst, capacity, src, size, written, verify, 0);
}

int l3pack_compress_level(void* dst, size_t capacity, const void* src, size_t size, size_t* written, int verify,
                          int level) {
  // A null pointer is accepted only with a length of 0, so empty input needs no buffer. `written`
  // is required, and stays untouched when the arguments are refused.
  if (!written || (!dst && capacity > 0) || (!src && size > 0) || !level_allowed(level))
    return L3PACK_ERROR_BAD_ARGUMENT;
  *written = 0;
  l3pack::MemorySource in(static_cast<const uint8_t*>(src), size);
  l3pack::BufferSink out(static_cast<uint8_t*>(dst), capacity);
  l3pack::PackOptions options;
  options.verify = verify != 0;
  options.model_version = l3pack::level_model_version(l3pack::level_or_default(level));
  const PackError e =
      l3pack::run_guarded([&] { return l3pack::pack_stream(in, out, options); }, PackError::EncoderError);
  // The sink reports a full buffer as a plain WriteError; its overflow flag tells that case apart,
  // so the caller knows a larger buffer would help.
  if (e == PackError::WriteError && out.overflowed()) return L3PACK_ERROR_DST_TOO_SMALL;
  // Set on success only: part of an archive is of no use to the caller. l3pack_decompress differs
  // here.
  if (e == PackError::Ok) *written = out.size();
  return result_of(e);
}

l3pack_dctx* l3pack_dctx_create(void) { return new (std::nothrow) l3pack_dctx_s; }
void l3pack_dctx_free(l3pack_dctx* dctx) { delete dctx; }

int l3pack_dctx_reset(l3pack_dctx* dctx) {
  if (!dctx) return L3PACK_ERROR_BAD_ARGUMENT;
  dctx->run.reset();
  return L3PACK_OK;
}

int l3pack_dctx_set_threads(l3pack_dctx* dctx, int threads) {
  if (!dctx || threads < 1 || threads > l3pack::MAX_THREADS) return L3PACK_ERROR_BAD_ARGUMENT;
  if (dctx->run.worker) return L3PACK_ERROR_WRONG_STATE;
  dctx->threads = threads;
  return L3PACK_OK;
}

// The thread count is copied and the tables are passed by pointer, as for compression.
// Concatenated archives are read as one input by unpack_archive.
int l3pack_decompress_stream(l3pack_dctx* dctx, l3pack_out_buffer* out, l3pack_in_buffer* in, int end_of_input) {
  if (!dctx) return L3PACK_ERROR_BAD_ARGUMENT;
  const int threads = dctx->threads;
  l3model::ModelMemory* memory = &dctx->memory;
  const auto job = [threads, memory](l3pack::ByteSource& src, l3pack::ByteSink& dst) {
    return l3pack::unpack_archive(src, dst, threads, nullptr, memory);
  };
  return dctx->run.step(job, PackError::DecoderError, out, in, end_of_input);
}

// Runs on one thread and without a context's tables. After damage, `written` gives the bytes put
// out before it was found, which have not passed the archive's checksum; when the buffer is too
// small it stays 0.
int l3pack_decompress(void* dst, size_t capacity, const void* src, size_t size, size_t* written) {
  if (!written || (!dst && capacity > 0) || (!src && size > 0)) return L3PACK_ERROR_BAD_ARGUMENT;
  *written = 0;
  l3pack::MemorySource in(static_cast<const uint8_t*>(src), size);
  l3pack::BufferSink out(static_cast<uint8_t*>(dst), capacity);
  const PackError e = l3pack::run_guarded([&] { return l3pack::unpack_archive(in, out, 1); }, PackError::DecoderError);
  if (e == PackError::WriteError && out.overflowed()) return L3PACK_ERROR_DST_TOO_SMALL;
  *written = out.size();
  return result_of(e);
}

// For callers that hold only the two ends of an archive, such as a large file. `archive_size` is
// the size of the whole, which the two pieces cannot tell. It gives one header's and one trailer's
// facts, without the walk over members that l3pack_archive_info makes.
int l3pack_archive_info_parts(const void* head, size_t head_size, const void* tail, size_t tail_size,
                              uint64_t archive_size, l3pack_info* info) {
  if (!info || (!head && head_size > 0) || (!tail && tail_size > 0)) return L3PACK_ERROR_BAD_ARGUMENT;
  l3pack::ArchiveHeader h;
  l3pack::Trailer t;
  const PackError e = l3pack::read_archive_facts(static_cast<const uint8_t*>(head), head_size,
                                                 static_cast<const uint8_t*>(tail), tail_size, archive_size,
                                                 l3pack::check_decodable, &h, &t);
  return give_info(e, h, t.facts, archive_size, info);
}

namespace {

// The members of the archives held in memory (walk_members); OutOfMemory
// when the list of them could not be had.
PackError walk_memory(const void* archive, size_t size, std::vector<l3pack::MemberFacts>* members,
                      l3pack::ArchiveHeader* h) {
  const auto* bytes = static_cast<const uint8_t*>(archive);
  const l3pack::ReadAt read = [bytes, size](uint64_t offset, uint8_t* buf, size_t n) -> long {
    // A read past the end is cut short, not refused: with 100 bytes held, 20 asked for at offset
    // 90 give 10, and at offset 100 give 0. Comparing first keeps the subtraction from wrapping
    // and the 64-bit offset from being narrowed while out of range.
    const size_t k = offset >= size ? 0 : std::min<size_t>(n, size - static_cast<size_t>(offset));
    // With an empty archive `bytes` may be null, so nothing may be added to it or copied from it.
    if (k > 0) std::memcpy(buf, bytes + offset, k);
    return static_cast<long>(k);
  };
  // The member list grows with the input, so its allocation can fail; that must come back as a
  // result, not leave through the C interface.
  try {
    return l3pack::walk_members(read, size, l3pack::check_decodable, members, h);
  } catch (const std::bad_alloc&) {
    return PackError::OutOfMemory;
  }
}

}  // namespace

int l3pack_archive_info(const void* archive, size_t size, l3pack_info* info) {
  if (!info || (!archive && size > 0)) return L3PACK_ERROR_BAD_ARGUMENT;
  // Concatenated archives, as decompression reads them: their sums.
  std::vector<l3pack::MemberFacts> members;
  l3pack::ArchiveHeader h;
  const PackError e = walk_memory(archive, size, &members, &h);
  if (e == PackError::OutOfMemory) return L3PACK_ERROR_OUT_OF_MEMORY;
  // The members found before the error are not summed. The header is still passed on, since
  // give_info reports its versions for an archive that is not supported.
  if (e != PackError::Ok) return give_info(e, h, {}, 0, info);
  const l3pack::MemberFacts sum = l3pack::sum_members(members);
  return give_info(e, sum.header, sum.trailer.facts, sum.archive_size, info);
}

// Puts into `buf` the reason these header bytes would be refused, or an empty string when they are
// accepted, and returns the matching result. With capacity 0 nothing is written and only the
// result counts.
int l3pack_header_message(const void* head, size_t head_size, char* buf, size_t capacity) {
  if ((!head && head_size > 0) || (!buf && capacity > 0)) return L3PACK_ERROR_BAD_ARGUMENT;
  l3pack::ArchiveHeader h;
  PackError e = l3pack::decode_header(static_cast<const uint8_t*>(head), head_size, &h);
  if (e == PackError::Ok) e = l3pack::check_decodable(h);
  std::string text;
  // Building the text allocates and may throw, so it runs guarded. Its own outcome is kept apart
  // from `e`, the verdict on the header, which is still needed for the return value.
  const PackError made = l3pack::run_guarded(
      [&] {
        text = e == PackError::Ok                   ? std::string()
               : e == PackError::UnsupportedVersion ? l3pack::refusal_text(h)
                                                    : std::string(l3pack::error_name(e));
        return PackError::Ok;
      },
      PackError::DecoderError);
  if (made != PackError::Ok) return result_of(made);  // the line could not be made
  if (capacity > 0) {
    // Long text is cut to leave room for the closing zero: capacity 8 with a 20-character text
    // copies 7 characters. The capacity test above keeps the subtraction from wrapping.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return result_of(e);
}

}  // extern "C"

// Both outputs are cleared once the arguments are accepted, so any later failure leaves them at 0.
int l3pack_archive_images(const void* archive, size_t size, uint64_t* images, uint64_t* bytes_saved) {
  if (!images || !bytes_saved || (!archive && size > 0)) return L3PACK_ERROR_BAD_ARGUMENT;
  *images = *bytes_saved = 0;
  std::vector<l3pack::MemberFacts> members;
  l3pack::ArchiveHeader h;
  const PackError e = walk_memory(archive, size, &members, &h);
  if (e != PackError::Ok) return e == PackError::OutOfMemory ? L3PACK_ERROR_OUT_OF_MEMORY : result_of(e);
  // Savings are taken over all members together and stop at 0, as the counts are unsigned: 1000
  // image bytes in 700 record bytes give 300, while 1200 record bytes give 0 instead of wrapping.
  const l3pack::MemberFacts sum = l3pack::sum_members(members);
  *images = sum.images;
  *bytes_saved = sum.image_bytes - std::min(sum.image_bytes, sum.image_record_bytes);
  return L3PACK_OK;
}
