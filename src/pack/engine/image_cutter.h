// SPDX-License-Identifier: BSD-3-Clause
// image_cutter.h - the writer's side of a format version 3 model section:
// the section's literal bytes pass through on their way to zstd, and each
// whole JPEG image among them that libjxl codes smaller (and gives back
// exactly) leaves the literal stream for an IMAGE record (image_record.h).
//
// Bytes that may begin an image not yet whole (a tag whose declared size
// has not all arrived, a JPEG stream without its EOI so far) wait here, but
// only while the frame stream has moved less than LiteralHold::MARKER_LAG
// past them: after that they go on as they are (the decoder needs them
// before the frames that follow). An image identical to one the section already coded becomes a
// repeat record.
//
// Waiting changes nothing when no image is cut: each feed's bytes, its zstd
// directive and the literal-hold part it closes are replayed in order once
// they are settled, as the section would have made them at once (zstd's
// output depends on the bytes and the flushes, not on how the bytes came;
// and the hold sets a part's due time only once the frames are MARKER_LAG
// past its position, which waiting never lets happen). So a section without images is
// coded exactly as before.
#pragma once

#include <zstd.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "pack/archive/chunk_writer.h"
#include "pack/archive/image_record.h"
#include "pack/archive/pack_error.h"
#include "pack/engine/literal_hold.h"

namespace l3pack {

// Whether an archive may still take images: the first image record makes it
// format version 3, which the archive's header must say (see compressor.cpp).
class ImageGate {
 public:
  virtual ~ImageGate() = default;
  // True when the archive is (or now becomes) one of format version 3.
  virtual bool admit_images() = 0;
  // The archive's first literal bytes held no image: it stays format
  // version 1 (so its output need wait no longer).
  virtual void decline_images() = 0;
};

struct ImageTotals {
  uint64_t images = 0;       // image records (repeats included)
  uint64_t jpeg_bytes = 0;   // the literal bytes they replace
  uint64_t record_bytes = 0; // their records' bytes (heads and coded forms)
};

class ImageCutter {
 public:
  // `lits`: the section's literal zstd stream; `hold`: where its chunks
  // and the IMAGE records go, in order; `threads`: libjxl's.
  ImageCutter(ZstdChunkWriter& lits, LiteralHold& hold, ImageGate& gate, int threads);
  // The next n literal bytes, with the frame-stream position reached when
  // they were handed over; `dir` as for zstd (ZSTD_e_end: the last). Called
  // at every hand-over, with no bytes too: the frames' position decides how
  // long bytes may wait.
  PackError feed(const uint8_t* p, size_t n, ZSTD_EndDirective dir, uint64_t frame_pos);
  // The section ends: nothing more may wait (before the last frames are fed).
  PackError settle();
  const ImageTotals& totals() const { return totals_; }

 private:
  struct Kept {
    std::vector<uint8_t> jpeg;
    uint32_t index;
  };
  // A feed, replayed once its bytes are settled.
  struct Feed {
    size_t end;  // in pending_, past its last byte
    ZSTD_EndDirective dir;
    uint64_t frame_pos;
  };
  // An image to cut, with its record.
  struct Cut {
    size_t at, bytes;
    std::vector<uint8_t> record;
  };
  PackError pass_on(size_t to, ZSTD_EndDirective dir);
  PackError search(bool more_to_come);
  PackError replay();
  bool code(size_t at, size_t bytes, std::vector<uint8_t>* record);
  const Kept* kept_copy(const uint8_t* p, size_t n) const;

  ZstdChunkWriter& lits_;
  LiteralHold& hold_;
  ImageGate& gate_;
  int threads_;
  std::vector<uint8_t> pending_;  // literal bytes not yet passed on
  size_t sent_ = 0;               // of pending_, passed on or cut
  size_t settled_ = 0;            // of pending_, searched for good
  std::deque<Feed> feeds_;
  std::deque<Cut> cuts_;
  uint64_t place_ = 0;            // literal-stream offset of pending_[sent_]
  size_t budget_ = 1u << 20;      // bytes bare JPEG streams may still be read for
  std::vector<Kept> kept_;
  uint64_t kept_bytes_ = 0;
  uint32_t new_images_ = 0;
  ImageTotals totals_;
};

}  // namespace l3pack
