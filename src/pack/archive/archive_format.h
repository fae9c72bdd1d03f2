// SPDX-License-Identifier: BSD-3-Clause
// archive_format.h - byte layout of an l3pack archive (.l3p), and the one
// encoder and decoder of each fixed-layout part (header, chunk head, the
// payloads of a section's end, of a PART chunk and of the END chunk).
//
//   header   8 bytes: 89 'L' '3' 'P', format version, model version,
//            literal compressor id (1 = zstd), flags (0)
//   chunks   type byte, payload length (uint32 LE, at most CHUNK_MAX), payload
//   trailer  the END chunk, always the last CHUNK_END_BYTES bytes of the file
//
// Sections follow each other in the order of the original bytes:
//   model section:  FRAMES and LITERALS chunks in the order the encoder made
//                   them, closed by MODEL_END (uint64 LE: original bytes the
//                   section rebuilds). FRAMES payloads, joined, are the frame
//                   coder's output; LITERALS payloads, joined, are one zstd
//                   frame holding the l3split literal stream.
//   stored section: STORED chunks (joined: one zstd frame of original bytes),
//                   closed by STORED_END (uint64 LE: original bytes).
// END: original size, frames parsed, raw frames, literal-stream bytes
// (uint64 LE each), then XXH3-128 of the original (high, low; uint64 LE).
//
// Format version 2 (written by -T N, N >= 2, for an input longer than one
// section) cuts the original into parts that are coded independently, so
// that both directions can run several parts at once:
//   header   as above, format version 2
//   parts    each: a PART chunk (payload: uint64 LE archive bytes A, uint64
//            LE original bytes O), then A bytes that are a complete format
//            version 1 archive (header, sections, END) of the next O bytes
//            of the original; A <= PART_ARCHIVE_MAX, 0 < O <= PART_ORIGINAL_MAX
//   trailer  the END chunk: original size, the sums of the parts' frames,
//            raw frames and literal bytes, the XXH3-128 of the whole original
// A reader finds each part from its PART chunk alone and can hand it whole
// to a worker while it reads on; each part checks its own size and XXH3,
// the END chunk the whole. The parts' order is that of the original bytes.
// A format version 1 reader refuses version 2 (UnsupportedVersion).
//
// Format version 3 (written when the input holds a JPEG image that codes
// smaller as JPEG XL, see image_record.h) is format version 1 with IMAGE
// chunks in its model sections: each image's bytes are cut out of the
// section's literal stream (the LITERALS zstd frame holds the rest) and
// travel, recompressed, in IMAGE chunks placed before the literal chunks
// that follow the image's place. Parts of a format version 2 archive are
// format version 3 archives when they hold images. An archive without images
// is written as format version 1 (or 2) exactly as before.
//
// Readers also refuse what no writer makes, though it would rebuild the
// same bytes: a FRAMES, LITERALS or STORED chunk of no bytes; a frame-coder
// byte after the end of its coded stream, or a byte after the zstd frame;
// a section after the stored section, or after a model section that
// rebuilds nothing (the writer makes one only when the input has ended); a
// stored section that rebuilds nothing; END counts other than those
// decoded (CountMismatch); an archive of parts with fewer than two parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/archive/archive_facts.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

constexpr uint8_t MAGIC[4] = {0x89, 'L', '3', 'P'};
constexpr uint8_t FORMAT_VERSION = 1;
constexpr uint8_t FORMAT_VERSION_PARTS = 2;
constexpr uint8_t FORMAT_VERSION_IMAGES = 3;
constexpr uint8_t COMPRESSOR_ZSTD = 1;
constexpr size_t HEADER_BYTES = 8;

enum ChunkType : uint8_t {
  CHUNK_FRAMES = 'F',
  CHUNK_LITERALS = 'L',
  CHUNK_MODEL_END = 'M',
  CHUNK_STORED = 'S',
  CHUNK_STORED_END = 'R',
  CHUNK_END = 'E',
  CHUNK_PART = 'P',
  CHUNK_IMAGE = 'J',
};

constexpr size_t CHUNK_HEAD_BYTES = 5;
constexpr uint32_t CHUNK_MAX = 1u << 20;
constexpr uint32_t SECTION_END_PAYLOAD = 8;
constexpr uint32_t END_PAYLOAD = 48;
constexpr size_t CHUNK_END_BYTES = CHUNK_HEAD_BYTES + END_PAYLOAD;
constexpr uint32_t PART_PAYLOAD = 16;
// Bounds of one part: what a reader holds in memory per part in flight.
// The writer's parts are at most PART_ORIGINAL_MAX long; a part whose
// archive would exceed PART_ARCHIVE_MAX is written stored (zstd never grows
// such a part by more than a few KiB).
constexpr uint64_t PART_ORIGINAL_MAX = 64u << 20;
constexpr uint64_t PART_ARCHIVE_MAX = PART_ORIGINAL_MAX + (1u << 20);

// zstd settings of the literal and stored streams: a 4 MiB window keeps the
// decoder's memory fixed whatever an archive claims.
constexpr int ZSTD_LEVEL = 19;
constexpr int ZSTD_WINDOW_LOG = 22;
constexpr int ZSTD_CHAIN_LOG = 21;
constexpr int ZSTD_HASH_LOG = 20;

// Interleaving bounds, all derived from what the reader holds.
// The decompressor holds at most QUEUE_LIMIT bytes of payload that arrived
// ahead of their turn in either queue, and calls an archive that needs more
// damaged. The writer holds a model section's literal chunks back until
// the coded frames the reader needs before them are out (see LiteralHold):
// the reader then holds no more literal payload than the writer held when
// it let those chunks go. So the writer never holds more than HOLD_LIMIT:
// once its hold grows past it, the section ends (all coded frames out, then
// the held literals) and the input goes on in a new model section.
// A section overshoots its caps by what is already inside the l3split
// encoder and the frame coder when a cap is reached (one input buffer's
// frames or literals and one coder block: some hundreds of KiB); the
// overshoot allowances below are what the bounds leave for it. Where the
// chunks are emitted, the writer checks that no run of literal chunks
// between two frame chunks exceeds QUEUE_LIMIT: a failed check is an
// internal error, never an archive.
constexpr uint64_t QUEUE_LIMIT = 20u << 20;
constexpr uint64_t CAP_OVERSHOOT_ALLOWANCE = 4u << 20;
// A model section is cut (the rest stored) when the literal stream has
// grown by GAP_CAP bytes while the frame stream did not grow.
constexpr uint64_t GAP_CAP = QUEUE_LIMIT - CAP_OVERSHOOT_ALLOWANCE;
// The hold's limit lies 1 MiB past the gap cap, so that one long gap cuts
// the section at GAP_CAP before its literal chunks (a little larger than
// the bytes they hold) fill the hold.
constexpr uint64_t HOLD_LIMIT = GAP_CAP + (1u << 20);
constexpr uint64_t HOLD_OVERSHOOT_ALLOWANCE = QUEUE_LIMIT - HOLD_LIMIT;
static_assert(GAP_CAP == 16u << 20, "the gap cap decides where sections are cut: archives depend on it");
static_assert(HOLD_OVERSHOOT_ALLOWANCE >= 2u << 20, "the hold's limit must leave room for a section's end");
// A model section may code any length of frames: the decoder reads a run's
// length when the run closes, so nothing of a run waits for it. Sections
// are cut at a cap of coded frame bytes only when asked.
constexpr uint64_t NO_SECTION_CAP = ~uint64_t{0};
// A model section ends once its coded bytes exceed its input by this much;
// the rest of the input is then stored.
constexpr uint64_t MODEL_LOSS_CAP = 256u << 10;

inline void put_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t get_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
inline void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The archive header's fields after the magic.
struct ArchiveHeader {
  uint8_t format_version = 0;
  uint8_t model_version = 0;
  uint8_t compressor = 0;
  uint8_t flags = 0;
};

// The header this build writes for frames coded by this model version.
ArchiveHeader current_header(uint8_t model_version);
void encode_header(const ArchiveHeader& h, uint8_t* p);
// Parses the first n bytes of an archive (n < HEADER_BYTES when the input
// ended early): NotAnArchive when the magic is wrong or fewer than four
// bytes are there, Truncated when the header is cut, otherwise Ok.
PackError decode_header(const uint8_t* p, size_t n, ArchiveHeader* h);
// Ok when this layout reads archives of the header's format version,
// literal compressor and flags, else UnsupportedVersion. Which model
// versions are decoded is the engine's to say (check_decodable there).
PackError check_layout(const ArchiveHeader& h);
// Whether an archive of this header is to be decoded (the engine's
// check_decodable): the readers of headers and trailers alone take it, so
// that they stop where decoding would.
using HeaderCheck = PackError (*)(const ArchiveHeader& h);

struct ChunkHead {
  uint8_t type = 0;
  uint32_t length = 0;
};

void encode_chunk_head(const ChunkHead& c, uint8_t* p);
ChunkHead decode_chunk_head(const uint8_t* p);
// BadChunk for an unknown type or a length its type does not allow.
PackError check_chunk_head(const ChunkHead& c);

// What the END chunk records: the archive's facts, then the XXH3-128 of
// the original.
struct Trailer {
  ArchiveFacts facts;
  uint64_t hash_high = 0;
  uint64_t hash_low = 0;
};

// The END chunk's payload (END_PAYLOAD bytes).
void encode_trailer(const Trailer& t, uint8_t* p);
Trailer decode_trailer(const uint8_t* p);
// The whole END chunk, head and payload (CHUNK_END_BYTES bytes), as the
// last bytes of an archive are read without the chunks before them:
// BadChunk unless its head is that of an END chunk.
PackError decode_end_chunk(const uint8_t* p, Trailer* t);

// A section end's payload (SECTION_END_PAYLOAD bytes): the original bytes
// the section rebuilds.
void encode_section_end(uint64_t original, uint8_t* p);
uint64_t decode_section_end(const uint8_t* p);

// A PART chunk's payload (PART_PAYLOAD bytes): the length of the part's
// archive, which follows the chunk, and of the original it rebuilds.
struct PartSizes {
  uint64_t archive_bytes = 0;
  uint64_t original_bytes = 0;
};

void encode_part_sizes(const PartSizes& s, uint8_t* p);
// BadChunk for sizes no writer makes: an archive shorter than a header and
// an END chunk or longer than PART_ARCHIVE_MAX, an original of no bytes or
// longer than PART_ORIGINAL_MAX.
PackError decode_part_sizes(const uint8_t* p, PartSizes* s);

}  // namespace l3pack
