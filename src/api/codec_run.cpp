// codec_run.cpp - the initial state of an encode or decode run.
#include "api/codec_run.h"

#include <cstddef>
#include <cstring>

#include "api/thread_context.h"
#include "bitstream/scale_factors.h"
#include "format/spectrum_tables.h"
#include "core/codec_state.h"
#include "core/worker.h"

void reset_codec_state(Mode mode) {
  ensure_thread_state();
  init_spectrum_tables();
  discard_worker();
  // Everything but the worker's stack starts at zero.
  std::memset(static_cast<void*>(cs), 0, offsetof(CodecState, worker_stack));
  cs->in_window = cs->in_window_area + BUFFER_SLACK;
  cs->out_bit_buffer = cs->out_bit_area + BUFFER_SLACK;
  build_lsf_tables();
  if (mode == Mode::Encode) {
    cs->out_cursor = cs->out_start = cs->io_block_2;
    cs->out_end = cs->io_block_2 + IO_BLOCK_BYTES;
    cs->sec_cursor = cs->sec_start = cs->io_block_3;
    cs->sec_end = cs->io_block_3 + IO_BLOCK_BYTES;
    cs->in_window_ptr = cs->in_window + WINDOW_BYTES;
    cs->main_data_end = -1;
    cs->rec.leftover_bits = -1;
    cs->no_prev_frame_in = 1;
    cs->direction = DIR_READ;
  } else {
    cs->out_cursor = cs->out_start = cs->io_block_3;
    cs->out_end = cs->io_block_3 + IO_BLOCK_BYTES;
    cs->out_bitpos = 253952;      // bit 0 of byte 31744, 1024 bytes below the top
    cs->out_flush_index = 31743;
    cs->no_prev_frame_out = 1;
    cs->direction = DIR_WRITE;
    cs->run_end = ~uint64_t{0};
  }
}

void start_run(l3_ctx* ctx, Mode mode, RunKind kind) {
  reset_codec_state(mode);
  ctx->kind = kind;
  ctx->pending = NOT_STARTED;
  ctx->result = RUNNING;
  ctx->bound = 0;
}
