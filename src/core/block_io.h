// SPDX-License-Identifier: BSD-3-Clause
// block_io.h - moving byte runs between the worker and the 64 KiB blocks
// that the driver reads and writes.
//
// Cursor, end and end flag are passed as references to the state's own
// descriptor fields, so that they are read afresh after every yield; `s` is
// the state of the run whose worker parks.
#pragma once

#include <cstdint>

struct CodecState;

// Copies n bytes from p into an output block (or, with p null, moves the
// cursor over n bytes without storing anything), parking the worker with
// `request` whenever the block is full.
void put_block_bytes(CodecState& s, uint8_t*& cursor, uint8_t*& end, int32_t request,
                     const uint8_t* p, uint64_t n);

// Makes an input block hold at least one byte, parking the worker with
// `request` while it is used up; false once the stream has ended.
bool block_ready(CodecState& s, uint8_t*& cursor, uint8_t*& end, const int32_t& eof,
                 int32_t request);

// Copies n bytes from an input block to p (or, with p null, skips them),
// parking the worker with `request` whenever the block is used up. Returns
// false when the stream ends first.
bool take_block_bytes(CodecState& s, uint8_t*& cursor, uint8_t*& end, const int32_t& eof,
                      int32_t request, uint8_t* p, uint64_t n);
