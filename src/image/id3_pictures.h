// SPDX-License-Identifier: BSD-3-Clause
// id3_pictures.h - the attached pictures (APIC frames) of an ID3v2.3 or
// v2.4 tag: where each picture's bytes lie in the tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3image {

struct ByteRange {
  size_t offset = 0;
  size_t bytes = 0;
};

struct Id3Pictures {
  size_t tag_bytes = 0;             // the whole tag (header, frames, padding, footer); 0: no tag at p
  std::vector<ByteRange> pictures;  // APIC picture data, offsets from p
};

// The tag that starts at p[0] ("ID3"), read within p[0..n). A tag cut short
// or of another version gives tag_bytes == 0. A tag with unsynchronisation
// lists no picture (its bytes are not the picture's bytes), nor does a
// compressed, encrypted or grouped frame; frames that run past the tag end
// the list.
Id3Pictures id3_pictures(const uint8_t* p, size_t n);

}  // namespace l3image
