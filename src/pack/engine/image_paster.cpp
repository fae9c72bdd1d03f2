// SPDX-License-Identifier: BSD-3-Clause
// image_paster.cpp - IMAGE records back into a model section's literal stream.
#include "pack/engine/image_paster.h"

#include <algorithm>
#include <cstring>

#include "image/jxl_recompress.h"

namespace l3pack {

ImagePaster::ImagePaster(ZstdFrameReader& literals, ImageRecords& records)
    : literals_(literals), records_(records), raw_(std::make_unique_for_overwrite<uint8_t[]>(RAW_BYTES)) {}

// The record's JPEG into jpeg_ (decoded, or a kept one for a repeat).
bool ImagePaster::paste(const std::vector<uint8_t>& record) {
  const ImageHead h = decode_image_head(record.data());
  jpeg_pos_ = 0;
  if (h.same_as != 0) {
    if (h.same_as > kept_.size() || kept_[h.same_as - 1].size() != h.jpeg_bytes || kept_[h.same_as - 1].empty())
      return false;
    jpeg_ = kept_[h.same_as - 1];
    return true;
  }
  l3image::ImageCaps caps;
  caps.max_pixels = IMAGE_PIXEL_CAP;
  caps.max_jpeg_bytes = IMAGE_BYTES_CAP;
  const l3image::Restored r =
      l3image::restore_jpeg(record.data() + IMAGE_HEAD_BYTES, h.coded_bytes, h.jpeg_bytes, 1, &jpeg_, caps);
  if (r == l3image::Restored::Unavailable) unavailable_ = true;
  if (r != l3image::Restored::Ok) return false;
  // Kept by the writer's rule, so that a repeat names only what is here.
  if (kept_bytes_ + h.jpeg_bytes <= IMAGE_KEEP_CAP) {
    kept_.push_back(jpeg_);
    kept_bytes_ += h.jpeg_bytes;
  } else {
    kept_.emplace_back();
  }
  return true;
}

long ImagePaster::read(uint8_t* p, size_t n) {
  if (error_ != PackError::Ok) return -1;
  for (;;) {
    if (jpeg_pos_ < jpeg_.size()) {
      const size_t k = std::min(n, jpeg_.size() - jpeg_pos_);
      std::memcpy(p, jpeg_.data() + jpeg_pos_, k);
      jpeg_pos_ += k;
      place_ += k;
      if (jpeg_pos_ == jpeg_.size()) {
        jpeg_.clear();
        jpeg_pos_ = 0;
      }
      return static_cast<long>(k);
    }
    if (raw_pos_ == raw_len_ && !raw_end_) {
      const long k = literals_.read(raw_.get(), RAW_BYTES);
      if (k < 0) return -1;
      raw_pos_ = 0;
      raw_len_ = static_cast<size_t>(k);
      raw_end_ = k == 0;
    }
    const size_t avail = raw_len_ - raw_pos_;
    PackError e = PackError::Ok;
    const std::vector<uint8_t>* record = records_.front(&e);
    if (e != PackError::Ok) return fail(e);
    if (record != nullptr) {
      const ImageHead h = decode_image_head(record->data());
      if (h.place < place_ || h.place < last_end_) return fail(PackError::CorruptLiterals);
      if (h.place == place_) {
        // (Without libjxl an image cannot be given back: not damage.)
        if (!paste(*record)) return fail(unavailable_ ? PackError::DecoderError : PackError::CorruptLiterals);
        records_.pop();
        ++images_;
        last_end_ = place_ + h.jpeg_bytes;
        continue;
      }
      if (avail == 0 && raw_end_) return fail(PackError::CorruptLiterals);  // placed past the stream's end
      const size_t k = static_cast<size_t>(std::min<uint64_t>({n, avail, h.place - place_}));
      std::memcpy(p, raw_.get() + raw_pos_, k);
      raw_pos_ += k;
      place_ += k;
      return static_cast<long>(k);
    }
    if (avail == 0) return 0;  // (raw_end_: the read above found the end)
    const size_t k = std::min(n, avail);
    std::memcpy(p, raw_.get() + raw_pos_, k);
    raw_pos_ += k;
    place_ += k;
    return static_cast<long>(k);
  }
}

}  // namespace l3pack
