// SPDX-License-Identifier: BSD-3-Clause
// callback_run.cpp - whole runs over read and write callbacks: one read or
// write of at most 65536 bytes per worker request, straight from and into
// the state's blocks.
#include "api/codec_run.h"
#include "container/decode_worker.h"
#include "container/encode_worker.h"
#include "core/worker.h"

namespace {

// Refills an input block; false on a read failure. A read of 0 bytes sets
// the end flag.
bool refill(const l3_reader& r, uint8_t* block, uint8_t*& cursor, uint8_t*& start, uint8_t*& end,
            int32_t& eof) {
  const long n = r.read(r.opaque, block, IO_BLOCK_BYTES);
  if (n < 0 || n > IO_BLOCK_BYTES) return false;
  if (n == 0) eof = 1;
  cursor = start = block;
  end = block + n;
  return true;
}

// Writes an output block's pending bytes and resets its descriptor.
bool flush(const l3_writer& w, uint8_t* block, uint8_t*& cursor, uint8_t*& start, uint8_t*& end) {
  const size_t n = static_cast<size_t>(cursor - start);
  const bool ok = n == 0 || w.write(w.opaque, start, n) == 0;
  cursor = start = block;
  end = block + IO_BLOCK_BYTES;
  return ok;
}

// Serves the worker until it finishes. Encode: a = audio in, b = frames
// out, c = literals out. Decode: a = frames in, b = literals in, c = audio
// out.
int serve(CodecState& s, Mode mode, const l3_reader& a, const l3_reader* b_in, const l3_writer* b_out,
          const l3_writer& c) {
  const bool enc = mode == Mode::Encode;
  const WorkerBody body = enc ? encode_worker : decode_worker;
  for (;;) {
    const int32_t code = resume_worker(s, body);
    bool ok = true;
    switch (code) {
      case REQ_PRIMARY_INPUT:
        ok = refill(a, s.in_block, s.in_cursor, s.in_start, s.in_end, s.in_eof);
        break;
      case REQ_PRIMARY_OUTPUT:
        ok = flush(enc ? *b_out : c, s.out_block, s.out_cursor, s.out_start, s.out_end);
        break;
      case REQ_SECONDARY:
        ok = enc ? flush(c, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end)
                 : refill(*b_in, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end,
                          s.literal_eof);
        break;
      case REQ_FINISHED:
        if (enc) {
          ok = flush(*b_out, s.out_block, s.out_cursor, s.out_start, s.out_end);
          ok = flush(c, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end) && ok;
        } else {
          ok = flush(c, s.out_block, s.out_cursor, s.out_start, s.out_end);
        }
        if (!ok) return L3_ERROR_IO;
        return result_of(static_cast<Damage>(s.damage));
      default:
        break;
    }
    if (!ok) {
      discard_worker(s);
      return L3_ERROR_IO;
    }
  }
}

int run(l3_ctx* ctx, Mode mode, const l3_reader& a, const l3_reader* b_in, const l3_writer* b_out,
        const l3_writer& c) {
  start_run(ctx, mode, RunKind::None);
  return serve(ctx->state, mode, a, b_in, b_out, c);
}

}  // namespace

extern "C" {

int l3_encode(l3_ctx* ctx, const l3_reader* audio, const l3_writer* frames,
              const l3_writer* literals) {
  if (!ctx || !audio || !frames || !literals || !audio->read || !frames->write || !literals->write)
    return L3_ERROR_BAD_ARGUMENT;
  return run(ctx, Mode::Encode, *audio, nullptr, frames, *literals);
}

int l3_decode(l3_ctx* ctx, const l3_reader* frames, const l3_reader* literals,
              const l3_writer* audio) {
  if (!ctx || !frames || !literals || !audio || !frames->read || !literals->read || !audio->write)
    return L3_ERROR_BAD_ARGUMENT;
  return run(ctx, Mode::Decode, *frames, literals, nullptr, *audio);
}

}  // extern "C"
