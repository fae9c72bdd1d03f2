// bit_buffers.cpp - the one bit-buffer operation that can park the worker.
#include "bitstream/bit_buffers.h"

#include "core/worker.h"

int fetch_byte() {
  for (;;) {
    if (cs->in_cursor < cs->in_end) {
      ++cs->bytes_fetched;
      return *cs->in_cursor++;
    }
    if (cs->in_eof) {
      ++cs->bytes_fetched;
      return -1;
    }
    yield_to_driver(REQ_PRIMARY_INPUT);
  }
}
