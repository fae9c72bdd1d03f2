// SPDX-License-Identifier: BSD-3-Clause
// image_paster.h - the reader's side of a format version 3 model section:
// the literal stream as the l3split decoder reads it, rebuilt from the zstd
// frame's bytes with each IMAGE record's JPEG put back at its place.
//
// A record is always known before the literal bytes after its place are
// read (the writer puts it ahead of their chunks), so the paster reads the
// zstd bytes first and then looks for a record placed among them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/archive/image_record.h"
#include "pack/archive/pack_error.h"
#include "pack/archive/zstd_frame_reader.h"

namespace l3pack {

// The section's image records in order, as its chunks bring them.
class ImageRecords {
 public:
  virtual ~ImageRecords() = default;
  // The next record, read whole (its chunks pulled as far as needed), or
  // nullptr when none has arrived; *error on a damaged record or chunk.
  virtual const std::vector<uint8_t>* front(PackError* error) = 0;
  virtual void pop() = 0;
};

class ImagePaster {
 public:
  ImagePaster(ZstdFrameReader& literals, ImageRecords& records);
  // As ZstdFrameReader::read: bytes, 0 at the end, -1 on an error.
  long read(uint8_t* p, size_t n);
  PackError error() const { return error_ != PackError::Ok ? error_ : literals_.error(); }
  // Literal-stream bytes given out.
  uint64_t produced() const { return place_; }
  uint64_t images() const { return images_; }

 private:
  bool paste(const std::vector<uint8_t>& record);
  long fail(PackError e) {
    error_ = e;
    return -1;
  }

  static constexpr size_t RAW_BYTES = 64 * 1024;
  ZstdFrameReader& literals_;
  ImageRecords& records_;
  std::unique_ptr<uint8_t[]> raw_;
  size_t raw_pos_ = 0, raw_len_ = 0;
  bool raw_end_ = false;
  std::vector<uint8_t> jpeg_;  // the image being given out
  size_t jpeg_pos_ = 0;
  uint64_t place_ = 0;         // literal-stream offset of the next byte given out
  uint64_t last_end_ = 0;      // where the last image ended
  std::vector<std::vector<uint8_t>> kept_;  // new images kept for repeats (empty: not kept)
  uint64_t kept_bytes_ = 0;
  uint64_t images_ = 0;
  bool unavailable_ = false;  // libjxl could not be loaded
  PackError error_ = PackError::Ok;
};

}  // namespace l3pack
