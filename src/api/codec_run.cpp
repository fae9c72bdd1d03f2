// codec_run.cpp - sets up the state for a mode and serves the worker's
// block requests: one read or write of at most 65536 bytes per request.
#include "api/codec_run.h"

#include <cstring>
#include <memory>

#include "bitstream/scale_factors.h"
#include "bitstream/spectrum_tables.h"
#include "core/codec_state.h"
#include "container/decode_worker.h"
#include "container/encode_worker.h"
#include "core/worker.h"

namespace {

// The state runs of this thread use when no context was handed over.
CodecState* thread_default_state() {
  thread_local std::unique_ptr<CodecState> state(new CodecState);
  return state.get();
}

}  // namespace

Mode mode_from_argument(const char* arg) { return arg[0] == 'd' ? Mode::Decode : Mode::Encode; }

void ensure_thread_state() {
  if (!cs) cs = thread_default_state();
}

void reset_codec_state(Mode mode) {
  ensure_thread_state();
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

namespace {

// Refills an input block; false on a read error. A read of 0 bytes sets
// the end flag.
bool refill(const Channel& ch, uint8_t* block, uint8_t*& cursor, uint8_t*& start, uint8_t*& end,
            int32_t& eof) {
  long n = ch.read(ch.ctx, block, IO_BLOCK_BYTES);
  if (n < 0) return false;
  if (n == 0) eof = 1;
  cursor = start = block;
  end = block + n;
  return true;
}

// Writes an output block's pending bytes and resets its descriptor.
bool flush(const Channel& ch, uint8_t* block, uint8_t*& cursor, uint8_t*& start, uint8_t*& end) {
  size_t n = static_cast<size_t>(cursor - start);
  bool ok = n == 0 || ch.write(ch.ctx, start, n);
  cursor = start = block;
  end = block + IO_BLOCK_BYTES;
  return ok;
}

}  // namespace

int run_codec(Mode mode, const Channel& a, const Channel& b, const Channel& c) {
  // The derived code tables are the same for every run of the process.
  static const bool tables_ready = (init_spectrum_tables(), true);
  (void)tables_ready;
  reset_codec_state(mode);
  const bool enc = mode == Mode::Encode;
  WorkerBody body = enc ? encode_worker : decode_worker;
  for (;;) {
    int32_t code = resume_worker(body);
    bool ok = true;
    switch (code) {
      case REQ_PRIMARY_INPUT:
        ok = refill(a, cs->io_block_1, cs->in_cursor, cs->in_start, cs->in_end, cs->in_eof);
        break;
      case REQ_PRIMARY_OUTPUT:
        if (enc) {
          ok = flush(b, cs->io_block_2, cs->out_cursor, cs->out_start, cs->out_end);
        } else {
          // The decoder asks only when the audio block is full.
          cs->out_cursor = cs->out_start + IO_BLOCK_BYTES;
          ok = flush(c, cs->io_block_3, cs->out_cursor, cs->out_start, cs->out_end);
        }
        break;
      case REQ_SECONDARY:
        if (enc) {
          ok = flush(c, cs->io_block_3, cs->sec_cursor, cs->sec_start, cs->sec_end);
        } else {
          ok = refill(b, cs->io_block_2, cs->sec_cursor, cs->sec_start, cs->sec_end, cs->sec_eof);
        }
        break;
      case REQ_FINISHED:
        if (enc) {
          ok = flush(b, cs->io_block_2, cs->out_cursor, cs->out_start, cs->out_end);
          ok = flush(c, cs->io_block_3, cs->sec_cursor, cs->sec_start, cs->sec_end) && ok;
        } else {
          ok = flush(c, cs->io_block_3, cs->out_cursor, cs->out_start, cs->out_end);
        }
        if (!ok) return EXIT_IO_ERROR;
        return cs->damage != DAMAGE_NONE ? EXIT_DAMAGED : EXIT_OK;
      default:
        break;
    }
    if (!ok) {
      cs->request = REQ_FINISHED;  // the parked worker is abandoned
      return EXIT_IO_ERROR;
    }
  }
}
