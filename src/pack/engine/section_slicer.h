// SPDX-License-Identifier: BSD-3-Clause
// section_slicer.h - cuts an input into the parts of a format version 2
// archive: about `target` bytes each, the cut moved forward to an MP3 frame
// header (one that a second header follows at its frame length) when one
// lies within the search window, so that no frame is split; and from
// there on to where the train of raw frames that a cut starts would end
// (cut_probe.h), when that lies within the probe window.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/archive/hashing_streams.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// How far past the target a cut looks for a frame header (half the target
// for small parts); an input that ends within target + part_search(target)
// bytes becomes one part.
constexpr uint64_t PART_ALIGN_SEARCH = 64u << 10;
inline uint64_t part_search(uint64_t target) { return target / 2 < PART_ALIGN_SEARCH ? target / 2 : PART_ALIGN_SEARCH; }
// The bytes after the first frame header that l3split codes to find where
// its train of raw frames ends (the target for small parts).
constexpr uint64_t PART_CUT_PROBE = 256u << 10;
inline uint64_t part_probe(uint64_t target) { return target < PART_CUT_PROBE ? target : PART_CUT_PROBE; }
// Most bytes of a part: the target, the search and the probe.
inline uint64_t part_bytes_max(uint64_t target) { return target + part_search(target) + part_probe(target); }

enum class CutAt {
  AfterRawTrain,  // the frame where the raw train after the first header ends (else that header)
  FrameHeader,    // the first frame header at or after the target (else the target)
  Target,         // the target byte offset itself
};

class SectionSlicer {
 public:
  SectionSlicer(HashedSource& in, uint64_t target, CutAt cut = CutAt::AfterRawTrain)
      : in_(in), target_(target), cut_(cut) {}
  // The next part into `part` (replaced); empty only for an empty input.
  // ReadError when the input fails.
  PackError next(std::vector<uint8_t>& part);
  // Every byte of the input has been handed out.
  bool ended() const { return in_.ended() && buf_.empty(); }

 private:
  // Where to cut buf_, which holds more than target + part_search(target) bytes.
  size_t cut_point() const;

  HashedSource& in_;
  uint64_t target_;
  CutAt cut_;
  std::vector<uint8_t> buf_;  // read and not yet handed out
};

// The offset in [from, to) of the first acceptable frame header whose
// frame is followed by another header of the same version, layer and
// sampling frequency, all within p[0, n); `to` when there is none.
size_t find_frame_cut(const uint8_t* p, size_t n, size_t from, size_t to);
// From that frame f, the frame where the train of raw frames ends that a
// part starting at f would have (the first frame l3split parses in the
// `probe` bytes from f), found by following the frames from f each
// at the previous one's frame length; f when there is no train, when it
// does not end within the probe or the frames do not follow each other;
// `to` when there is no frame.
size_t find_clean_cut(const uint8_t* p, size_t n, size_t from, size_t to, size_t probe);

}  // namespace l3pack
