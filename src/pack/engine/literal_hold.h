// SPDX-License-Identifier: BSD-3-Clause
// literal_hold.h - the literal chunks of a model section that wait in the
// writer until the archive holds the coded frames the decoder reads before
// them.
//
// The l3split encoder writes a run's tail and the literal bytes after it
// before the start marker of the next run, but the decoder reads them only
// after that marker. So each batch of literal chunks (a part) is tagged with
// the frame-stream position the encoder had reached when it was made: the
// marker it waits for starts there. Once the frame coder has been fed enough
// past that position to have coded the marker and what the frame decoder
// decodes ahead of it, the part is due as soon as the coded bytes the frame
// coder held at that moment (and the decoder's look-ahead) are out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pack/archive/byte_io.h"
#include "pack/archive/chunk_writer.h"

namespace l3pack {

class LiteralHold {
 public:
  // Frame-stream bytes past a part's position after which the frame coder
  // has coded everything the decoder reads before the part: the start
  // marker (at most 20 bytes, then an alignment gap of under 9726 bytes) and
  // what the frame decoder decodes beyond it to fill the l3split decoder's
  // 64 KiB input block (at most one block and one item of under 9.8 KiB).
  static constexpr uint64_t MARKER_LAG = 128u << 10;
  // Coded bytes the frame coder may hold before handing them on (its output
  // buffer and the undecided bytes of its range), plus the bytes the frame
  // decoder reads ahead of the decision it decodes.
  static constexpr uint64_t CODER_LAG = (64u << 10) + 8;

  LiteralHold() : chunks_(sink_) {}
  LiteralHold(const LiteralHold&) = delete;
  LiteralHold& operator=(const LiteralHold&) = delete;

  // Where the literal chunks are written (heads and payloads).
  ChunkWriter& chunks() { return chunks_; }
  // The chunks written since the last call form one part, made when the
  // encoder's frame stream stood at `frame_pos`.
  void close_part(uint64_t frame_pos);
  // The frame coder has been fed `fed` frame-stream bytes and has handed
  // out `coded` bytes so far.
  void frames_fed(uint64_t fed, uint64_t coded);
  // Bytes of the parts (from the front) that are due once `coded` coded
  // frame bytes are in the archive.
  size_t due(uint64_t coded) const;
  // Bytes held.
  size_t held() const { return bytes_.size() - sent_; }
  // Writes the first n held bytes (whole parts) to `w`, once `coded` coded
  // frame bytes are in the archive. Parts that are not due then are sent
  // ahead: the decoder may have to queue them until their frames come.
  bool release(ChunkWriter& w, size_t n, uint64_t coded);
  // Bytes of the parts sent ahead whose frames are not yet out when `coded`
  // coded frame bytes are.
  uint64_t ahead(uint64_t coded);

 private:
  static constexpr uint64_t NOT_YET = ~uint64_t{0};
  struct Part {
    size_t end;           // offset in bytes_ past the part's last byte
    uint64_t frame_pos;   // the frame-stream position it waits for
    uint64_t due_at;      // coded frame bytes after which it may go out
  };

  std::vector<uint8_t> bytes_;
  size_t sent_ = 0;  // bytes_ already written out, from the front
  MemorySink sink_{&bytes_};
  ChunkWriter chunks_;
  std::deque<Part> parts_;
  size_t closed_ = 0;  // end of the last part
  struct Ahead {
    uint64_t bytes, frame_pos, due_at;
  };
  std::deque<Ahead> ahead_;  // parts sent ahead, oldest first
  uint64_t ahead_bytes_ = 0;
};

}  // namespace l3pack
