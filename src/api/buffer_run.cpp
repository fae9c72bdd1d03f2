// SPDX-License-Identifier: BSD-3-Clause
// buffer_run.cpp - runs driven call by call through caller buffers. Input
// pieces are copied into the state's blocks when the worker asks for
// input; a block the worker has filled is copied out into the caller's
// space across as many calls as that takes before the worker continues.
// Only the request the worker is parked on is ever served, so a block the
// worker still points into is never touched.
#include <algorithm>
#include <cstring>

#include "api/codec_run.h"
#include "container/decode_worker.h"
#include "container/encode_worker.h"
#include "core/worker.h"

namespace {

bool valid(const l3_in_buffer* b) { return !b || (b->pos <= b->size && (b->src || b->size == 0)); }
bool valid(const l3_out_buffer* b) { return !b || (b->pos <= b->size && (b->dst || b->size == 0)); }

// Gives the worker the next piece of `in` (at most one block), or the end
// of the stream once `in` is used up and `ends` is set. False when the
// caller has to supply more first.
bool feed(l3_in_buffer* in, int ends, uint8_t* block, uint8_t*& cursor, uint8_t*& start,
          uint8_t*& end, int32_t& eof) {
  const size_t avail = in ? in->size - in->pos : 0;
  if (avail == 0 && !ends) return false;
  const size_t k = std::min<size_t>(avail, IO_BLOCK_BYTES);
  if (k) {
    std::memcpy(block, static_cast<const uint8_t*>(in->src) + in->pos, k);
    in->pos += k;
  } else {
    eof = 1;
  }
  cursor = start = block;
  end = block + k;
  return true;
}

// Copies what fits of an output block's pending bytes [start, cursor) into
// `out`. True once none remain; the descriptor then points at the empty
// block again.
bool drain(l3_out_buffer* out, uint8_t* block, uint8_t*& cursor, uint8_t*& start, uint8_t*& end) {
  size_t pending = static_cast<size_t>(cursor - start);
  if (pending && out) {
    const size_t k = std::min(pending, out->size - out->pos);
    if (k) std::memcpy(static_cast<uint8_t*>(out->dst) + out->pos, start, k);
    out->pos += k;
    start += k;
    pending -= k;
  }
  if (pending) return false;
  cursor = start = block;
  end = block + IO_BLOCK_BYTES;
  return true;
}

// Encode: in1 = audio, out1 = frames, out2 = literals. Decode: in1 =
// frames, in2 = literals, out1 = audio.
int step(l3_ctx* ctx, RunKind kind, l3_in_buffer* in1, int end1, l3_in_buffer* in2, int end2,
         l3_out_buffer* out1, l3_out_buffer* out2) {
  if (!ctx || !valid(in1) || !valid(in2) || !valid(out1) || !valid(out2))
    return L3_ERROR_BAD_ARGUMENT;
  if (ctx->kind != kind) return L3_ERROR_WRONG_STATE;
  if (ctx->result != RUNNING) return ctx->result;
  const bool enc = kind == RunKind::EncodeBuffers;
  const WorkerBody body = enc ? encode_worker : decode_worker;
  CodecState& s = ctx->state;
  if (ctx->pending == NOT_STARTED) ctx->pending = resume_worker(s, body);
  for (;;) {
    switch (ctx->pending) {
      case REQ_PRIMARY_INPUT:
        if (!feed(in1, end1, s.in_block, s.in_cursor, s.in_start, s.in_end, s.in_eof))
          return enc ? L3_NEED_AUDIO_IN : L3_NEED_FRAMES_IN;
        break;
      case REQ_PRIMARY_OUTPUT:
        if (!drain(out1, s.out_block, s.out_cursor, s.out_start, s.out_end))
          return enc ? L3_NEED_FRAMES_OUT : L3_NEED_AUDIO_OUT;
        break;
      case REQ_SECONDARY:
        if (enc) {
          if (!drain(out2, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end))
            return L3_NEED_LITERALS_OUT;
        } else if (!feed(in2, end2, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end,
                         s.literal_eof)) {
          return L3_NEED_LITERALS_IN;
        }
        break;
      default: {  // REQ_FINISHED: the worker is gone; what it wrote goes out
        if (enc) {
          const bool frames_out = drain(out1, s.out_block, s.out_cursor, s.out_start, s.out_end);
          const bool literals_out = drain(out2, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end);
          if (!frames_out) return L3_NEED_FRAMES_OUT;
          if (!literals_out) return L3_NEED_LITERALS_OUT;
        } else if (!drain(out1, s.out_block, s.out_cursor, s.out_start, s.out_end)) {
          return L3_NEED_AUDIO_OUT;
        }
        ctx->result = result_of(static_cast<Damage>(s.damage));
        return ctx->result;
      }
    }
    ctx->pending = resume_worker(s, body);
  }
}

// Hands over the bytes both output blocks of a parked encode worker hold.
// The worker keeps no pointer into a block across a pause (it reads the
// descriptors afresh), so an emptied block may restart at its beginning.
int flush(l3_ctx* ctx, l3_out_buffer* frames, l3_out_buffer* literals) {
  if (!ctx || !valid(frames) || !valid(literals)) return L3_ERROR_BAD_ARGUMENT;
  if (ctx->kind != RunKind::EncodeBuffers) return L3_ERROR_WRONG_STATE;
  if (ctx->result != RUNNING) return ctx->result;
  if (ctx->pending == NOT_STARTED) return L3_OK;
  if (ctx->pending == REQ_FINISHED) {
    // l3_encode_stream delivers the rest and records the result.
    return step(ctx, RunKind::EncodeBuffers, nullptr, 1, nullptr, 0, frames, literals);
  }
  CodecState& s = ctx->state;
  if (!drain(frames, s.out_block, s.out_cursor, s.out_start, s.out_end))
    return L3_NEED_FRAMES_OUT;
  if (!drain(literals, s.literal_block, s.literal_cursor, s.literal_start, s.literal_end))
    return L3_NEED_LITERALS_OUT;
  return L3_OK;
}

int init(l3_ctx* ctx, Mode mode, RunKind kind) {
  if (!ctx) return L3_ERROR_BAD_ARGUMENT;
  start_run(ctx, mode, kind);
  return L3_OK;
}

}  // namespace

extern "C" {

int l3_encode_init(l3_ctx* ctx) { return init(ctx, Mode::Encode, RunKind::EncodeBuffers); }
int l3_decode_init(l3_ctx* ctx) { return init(ctx, Mode::Decode, RunKind::DecodeBuffers); }

int l3_encode_stream(l3_ctx* ctx, l3_in_buffer* audio, int audio_end, l3_out_buffer* frames,
                     l3_out_buffer* literals) {
  return step(ctx, RunKind::EncodeBuffers, audio, audio_end, nullptr, 0, frames, literals);
}

int l3_encode_flush(l3_ctx* ctx, l3_out_buffer* frames, l3_out_buffer* literals) {
  return flush(ctx, frames, literals);
}

int l3_decode_stream(l3_ctx* ctx, l3_in_buffer* frames, int frames_end, l3_in_buffer* literals,
                     int literals_end, l3_out_buffer* audio) {
  return step(ctx, RunKind::DecodeBuffers, frames, frames_end, literals, literals_end, audio, nullptr);
}

}  // extern "C"
