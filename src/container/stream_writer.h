// stream_writer.h - the encoder's side of the container: bytes, varints,
// markers, records and run tails into the two output blocks. Every writer
// parks the worker when its block is full.
#pragma once

#include <cstdint>

void put_frame_varint(uint64_t v);
void put_frame_bytes(const uint8_t* p, uint64_t n);
// Moves the frame-stream position over an alignment gap, storing nothing:
// the gap keeps what the output block held there.
void align_frame_stream();

void put_literal_byte(uint8_t b);
void put_literal_varint(uint64_t v);
void put_literal_bytes(const uint8_t* p, uint64_t n);

// Run marker with its literal count g, then the alignment rule.
void write_start_marker(uint64_t g);
void write_end_marker(uint64_t g);
// The record held in cs->rec, then the alignment rule.
void write_frame_record();
// A run's tail into the literal stream: run length, leftover bit count and
// leftover bytes (from cs->rec).
void write_run_tail(uint64_t run_length);
