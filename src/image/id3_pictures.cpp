// SPDX-License-Identifier: BSD-3-Clause
// id3_pictures.cpp - APIC frames of an ID3v2.3/v2.4 tag.
#include "image/id3_pictures.h"

#include <cstring>

namespace l3image {

namespace {

uint32_t syncsafe(const uint8_t* p) {
  return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | p[3];
}
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The offset of the picture data in an APIC frame's body, or len when the
// body is malformed: text encoding, MIME type (Latin-1, NUL-ended), picture
// type, description (NUL-ended in the text encoding), data.
size_t apic_data_offset(const uint8_t* b, size_t len) {
  if (len < 4) return len;
  const uint8_t encoding = b[0];
  if (encoding > 3) return len;
  const void* mime_end = std::memchr(b + 1, 0, len - 1);
  if (mime_end == nullptr) return len;
  size_t i = static_cast<size_t>(static_cast<const uint8_t*>(mime_end) - b) + 1;
  if (i >= len) return len;
  ++i;  // picture type
  if (encoding == 1 || encoding == 2) {  // UTF-16: a NUL of two bytes on a two-byte step
    for (; i + 1 < len; i += 2)
      if (b[i] == 0 && b[i + 1] == 0) return i + 2;
    return len;
  }
  const void* end = i < len ? std::memchr(b + i, 0, len - i) : nullptr;
  if (end == nullptr) return len;
  return static_cast<size_t>(static_cast<const uint8_t*>(end) - b) + 1;
}

}  // namespace

Id3Pictures id3_pictures(const uint8_t* p, size_t n) {
  Id3Pictures out;
  if (n < 10 || std::memcmp(p, "ID3", 3) != 0) return out;
  const uint8_t version = p[3], flags = p[5];
  if ((version != 3 && version != 4) || p[4] == 0xFF) return out;
  if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return out;
  const size_t body = syncsafe(p + 6);
  const bool footer = version == 4 && (flags & 0x10);
  const size_t total = 10 + body + (footer ? 10 : 0);
  if (total > n) return out;
  out.tag_bytes = total;
  if (flags & 0x80) return out;  // unsynchronisation
  size_t i = 10;
  const size_t end = 10 + body;
  if (flags & 0x40) {  // extended header
    if (end - i < 4) return out;
    const size_t ext = version == 3 ? be32(p + i) + 4 : syncsafe(p + i);
    if (ext < 4 || ext > end - i) return out;
    i += ext;
  }
  while (end - i >= 10 && p[i] != 0) {
    const uint8_t* f = p + i;
    const size_t size = version == 3 ? be32(f + 4) : syncsafe(f + 4);
    if (size > end - i - 10) break;
    const uint8_t format_flags = f[9];
    const bool plain = version == 3 ? (format_flags & 0xE0) == 0 : (format_flags & 0x4F) == 0;
    if (plain && std::memcmp(f, "APIC", 4) == 0) {
      const size_t data = apic_data_offset(f + 10, size);
      if (data < size) out.pictures.push_back({i + 10 + data, size - data});
    }
    i += 10 + size;
  }
  return out;
}

}  // namespace l3image
