// SPDX-License-Identifier: BSD-3-Clause
// cut_probe.cpp - l3split run over a probe window in memory, its frame
// stream parsed for raw records.
#include "pack/engine/cut_probe.h"

#include <cstdint>

#include "l3split.h"
#include "model/frame_stream_parser.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/library_handles.h"
#include "pack/engine/stream_adaptors.h"

namespace l3pack {

namespace {

class RawCounter : public l3model::FrameStreamParser::Handler {
 public:
  bool on_marker(uint64_t, uint64_t) override { return true; }
  bool on_record(FrameRecord& rec) override {
    raw.push_back(rec.raw_main_data != 0);
    return true;
  }
  std::vector<bool> raw;
};

// The frame stream, parsed as it is written.
class ParsingSink {
 public:
  ParsingSink() : parser_(&scratch_) {}
  bool write(const uint8_t* p, size_t n) { return parser_.feed(p, n, counter_); }
  std::vector<bool>& raw() { return counter_.raw; }

 private:
  FrameRecord scratch_{};
  l3model::FrameStreamParser parser_;
  RawCounter counter_;
};

}  // namespace

std::vector<bool> raw_records(const uint8_t* p, size_t n) {
  L3CtxPtr ctx(l3_create());
  if (!ctx) return {};
  MemorySource in(p, n);
  ParsingSink frames;
  DiscardSink literals;
  const l3_reader audio = l3_reader_of(in);
  const l3_writer f = l3_writer_of(frames);
  const l3_writer l = l3_writer_of(literals);
  if (l3_encode(ctx.get(), &audio, &f, &l) != L3_DONE) return {};
  return std::move(frames.raw());
}

}  // namespace l3pack
