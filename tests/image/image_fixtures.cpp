// SPDX-License-Identifier: BSD-3-Clause
// image_fixtures.cpp - fixture images and ID3v2 tags for the cover-art tests.
#include "image/image_fixtures.h"

namespace l3test {

namespace {

void put_size(Bytes* out, size_t v, bool syncsafe) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<uint8_t>(syncsafe ? (v >> (7 * i)) & 0x7F : v >> (8 * i)));
}

}  // namespace

Bytes image_fixture(const std::string& name) {
  return read_file(std::string(L3_SOURCE_DIR) + "/tests/image/fixtures/" + name);
}

Bytes apic_body(const Bytes& picture, uint8_t encoding, const std::string& description) {
  Bytes b{encoding};
  for (char c : std::string("image/jpeg")) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  b.push_back(3);
  if (encoding == 1) {  // UTF-16 with a byte-order mark
    b.push_back(0xFF);
    b.push_back(0xFE);
    for (char c : description) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
  } else {
    for (char c : description) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
  }
  b.insert(b.end(), picture.begin(), picture.end());
  return b;
}

Bytes id3_tag(int version, const std::vector<Id3Frame>& frames, uint8_t flags, size_t padding, bool extended) {
  Bytes body;
  if (extended) {
    if (version == 3) {
      put_size(&body, 6, false);  // size after this field; flags and padding size follow
      body.resize(body.size() + 6, 0);  // (resize, not insert of a list: g++ 12 warns wrongly on that)
    } else {
      put_size(&body, 6, true);  // whole size; a flags-length byte and the flags
      body.push_back(1);
      body.push_back(0);
    }
  }
  for (const Id3Frame& f : frames) {
    for (char c : f.id) body.push_back(static_cast<uint8_t>(c));
    put_size(&body, f.body.size(), version == 4);
    body.push_back(0);
    body.push_back(f.format_flags);
    body.insert(body.end(), f.body.begin(), f.body.end());
  }
  body.insert(body.end(), padding, 0);
  Bytes tag{'I', 'D', '3', static_cast<uint8_t>(version), 0, flags};
  put_size(&tag, body.size(), true);
  tag.insert(tag.end(), body.begin(), body.end());
  if (version == 4 && (flags & 0x10)) {
    Bytes footer{'3', 'D', 'I', 4, 0, flags};
    put_size(&footer, body.size(), true);
    tag.insert(tag.end(), footer.begin(), footer.end());
  }
  return tag;
}

}  // namespace l3test
