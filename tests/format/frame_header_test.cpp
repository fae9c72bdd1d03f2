// SPDX-License-Identifier: BSD-3-Clause
// Header acceptance, frame sizes and the frame CRC.
#include <gtest/gtest.h>

#include "format/frame_header.h"
#include "support/test_support.h"

// Each row after the first changes one field of 0xFFFB9064, so a wrong answer points at the check
// for that field. Emphasis 2 is a reserved value in the standard, yet it is accepted here.
TEST(FrameHeader, AcceptanceTable) {
  struct Case {
    uint32_t header;
    bool accepted;
    const char* what;
  };
  const Case cases[] = {
      {0xFFFB9064, true, "MPEG-1 L3 128k 44.1k"},
      {0xFFE39064, true, "MPEG-2.5 (bits 20-19 = 00)"},
      {0xFFEB9064, false, "reserved version 01"},
      {0xFFFF9064, false, "Layer I"},
      {0xFFFD9064, false, "Layer II"},
      {0xFFF99064, false, "layer 00"},
      {0xFFFB0064, false, "free format"},
      {0xFFFBF064, false, "bitrate index 15"},
      {0xFFFB9C64, false, "sampling frequency 3"},
      {0xFFFB9066, true, "emphasis 2"},
      {0xFFFA9064, true, "protected"},
      {0xFF7B9064, false, "syncword bit missing"},
      {0xFEFB9064, false, "syncword bit missing in the first byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(header_acceptable(c.header), c.accepted) << c.what;
}

// Each field by its accessor, on headers decoded by hand from their bytes.
TEST(FrameHeader, FieldsByAccessor) {
  struct Case {
    uint32_t header;
    const char* what;
    int version_bits, layer_bits, protection, bitrate_index, sampling_frequency, padding, private_bit, mode,
        mode_extension, copyright, original, emphasis;
    bool ms, intensity;
  };
  const Case cases[] = {
      // FF FB 90 64: MPEG-1 Layer III, no CRC, 128 kbit/s, 44.1 kHz, joint stereo, mid/side, original.
      {0xFFFB9064, "FF FB 90 64", 3, 1, 1, 9, 0, 0, 0, 1, 2, 0, 1, 0, true, false},
      // FF F2 14 00: MPEG-2, CRC, 8 kbit/s, 24 kHz, stereo.
      {0xFFF21400, "FF F2 14 00", 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, false, false},
      // FF E3 EB 7F: MPEG-2.5, 160 kbit/s, 8 kHz, padding, private, joint stereo with intensity and mid/side,
      // copyright, original, emphasis 3.
      {0xFFE3EB7F, "FF E3 EB 7F", 0, 1, 1, 14, 2, 1, 1, 1, 3, 1, 1, 3, true, true},
      // FF FB 90 94: dual channel (mode 2) with mode_extension 01: no mid/side outside joint stereo, but
      // the intensity bit is read whatever the mode.
      {0xFFFB9094, "FF FB 90 94", 3, 1, 1, 9, 0, 0, 0, 2, 1, 0, 1, 0, false, true},
      // FF FB 90 E0: single channel, mode_extension 10 left over: no mid/side.
      {0xFFFB90E0, "FF FB 90 E0", 3, 1, 1, 9, 0, 0, 0, 3, 2, 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    const uint32_t h = c.header;
    EXPECT_EQ(header_syncword(h), 0x7FFu) << c.what;
    EXPECT_EQ(header_version_bits(h), c.version_bits) << c.what;
    EXPECT_EQ(header_layer_bits(h), c.layer_bits) << c.what;
    EXPECT_EQ(header_protection_bit(h), c.protection) << c.what;
    EXPECT_EQ(header_bitrate_index(h), c.bitrate_index) << c.what;
    EXPECT_EQ(header_sampling_frequency(h), c.sampling_frequency) << c.what;
    EXPECT_EQ(header_padding_bit(h), c.padding) << c.what;
    EXPECT_EQ(header_private_bit(h), c.private_bit) << c.what;
    EXPECT_EQ(header_mode(h), c.mode) << c.what;
    EXPECT_EQ(header_mode_extension(h), c.mode_extension) << c.what;
    EXPECT_EQ(header_copyright(h), c.copyright) << c.what;
    EXPECT_EQ(header_original(h), c.original) << c.what;
    EXPECT_EQ(header_emphasis(h), c.emphasis) << c.what;
    EXPECT_EQ(header_ms_stereo(h), c.ms) << c.what;
    EXPECT_EQ(header_intensity_bit(h), c.intensity) << c.what;
  }
}

// Neighbouring frames of one stream may differ in bitrate, padding, mode
// and the flags, never in version, layer or sampling frequency.
TEST(FrameHeader, HeadersOfOneStream) {
  struct Case {
    uint32_t other;
    bool one_stream;
    const char* what;
  };
  const uint32_t h = 0xFFFB9064;  // MPEG-1, 128 kbit/s, 44.1 kHz, joint stereo
  const Case cases[] = {
      {0xFFFB9064, true, "the same header"},
      {0xFFFBE264, true, "320 kbit/s with padding"},
      {0xFFFA90C7, true, "CRC, single channel, emphasis 3"},
      {0xFFFB917F, true, "private bit, every mode and flag bit"},
      {0xFFF39064, false, "MPEG-2"},
      {0xFFE39064, false, "MPEG-2.5"},
      {0xFFFD9064, false, "Layer II"},
      {0xFFFB9464, false, "48 kHz"},
      {0xFFFB9864, false, "32 kHz"},
      {0xFF7B9064, false, "a syncword bit missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headers_of_one_stream(h, c.other), c.one_stream) << c.what;
    EXPECT_EQ(headers_of_one_stream(c.other, h), c.one_stream) << c.what;
  }
}

// The columns are tied together: slot = frame - head - side, as in 417 - 4 - 32 = 381. The head
// counts the two CRC bytes when present, so the smallest slot is 24 - 6 - 17 = 1. A new row has to
// keep this sum.
TEST(FrameHeader, Sizes) {
  struct Case {
    uint32_t header;
    int frame, side, head, slot;
  };
  const Case cases[] = {
      {0xFFFB9064, 417, 32, 4, 381},
      {0xFFFB9264, 418, 32, 4, 382},  // padding
      {0xFFFB90C4, 417, 17, 4, 396},  // single channel
      // MPEG-2, 8 kbit/s, 24 kHz, two channels, CRC: the smallest slot.
      {0xFFF21400, 24, 17, 6, 1},
      {0xFFF314C0, 24, 9, 4, 11},  // the same, single channel, no CRC
      // MPEG-2.5, 160 kbit/s, 8 kHz, padding.
      {0xFFE3EA00, 1441, 17, 4, 1420},
      {0xFFFBE000 | (2 << 10), 1440, 32, 4, 1404},  // MPEG-1 320k 32 kHz
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(header_acceptable(c.header)) << std::hex << c.header;
    EXPECT_EQ(frame_bytes(c.header), c.frame) << std::hex << c.header;
    EXPECT_EQ(side_info_bytes(c.header), c.side) << std::hex << c.header;
    EXPECT_EQ(header_bytes(c.header), c.head) << std::hex << c.header;
    EXPECT_EQ(main_data_bytes(c.header), c.slot) << std::hex << c.header;
  }
}

TEST(FrameHeader, EveryAcceptableHeaderHasASlot) {
  // The loops leave out what the acceptance table refuses: version 1, bitrate indexes 0 and 15,
  // and sampling frequency 3. That makes 3 * 14 * 3 * 2 * 4 = 1008 headers. The padding bit stays
  // 0; the limit of 1441 allows for the padding byte.
  for (uint32_t v : {0u, 2u, 3u})
    for (uint32_t br = 1; br < 15; ++br)
      for (uint32_t sf = 0; sf < 3; ++sf)
        for (uint32_t prot = 0; prot < 2; ++prot)
          for (uint32_t mode = 0; mode < 4; ++mode) {
            uint32_t h = 0xFFE00000 | v << 19 | 1 << 17 | prot << 16 | br << 12 | sf << 10 | mode << 6;
            ASSERT_TRUE(header_acceptable(h));
            EXPECT_GE(main_data_bytes(h), 1) << std::hex << h;
            EXPECT_LE(frame_bytes(h), 1441);
          }
}

namespace {

// Reads four bytes, most significant first; the caller must make sure that pos + 4 is within b.
// The first byte is widened before the shift because 0xFF << 24 does not fit a signed int.
uint32_t header_at(const Bytes& b, size_t pos) {
  return uint32_t{b[pos]} << 24 | b[pos + 1] << 16 | b[pos + 2] << 8 | b[pos + 3];
}

// Checks the CRC of every protected frame of `mp3` that is followed by
// another frame header (so that chance sync patterns are not taken for
// frames); returns how many were checked.
int check_protected_frames(const Bytes& mp3, int* mismatches) {
  // The count of mismatches is added to and not reset here, so the caller must set it to zero
  // first and can sum over several files.
  int checked = 0;
  size_t pos = 0;
  while (pos + 4 <= mp3.size()) {
    const uint32_t h = header_at(mp3, pos);
    const size_t next = pos + static_cast<size_t>(header_acceptable(h) ? frame_bytes(h) : 0);
    // The order matters: the size test must come before the read at next. Any failure moves on by
    // a single byte to look for the next frame. The last frame of a file has no header after it
    // and so goes unchecked.
    if (!header_acceptable(h) || next + 4 > mp3.size() || !header_acceptable(header_at(mp3, next))) {
      ++pos;
      continue;
    }
    const int si = side_info_bytes(h);
    // The side info starts after four header bytes and two CRC bytes, and all of it must lie
    // within the file before its address is passed on. Frames without a CRC are not counted but
    // are still stepped over whole.
    if (header_has_crc(h) && pos + 6 + static_cast<size_t>(si) <= mp3.size()) {
      const uint16_t stored = static_cast<uint16_t>(mp3[pos + 4] << 8 | mp3[pos + 5]);
      if (crc16_frame(h, &mp3[pos + 6], si) != stored) ++*mismatches;
      ++checked;
    }
    pos += static_cast<size_t>(frame_bytes(h));
  }
  return checked;
}

}  // namespace

TEST(FrameCrc, MatchesLameProtectedFrames) {
  if (!have_lame()) GTEST_SKIP() << "lame is not installed; .ci/run installs it";
  // One case each for MPEG-1, MPEG-2 and MPEG-2.5. Half a second at 8 kHz is 4000 samples, about 7
  // frames of 576, which leaves little room above the required 5.
  for (const char* args : {"-p -b 128", "-p -m m -b 32 --resample 22.05", "-p -b 24 --resample 8"}) {
    Bytes mp3 = lame_encode(make_wav(44100, 2, 0.5), args);
    ASSERT_FALSE(mp3.empty()) << args;
    int mismatches = 0;
    EXPECT_GT(check_protected_frames(mp3, &mismatches), 5) << args;
    EXPECT_EQ(mismatches, 0) << args;
  }
}

TEST(FrameCrc, MatchesConformanceStreams) {
  auto streams = conformance_streams();
  if (streams.empty()) GTEST_SKIP() << vectors_missing_reason();
  int total = 0, mismatches = 0;
  for (const auto& s : streams) total += check_protected_frames(read_file(s), &mismatches);
  EXPECT_GT(total, 0);
  EXPECT_EQ(mismatches, 0);
}

TEST(FrameCrc, ReversedLayoutGivesTheSameValue) {
  const uint8_t si[5] = {1, 2, 3, 250, 99};
  uint8_t rev[5];
  for (int i = 0; i < 5; ++i) rev[4 - i] = si[i];
  // The reversed variant gets a pointer to the first side info byte, which lies at the highest
  // address: rev[4] equals si[0], and the reading goes downwards from there.
  EXPECT_EQ(crc16_frame(0xFFFA9064, si, 5), crc16_frame_reversed(0xFFFA9064, rev + 4, 5));
  // A one-bit change changes the CRC.
  uint8_t si2[5] = {1, 2, 3, 250, 98};
  EXPECT_NE(crc16_frame(0xFFFA9064, si, 5), crc16_frame(0xFFFA9064, si2, 5));
}
