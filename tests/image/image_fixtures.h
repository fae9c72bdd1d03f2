// SPDX-License-Identifier: BSD-3-Clause
// image_fixtures.h - the cover-art tests' images (tests/image/fixtures) and
// the ID3v2 tags they build around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace l3test {

// tests/image/fixtures/NAME.
Bytes image_fixture(const std::string& name);

struct Id3Frame {
  std::string id;           // four characters
  Bytes body;
  uint8_t format_flags = 0; // the frame's second flags byte
};

// An APIC frame body: text encoding, MIME type, picture type 3 (front
// cover), description in that encoding, then the picture.
Bytes apic_body(const Bytes& picture, uint8_t encoding = 0, const std::string& description = "cover");
// An ID3v2 tag of this version (3 or 4) with the header flags given, the
// frames and `padding` zero bytes; frame sizes in the version's own form
// (v2.4 syncsafe). `extended` adds an extended header of six bytes.
Bytes id3_tag(int version, const std::vector<Id3Frame>& frames, uint8_t flags = 0, size_t padding = 0,
              bool extended = false);

}  // namespace l3test
