// SPDX-License-Identifier: BSD-3-Clause
// image_cutter.cpp - JPEG images out of a model section's literal stream,
// into IMAGE records.
#include "pack/engine/image_cutter.h"

#include <cstring>

#include "pack/archive/archive_format.h"

#include "image/image_finder.h"
#include "image/jxl_recompress.h"

namespace l3pack {

namespace {

// What a record must save beyond its head: zstd takes a few per cent off a
// small JPEG's tables, and the flush ahead of a record costs some bytes.
constexpr size_t MIN_GAIN = 256;

l3image::ImageCaps archive_caps() {
  l3image::ImageCaps caps;
  caps.max_pixels = IMAGE_PIXEL_CAP;
  caps.max_jpeg_bytes = IMAGE_BYTES_CAP;
  return caps;
}

}  // namespace

ImageCutter::ImageCutter(ZstdChunkWriter& lits, LiteralHold& hold, ImageGate& gate, int threads)
    : lits_(lits), hold_(hold), gate_(gate), threads_(threads) {}

const ImageCutter::Kept* ImageCutter::kept_copy(const uint8_t* p, size_t n) const {
  for (const Kept& k : kept_)
    if (k.jpeg.size() == n && std::memcmp(k.jpeg.data(), p, n) == 0) return &k;
  return nullptr;
}

// The record of the image at pending_[at..at+bytes), when it codes smaller
// and the archive admits images (the head's place is set when it is cut).
bool ImageCutter::code(size_t at, size_t bytes, std::vector<uint8_t>* record) {
  const uint8_t* jpeg = pending_.data() + at;
  ImageHead head;
  head.jpeg_bytes = static_cast<uint32_t>(bytes);
  record->assign(IMAGE_HEAD_BYTES, 0);
  if (const Kept* k = kept_copy(jpeg, bytes)) {
    head.same_as = k->index;
  } else {
    const l3image::Recompression r = l3image::recompress_jpeg(jpeg, bytes, threads_, IMAGE_HEAD_BYTES + MIN_GAIN, archive_caps());
    if (r.outcome != l3image::Recompressed::Coded) return false;
    head.coded_bytes = static_cast<uint32_t>(r.coded.size());
    record->insert(record->end(), r.coded.begin(), r.coded.end());
  }
  if (!gate_.admit_images()) return false;
  if (head.same_as == 0) {
    ++new_images_;
    if (kept_bytes_ + bytes <= IMAGE_KEEP_CAP) {
      kept_.push_back({std::vector<uint8_t>(jpeg, jpeg + bytes), new_images_});
      kept_bytes_ += bytes;
    }
  }
  encode_image_head(head, record->data());
  return true;
}

// Literal bytes up to pending_[to] into zstd with `dir`.
PackError ImageCutter::pass_on(size_t to, ZSTD_EndDirective dir) {
  const size_t n = to > sent_ ? to - sent_ : 0;
  const PackError e = lits_.feed(pending_.data() + sent_, n, dir);
  place_ += n;
  sent_ += n;
  return e;
}

// The settled feeds go on in order, each as one call with its directive
// (zstd's frame header depends on what the first call brings) and then its
// part closed; each cut image as its record at its place.
PackError ImageCutter::replay() {
  for (;;) {
    if (feeds_.empty() || feeds_.front().end > settled_) return PackError::Ok;
    const Feed f = feeds_.front();
    if (!cuts_.empty() && cuts_.front().at < f.end) {
      Cut& c = cuts_.front();
      // The literal bytes before the image go out first, in chunks ahead of
      // its record.
      if (PackError e = pass_on(c.at, ZSTD_e_flush); e != PackError::Ok) return e;
      put_le64(c.record.data(), place_);
      if (!hold_.chunks().chunk(CHUNK_IMAGE, c.record.data(), c.record.size())) return PackError::WriteError;
      totals_.images += 1;
      totals_.jpeg_bytes += c.bytes;
      totals_.record_bytes += c.record.size();
      sent_ += c.bytes;
      place_ += c.bytes;
      cuts_.pop_front();
      continue;
    }
    feeds_.pop_front();
    if (PackError e = pass_on(std::max(f.end, sent_), f.dir); e != PackError::Ok) return e;
    hold_.close_part(f.frame_pos);
  }
}

PackError ImageCutter::feed(const uint8_t* p, size_t n, ZSTD_EndDirective dir, uint64_t frame_pos) {
  // Bytes wait only while the frame stream has not gone MARKER_LAG past the
  // oldest waiting feed: until then the hold would not have set when that
  // feed's part is due, so a part closed late is due as it would have been.
  const bool more_to_come =
      dir != ZSTD_e_end && (feeds_.empty() || frame_pos < feeds_.front().frame_pos + LiteralHold::MARKER_LAG);
  // (A call with no bytes, not the last, only tells where the frames are.)
  if (n == 0 && dir != ZSTD_e_end) {
    if (more_to_come || feeds_.empty()) return PackError::Ok;
  } else {
    pending_.insert(pending_.end(), p, p + n);
    feeds_.push_back({pending_.size(), dir, frame_pos});
  }
  budget_ += 2 * n;
  return search(more_to_come);
}

PackError ImageCutter::settle() { return feeds_.empty() ? PackError::Ok : search(false); }

// The bytes not yet settled searched for images; what is settled goes on.
PackError ImageCutter::search(bool more_to_come) {
  const l3image::ImageSearch found = l3image::search_images(pending_.data() + settled_, pending_.size() - settled_,
                                                            more_to_come, IMAGE_BYTES_CAP, &budget_);
  for (const l3image::FoundImage& f : found.images) {
    if (f.shape.bytes > IMAGE_BYTES_CAP) continue;
    Cut c{settled_ + f.offset, f.shape.bytes, {}};
    if (code(c.at, c.bytes, &c.record)) cuts_.push_back(std::move(c));
  }
  settled_ += found.settled;
  if (PackError e = replay(); e != PackError::Ok) return e;
  // The literal stream's start (a tag, or whatever the first frames follow)
  // is settled without an image: the archive takes none.
  if (feeds_.empty() && totals_.images == 0 && place_ != 0) gate_.decline_images();
  // Keep only what waits.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sent_));
  settled_ -= sent_;
  for (Feed& f : feeds_) f.end -= sent_;
  for (Cut& c : cuts_) c.at -= sent_;
  sent_ = 0;
  return PackError::Ok;
}

}  // namespace l3pack
