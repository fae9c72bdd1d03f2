// SPDX-License-Identifier: BSD-3-Clause
// bit_buffers.cpp - the one bit-buffer operation that can park the worker.
#include "bitstream/bit_buffers.h"

#include "core/worker.h"

int fetch_byte(CodecState& s) {
  for (;;) {
    if (s.in_cursor < s.in_end) {
      ++s.bytes_fetched;
      return *s.in_cursor++;
    }
    if (s.in_eof) {
      ++s.bytes_fetched;
      return -1;
    }
    yield_to_driver(s, REQ_PRIMARY_INPUT);
  }
}
