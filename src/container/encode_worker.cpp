// SPDX-License-Identifier: BSD-3-Clause
// encode_worker.cpp - turns the items of frame analysis into the two
// container streams.
#include "container/encode_worker.h"

#include "core/codec_state.h"
#include "container/stream_writer.h"
#include "core/worker.h"
#include "transform/frame_analysis.h"

void encode_worker(CodecState& s) {
  bool in_run = false;
  uint64_t literal_count = 0;  // literal bytes since the last run ended
  uint64_t run_start = 0;      // audio offset of the open run's first byte
  for (;;) {
    // Audio offset of the first byte the next analysis examines.
    const uint64_t pos = static_cast<uint64_t>(s.bytes_fetched - s.in_bitpos / 8 - s.pad_fetched);
    const int32_t r = analyze_frame(s);
    if (r == ANALYZE_FRAME_TAKEN) {
      if (!in_run) {
        write_start_marker(s, literal_count);
        run_start = pos;
        in_run = true;
      }
      write_frame_record(s);
      continue;
    }
    if (in_run) {
      // analyze_frame has put the closed run's tail into the record.
      write_run_tail(s, pos - run_start);
      in_run = false;
      literal_count = 0;
    }
    if (r == ANALYZE_END) break;
    put_literal_byte(s, static_cast<uint8_t>(r + 256));
    ++literal_count;
  }
  write_end_marker(s, literal_count);
  yield_to_driver(s, REQ_FINISHED);
}
