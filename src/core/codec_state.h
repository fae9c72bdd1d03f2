// SPDX-License-Identifier: BSD-3-Clause
// codec_state.h - the one record that holds all state of a codec run.
//
// Every buffer and cursor of the encoder and the decoder lives in one
// CodecState; nothing is allocated once a run has started. Every routine of
// a run takes the state (or the part it works on) as an argument, so runs on
// different states are independent, whatever threads drive them. The driver
// changes the block descriptors and end flags only while the worker is
// parked, and the worker reads them afresh after every yield.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "format/frame_record.h"

constexpr int IO_BLOCK_BYTES = 65536;
constexpr int WINDOW_BYTES = 32768;
// Addressable, zeroed bytes below and above each bit buffer. Reads that run
// past the newest byte (scale factors of a short granule, up to 126 bits;
// the spectral look-ahead, up to 44 bits) and the 32-bit accesses around a
// region end land here instead of outside the buffer.
constexpr int BUFFER_SLACK = 32;
constexpr int WORKER_STACK_BYTES = 256 * 1024;
constexpr int PENDING_RING = 512;
constexpr int HEAD_MAX_BYTES = 38;

// Exchange codes between worker and driver.
enum : int32_t {
  REQ_FINISHED = 0,
  REQ_PRIMARY_INPUT = 1,
  REQ_PRIMARY_OUTPUT = 2,
  REQ_SECONDARY = 3,
};

// What the bidirectional bitstream routines do with a field.
enum class Direction : int32_t { Write = 0, Read = 1, Check = 2 };
inline constexpr Direction DIR_WRITE = Direction::Write;
inline constexpr Direction DIR_READ = Direction::Read;
inline constexpr Direction DIR_CHECK = Direction::Check;

// Why a decode run stopped on damaged input; the first cause found is kept.
// The public API reports each as its own error value.
enum Damage : int32_t {
  DAMAGE_NONE = 0,
  DAMAGE_FRAMES_TRUNCATED,     // the frame stream ends inside an item or before its end marker
  DAMAGE_LITERALS_TRUNCATED,   // the literal stream ends before the bytes it must hold
  DAMAGE_VARINT_TOO_LONG,      // a varint of more than 64 bits
  DAMAGE_NO_START_MARKER,      // a frame record before the first marker
  DAMAGE_BAD_MARKER,           // a marker value of 0
  DAMAGE_BAD_HEADER,           // a record's header is not an acceptable Layer III header
  DAMAGE_BAD_FIELD,            // a side-information field outside its width or syntax
  DAMAGE_RAW_PART2_3,          // a raw record with a nonzero part2_3_length
  DAMAGE_FIRST_RECORD_RESERVOIR,  // a run's first record uses the bit reservoir
  DAMAGE_PART2_3_OVERFLOW,     // part2_3 data longer than the slot plus the reservoir
  DAMAGE_RESERVOIR_RANGE,      // main data or leftover bits reach into bytes already written
  DAMAGE_BAD_MAIN_DATA,        // a scale factor or spectral value its field cannot code
  DAMAGE_TAIL_COUNT,           // a run tail's leftover bit count above 32767
  DAMAGE_TAIL_BOUND,           // a run tail's leftover bits reach past the bytes not yet written
  DAMAGE_RUN_LENGTH,           // a run's length is below the bytes its frames already wrote out
};

// Header, CRC field and side information of a rebuilt frame whose slot
// bytes may still change.
struct PendingFrame {
  uint8_t head_bytes[HEAD_MAX_BYTES];
  int32_t head_len;
  int32_t slot_len;
};

struct CodecState {
  // ---- I/O blocks and their descriptors (driver) ----
  // The primary input (audio when encoding, the frame stream when
  // decoding), the primary output (the frame stream, or audio) and the
  // literal stream (written when encoding, read when decoding); the
  // descriptors of each block name it.
  uint8_t in_block[IO_BLOCK_BYTES];
  uint8_t out_block[IO_BLOCK_BYTES];
  uint8_t literal_block[IO_BLOCK_BYTES];
  uint8_t* in_cursor;
  uint8_t* in_start;
  uint8_t* in_end;
  int32_t in_eof;
  uint8_t* out_cursor;
  uint8_t* out_start;
  uint8_t* out_end;
  uint8_t* literal_cursor;
  uint8_t* literal_start;
  uint8_t* literal_end;
  int32_t literal_eof;

  // ---- resumable worker ----
  int32_t request;
  void (*worker_body)(CodecState&);  // what the next start of the worker runs
  ucontext_t driver_context;
  ucontext_t worker_context;
  void* driver_fake_stack;  // sanitizer bookkeeping for the stack switch
  const void* driver_stack_bottom;
  size_t driver_stack_size;
  void* driver_fiber;  // thread-sanitizer fibers of driver and worker
  void* worker_fiber;

  // ---- container ----
  uint64_t frame_stream_pos;
  alignas(8) uint16_t record_pad;  // puts the body's int32 fields on 4-byte boundaries
  FrameRecord rec;

  // ---- input window (encode) ----
  alignas(8) uint8_t in_window_area[BUFFER_SLACK + WINDOW_BYTES + BUFFER_SLACK];
  uint8_t* in_window;      // = in_window_area + BUFFER_SLACK
  uint8_t* in_window_ptr;  // most recently pushed byte
  int32_t in_bitpos;
  int32_t pending_bits;
  int64_t bytes_fetched;
  int32_t pad_fetched;
  uint32_t guard_saved;    // word that guard_end changed

  // ---- output bit buffer (decode) ----
  alignas(8) uint8_t out_bit_area[BUFFER_SLACK + WINDOW_BYTES + BUFFER_SLACK];
  uint8_t* out_bit_buffer;  // = out_bit_area + BUFFER_SLACK
  int32_t out_bitpos;
  int32_t out_flush_index;

  // ---- frame analysis (encode) ----
  int32_t main_data_end;
  int32_t no_prev_frame_in;
  int32_t raw_reason;           // why the last taken frame is raw (RawReason)
  uint64_t frames_by_reason[5];  // taken frames counted by raw_reason, for reports

  // ---- frame reconstruction (decode) ----
  PendingFrame pending_frames[PENDING_RING];
  uint32_t queue_head;
  uint32_t queue_tail;
  uint64_t audio_pos;
  uint64_t run_end;  // where the open run's audio stops: all ones until its length is read at its close
  int32_t no_prev_frame_out;
  // The next record opens a run: its leftover bits belong to the previous
  // run's tail and fall in bytes already emitted, so they are not written.
  int32_t run_first_frame;

  // DIR_READ: the bitstream routines read from the input window; DIR_WRITE:
  // they write into the output bit buffer; DIR_CHECK: the main-data routines
  // only check that the record's values fit their fields (check_failed).
  Direction direction;
  int32_t check_failed;
  int32_t damage;  // decode: a Damage value, DAMAGE_NONE while the input is sound

  // The worker's stack comes last: a run resets everything above it.
  alignas(64) uint8_t worker_stack[WORKER_STACK_BYTES];
};
