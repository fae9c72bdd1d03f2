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
  if (mode == Mode::Encode) {
    s.out_cursor = s.out_start = s.io_block_2;
    s.out_end = s.io_block_2 + IO_BLOCK_BYTES;
    s.sec_cursor = s.sec_start = s.io_block_3;
    s.sec_end = s.io_block_3 + IO_BLOCK_BYTES;
    s.in_window_ptr = s.in_window + WINDOW_BYTES;
    s.main_data_end = -1;
    s.rec.leftover_bits = -1;
    s.no_prev_frame_in = 1;
    s.direction = DIR_READ;
  } else {
    s.out_cursor = s.out_start = s.io_block_3;
    s.out_end = s.io_block_3 + IO_BLOCK_BYTES;
    s.out_bitpos = 253952;      // bit 0 of byte 31744, 1024 bytes below the top
    s.out_flush_index = 31743;
    s.no_prev_frame_out = 1;
    s.direction = DIR_WRITE;
    s.run_end = ~uint64_t{0};
  }
}

void start_run(l3_ctx* ctx, Mode mode, RunKind kind) {
  reset_codec_state(ctx->state, mode, ctx->state_zero);
  ctx->state_zero = false;
  ctx->kind = kind;
  ctx->pending = NOT_STARTED;
  ctx->result = RUNNING;
}
