// SPDX-License-Identifier: BSD-3-Clause
// block_io.cpp - chunked copies into and out of the I/O blocks.
#include "core/block_io.h"

#include <algorithm>
#include <cstring>

#include "core/worker.h"

// Moves byte runs through a block in chunks, parking the worker at block boundaries. Output parks
// as soon as the block is full, input only when another byte is wanted, so no input is requested
// before it is needed.
void put_block_bytes(CodecState& s, uint8_t*& cursor, uint8_t*& end, int32_t request,
                     const uint8_t* p, uint64_t n) {
  while (n) {
    const uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(end - cursor));
    if (p) {
      std::memcpy(cursor, p, k);
      p += k;
    }
    cursor += k;
    n -= k;
    if (cursor == end) yield_to_driver(s, request);
  }
}

bool block_ready(CodecState& s, uint8_t*& cursor, uint8_t*& end, const int32_t& eof,
                 int32_t request) {
  // Tested again after each yield, since a refill may bring no bytes but set the end flag.
  while (cursor == end) {
    if (eof) return false;
    yield_to_driver(s, request);
  }
  return true;
}

bool take_block_bytes(CodecState& s, uint8_t*& cursor, uint8_t*& end, const int32_t& eof,
                      int32_t request, uint8_t* p, uint64_t n) {
  while (n) {
    if (!block_ready(s, cursor, end, eof, request)) return false;
    // With n = 100 and 30 bytes left, this takes 30, then 70 after the refill.
    const uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(end - cursor));
    if (p) {
      std::memcpy(p, cursor, k);
      p += k;
    }
    cursor += k;
    n -= k;
  }
  return true;
}
