// SPDX-License-Identifier: BSD-3-Clause
// codec_run.cpp - the initial state of an encode or decode run.
#include "api/codec_run.h"

#include <cstddef>
#include <cstring>

#include "bitstream/scale_factors.h"
#include "core/codec_state.h"
#include "core/worker.h"

void reset_codec_state(CodecState& s, Mode mode, bool state_zero) {
  discard_worker(s);
  // Everything but the worker's stack starts at zero.
  if (!state_zero) std::memset(static_cast<void*>(&s), 0, offsetof(CodecState, worker_stack));
  s.in_window = s.in_window_area + BUFFER_SLACK;
  s.out_bit_buffer = s.out_bit_area + BUFFER_SLACK;
  s.out_cursor = s.out_start = s.out_block;
  s.out_end = s.out_block + IO_BLOCK_BYTES;
  if (mode == Mode::Encode) {
    s.literal_cursor = s.literal_start = s.literal_block;
    s.literal_end = s.literal_block + IO_BLOCK_BYTES;
    s.in_window_ptr = s.in_window + WINDOW_BYTES;
    s.main_data_end = -1;
    s.rec.leftover_bits = -1;
    s.no_prev_frame_in = 1;
    s.direction = DIR_READ;
  } else {
    s.out_bitpos = 253952;      // bit 0 of byte 31744, 1024 bytes below the top
    s.out_flush_index = 31743;
    s.no_prev_frame_out = 1;
    s.direction = DIR_WRITE;
    s.run_end = ~uint64_t{0};
  }
}

void start_run(l3_ctx* ctx, Mode mode, RunKind kind) {
  reset_codec_state(ctx->state, mode, ctx->state_zero);
  // The run dirties the state from here on, so the context's next run must take the clearing pass.
  ctx->state_zero = false;
  ctx->kind = kind;
  ctx->pending = NOT_STARTED;
  ctx->result = RUNNING;
}
