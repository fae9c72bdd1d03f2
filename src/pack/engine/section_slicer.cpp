// SPDX-License-Identifier: BSD-3-Clause
// section_slicer.cpp - reading ahead of the cut and finding a frame header
// to cut at.
#include "pack/engine/section_slicer.h"

#include <algorithm>

#include "format/frame_header.h"
#include "pack/engine/cut_probe.h"

namespace l3pack {

namespace {
// Cuts buffered input into parts, at MP3 frame starts where it finds them. next() first reads
// ahead until buf_ spans the target, the search window and the probe, or the input ends;
// cut_point() then picks an offset through find_frame_cut or find_clean_cut, which starts from the
// former's result. Bytes past the cut stay in buf_ and begin the following part, so parts joined
// in call order give the input back.
constexpr size_t READ_BYTES = 256u << 10;

uint32_t word_at(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
}  // namespace

size_t find_frame_cut(const uint8_t* p, size_t n, size_t from, size_t to) {
  for (size_t i = from; i < to && i + 4 <= n; ++i) {
    if (p[i] != 0xFF) continue;
    const uint32_t h = word_at(p + i);
    if (!header_acceptable(h)) continue;
    const size_t next = i + static_cast<size_t>(frame_bytes(h));
    // A header whose successor would lie past the buffer cannot be confirmed, so it is passed
    // over.
    if (next + 4 > n) continue;
    const uint32_t h2 = word_at(p + next);
    if (header_acceptable(h2) && headers_of_one_stream(h, h2)) return i;
  }
  return to;
}

size_t find_clean_cut(const uint8_t* p, size_t n, size_t from, size_t to, size_t probe) {
  const size_t first = find_frame_cut(p, n, from, to);
  if (first == to) return to;
  const std::vector<bool> raw = raw_records(p + first, std::min(probe, n - first));
  size_t parsed = 0;
  while (parsed < raw.size() && raw[parsed]) ++parsed;
  if (parsed <= 1 || parsed == raw.size()) return first;  // no train, or no end seen
  size_t at = first;
  // Flags 1, 1, 1, 0 give parsed = 3: three frame lengths are added and the cut lands on the
  // fourth frame.
  for (size_t k = 0; k < parsed; ++k) {
    if (at + 4 > n || !header_acceptable(word_at(p + at))) return first;
    at += static_cast<size_t>(frame_bytes(word_at(p + at)));
  }
  return at + 4 <= n && header_acceptable(word_at(p + at)) ? at : first;
}

size_t SectionSlicer::cut_point() const {
  const size_t target = static_cast<size_t>(target_);
  const size_t to = target + static_cast<size_t>(part_search(target_));
  size_t cut = to;
  if (cut_ == CutAt::FrameHeader) cut = find_frame_cut(buf_.data(), buf_.size(), target, to);
  if (cut_ == CutAt::AfterRawTrain)
    cut = find_clean_cut(buf_.data(), buf_.size(), target, to, static_cast<size_t>(part_probe(target_)));
  return cut == to ? target : cut;
}

PackError SectionSlicer::next(std::vector<uint8_t>& part) {
  part.clear();
  // Enough to see the whole search window and the frame after its last byte.
  const size_t want = static_cast<size_t>(part_bytes_max(target_));
  while (buf_.size() < want && !in_.ended()) {
    const size_t have = buf_.size();
    buf_.resize(have + std::min(READ_BYTES, want - have));
    const long k = in_.read(buf_.data() + have, buf_.size() - have);
    // A failed read's -1 counts as 0, which drops the space just added.
    buf_.resize(have + static_cast<size_t>(std::max(k, 0L)));
    if (k < 0) return PackError::ReadError;
  }
  // The input has ended here, since a full read-ahead is longer by the probe. With a 3 MiB target,
  // a remainder of up to 3136 KiB goes out whole.
  if (buf_.size() <= target_ + part_search(target_)) {
    part.swap(buf_);
    buf_.clear();
    return PackError::Ok;
  }
  // Each possible cut lies before the end of buf_, so a further part always follows.
  const size_t cut = cut_point();
  part.assign(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(cut));
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(cut));
  return PackError::Ok;
}

}  // namespace l3pack
