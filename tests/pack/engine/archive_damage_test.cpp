// SPDX-License-Identifier: BSD-3-Clause
// archive_damage_test.cpp - damaged and hostile archives: every region
// flipped, length fields shrunk, every truncation point class, wrong magic
// and versions, trailing data, small hand-built archives that lie about
// lengths or overfill the queues, a sound archive of a frame and literal
// stream pair whose run length was changed, trailers whose counts are not
// those of the archive, and chunk sequences the writer never makes though
// they change no output byte. Each must end in an error, never in success,
// a crash or an allocation the size of what a length field claims.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <new>

#include "devkit/memory_runs.h"
#include "format/stream_format.h"
#include "l3pack.h"
#include "model/frame_stream_coder.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/engine/decompressor.h"
#include "pack/pack_fixtures.h"
#include "pack/engine/stream_adaptors.h"

using namespace l3pack;

namespace {

PackError unpack_error(const Bytes& archive, Bytes* out = nullptr) {
  MemorySource src(archive.data(), archive.size());
  Bytes local;
  MemorySink sink(out ? out : &local);
  return unpack_stream(src, sink);
}

struct ChunkPlace {
  uint8_t type;
  size_t head;  // offset of the type byte
  size_t len;
};

std::vector<ChunkPlace> chunk_places(const Bytes& a) {
  std::vector<ChunkPlace> v;
  for (size_t p = HEADER_BYTES; p + CHUNK_HEAD_BYTES <= a.size();) {
    const size_t len = get_le32(&a[p + 1]);
    v.push_back({a[p], p, len});
    p += CHUNK_HEAD_BYTES + len;
  }
  return v;
}

// The archive with chunk `index`'s length field set to `len`; its payload
// is cut to `len` bytes when `cut_payload`, else left in place.
Bytes with_chunk_length(const Bytes& a, size_t index, uint32_t len, bool cut_payload) {
  const ChunkPlace c = chunk_places(a).at(index);
  Bytes b = a;
  put_le32(&b[c.head + 1], len);
  if (cut_payload && len < c.len) {
    const auto from = b.begin() + static_cast<long>(c.head + CHUNK_HEAD_BYTES + len);
    b.erase(from, from + static_cast<long>(c.len - len));
  }
  return b;
}

size_t chunk_index(const Bytes& a, uint8_t type) {
  const auto v = chunk_places(a);
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].type == type) return i;
  ADD_FAILURE() << "no chunk of type " << type;
  return 0;
}

Bytes archive_header() {
  return {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3], FORMAT_VERSION, l3model::MODEL_VERSION, COMPRESSOR_ZSTD, 0};
}

void add_chunk(Bytes& a, uint8_t type, const Bytes& payload) {
  a.push_back(type);
  a.resize(a.size() + 4);
  put_le32(&a[a.size() - 4], static_cast<uint32_t>(payload.size()));
  a.insert(a.end(), payload.begin(), payload.end());
}

// What an unpack run in a child process came to.
struct ChildResult {
  bool exited = false;       // false: killed by a signal (a crash)
  bool out_of_bound = false; // an allocation past the memory bound
  int signal = 0;
  PackError error = PackError::Ok;
};

// Pages of address space the calling process has mapped.
uint64_t mapped_bytes() {
  std::ifstream f("/proc/self/statm");
  uint64_t pages = 0;
  f >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Unpacks `archive` in a child process that may map at most `headroom`
// more bytes than it starts with: an archive that makes the decompressor
// allocate what a length field claims fails at once instead of taking
// gigabytes, and a crash fails the case, not the test program.
ChildResult unpack_in_bounded_child(const Bytes& archive, uint64_t headroom = 256u << 20) {
  constexpr int OUT_OF_BOUND = 100;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t limit = mapped_bytes() + headroom;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(101);
    try {
      MemorySource src(archive.data(), archive.size());
      DiscardSink sink;
      _exit(static_cast<int>(unpack_stream(src, sink)));
    } catch (const std::bad_alloc&) {
      _exit(OUT_OF_BOUND);
    }
  }
  ChildResult res;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "fork or wait failed";
    return res;
  }
  if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
    return res;
  }
  res.exited = true;
  const int code = WEXITSTATUS(status);
  res.out_of_bound = code == OUT_OF_BOUND;
  res.error = static_cast<PackError>(code);
  return res;
}

std::string describe(const ChildResult& r) {
  if (!r.exited) return "crashed with signal " + std::to_string(r.signal);
  if (r.out_of_bound) return "allocated past its memory bound";
  return error_name(r.error);
}

Bytes model_archive() {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = read_file(conformance_streams().empty() ? "" : conformance_streams()[0]);
  return pack_bytes(mp3_with_tag_and_junk(mp3, 20000), PackMode::Model);
}

// A model archive of one section holding the frame stream `frames` (through
// the frame coder) and the literal stream `literals` (one zstd frame), laid
// out as the writer lays out a small input: its frame chunk, its literal
// chunk, the section's end, then the trailer for `original`.
Bytes model_archive_of_streams(const Bytes& frames, const Bytes& literals, const Bytes& original) {
  Bytes coded;
  MemorySink coded_sink(&coded);
  l3model::FramePacker packer(coded_sink_of(coded_sink));
  EXPECT_TRUE(packer.ok() && packer.write(frames.data(), frames.size()) && packer.finish());
  Bytes z(ZSTD_compressBound(literals.size()));
  z.resize(ZSTD_compress(z.data(), z.size(), literals.data(), literals.size(), 3));
  EXPECT_FALSE(ZSTD_isError(z.size()));
  EXPECT_LE(coded.size(), CHUNK_MAX);
  EXPECT_LE(z.size(), CHUNK_MAX);
  Bytes a = archive_header();
  add_chunk(a, CHUNK_FRAMES, coded);
  add_chunk(a, CHUNK_LITERALS, z);
  Bytes end(SECTION_END_PAYLOAD);
  put_le64(end.data(), original.size());
  add_chunk(a, CHUNK_MODEL_END, end);
  const XXH128_hash_t h = XXH3_128bits(original.data(), original.size());
  Bytes trailer(END_PAYLOAD);
  encode_trailer(Trailer{original.size(), packer.stats().records, packer.stats().raw_records, literals.size(),
                         h.high64, h.low64},
                 trailer.data());
  add_chunk(a, CHUNK_END, trailer);
  return a;
}

// The bytes of chunk `c` of `a`, head and payload.
Bytes chunk_of(const Bytes& a, const ChunkPlace& c) {
  return Bytes(a.begin() + static_cast<long>(c.head), a.begin() + static_cast<long>(c.head + CHUNK_HEAD_BYTES + c.len));
}

// The archive with `bytes` inserted at offset `at`.
Bytes inserted(const Bytes& a, size_t at, const Bytes& bytes) {
  Bytes b = a;
  b.insert(b.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
  return b;
}

// The chunks of `a` between its header and its END chunk: its sections.
Bytes sections_of(const Bytes& a) {
  return Bytes(a.begin() + static_cast<long>(HEADER_BYTES), a.end() - static_cast<long>(CHUNK_END_BYTES));
}

// An archive of the sections given, one after another, with the END chunk
// that their output `original` and their counts make: only the order of
// the sections can be wrong in it.
Bytes archive_of(const std::vector<Bytes>& sections, const Bytes& original, const Trailer& counts) {
  Bytes a = archive_header();
  for (const Bytes& s : sections) a.insert(a.end(), s.begin(), s.end());
  const XXH128_hash_t h = XXH3_128bits(original.data(), original.size());
  Trailer t = counts;
  t.facts.original_size = original.size();
  t.hash_high = h.high64;
  t.hash_low = h.low64;
  Bytes end(END_PAYLOAD);
  encode_trailer(t, end.data());
  add_chunk(a, CHUNK_END, end);
  return a;
}

Trailer trailer_of(const Bytes& a) { return decode_trailer(&a[a.size() - END_PAYLOAD]); }

Trailer sum(const Trailer& a, const Trailer& b) {
  return Trailer{{0, a.facts.frames + b.facts.frames, a.facts.raw_frames + b.facts.raw_frames,
                  a.facts.literal_bytes + b.facts.literal_bytes},
                 0,
                 0};
}

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes j = a;
  j.insert(j.end(), b.begin(), b.end());
  return j;
}

}  // namespace

// A flip either is reported or leaves the rebuilt bytes exactly right (the
// frame stream has fields a frame does not use; the checksum covers the
// original, not the archive's own bytes). Wrong output is never accepted.
TEST(ArchiveDamage, ByteFlipsInEveryRegionNeverGiveWrongOutput) {
  for (PackMode mode : {PackMode::Model, PackMode::Stored}) {
    const Bytes good = mode == PackMode::Model ? model_archive() : pack_bytes(random_bytes(100000, 3), mode);
    Bytes original;
    ASSERT_EQ(unpack_error(good, &original), PackError::Ok);
    size_t reported = 0, flips = 0;
    std::vector<size_t> spots = {0, 3, 4, 5, 6, 7};
    for (const ChunkPlace& c : chunk_places(good)) {
      spots.push_back(c.head);      // type
      spots.push_back(c.head + 1);  // length
      spots.push_back(c.head + 4);
      if (c.len) {
        spots.push_back(c.head + CHUNK_HEAD_BYTES);
        spots.push_back(c.head + CHUNK_HEAD_BYTES + c.len / 2);
        spots.push_back(c.head + CHUNK_HEAD_BYTES + c.len - 1);
      }
    }
    ASSERT_GT(spots.size(), 15u);
    for (size_t s : spots) {
      for (uint8_t mask : {0x01, 0x80}) {
        Bytes bad = good;
        bad[s] ^= mask;
        SCOPED_TRACE("offset " + std::to_string(s) + " mask " + std::to_string(mask));
        Bytes out;
        const PackError e = unpack_error(bad, &out);
        ++flips;
        if (e != PackError::Ok) {
          ++reported;
        } else {
          EXPECT_EQ(out, original);
        }
      }
    }
    // Header, chunk heads, zstd data and the trailer are always caught.
    EXPECT_GT(reported, flips * 3 / 4);
  }
}

TEST(ArchiveDamage, TruncationAnywhereIsCaught) {
  const Bytes good = model_archive();
  for (size_t cut : {size_t{0}, size_t{2}, size_t{7}, size_t{8}, size_t{12}, good.size() / 3, good.size() / 2,
                     good.size() - CHUNK_END_BYTES, good.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PackError e = unpack_error(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_NE(e, PackError::Ok);
    if (cut >= HEADER_BYTES) {
      EXPECT_EQ(e, PackError::Truncated);
    }
  }
}

TEST(ArchiveDamage, NamedCauses) {
  const Bytes good = model_archive();
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    PackError expect;
  };
  const size_t hash = good.size() - 16;
  const size_t size_field = good.size() - END_PAYLOAD;
  const Case cases[] = {
      {"magic", 1, 'X', PackError::NotAnArchive},
      {"format version", 4, 9, PackError::UnsupportedVersion},
      {"model version", 5, 77, PackError::UnsupportedVersion},
      {"compressor", 6, 2, PackError::UnsupportedVersion},
      {"chunk type", HEADER_BYTES, 'Q', PackError::BadChunk},
      {"chunk length", HEADER_BYTES + 4, 0x7F, PackError::BadChunk},
      {"checksum", hash, static_cast<uint8_t>(good[hash] ^ 1), PackError::ChecksumMismatch},
      {"original size", size_field, static_cast<uint8_t>(good[size_field] ^ 1), PackError::SizeMismatch},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.offset] = c.value;
    EXPECT_EQ(unpack_error(bad), c.expect) << c.what;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(unpack_error(trailing), PackError::TrailingData);
  const Bytes mp3 = small_mp3();
  if (!mp3.empty()) {
    EXPECT_EQ(unpack_error(mp3), PackError::NotAnArchive);
  }
}

TEST(ArchiveDamage, RandomGarbageAfterAHeaderIsCaught) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Bytes bad = {MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3], FORMAT_VERSION, 0, COMPRESSOR_ZSTD, 0};
    const Bytes junk = random_bytes(2000 + seed * 37, seed);
    bad.insert(bad.end(), junk.begin(), junk.end());
    if (seed % 2) bad[HEADER_BYTES] = 'F';
    EXPECT_NE(unpack_error(bad), PackError::Ok) << seed;
  }
}

// Every chunk's length field made smaller than its payload: 0, 1, half and
// one less. A section-end or END chunk that is too short is refused as it is
// read; any other shortened chunk leaves the rest of the archive out of step
// and ends in an error too.
TEST(ArchiveDamage, ShrunkLengthFieldsAreCaught) {
  for (PackMode mode : {PackMode::Model, PackMode::Stored}) {
    const Bytes good = mode == PackMode::Model ? model_archive() : pack_bytes(random_bytes(100000, 3), mode);
    const auto places = chunk_places(good);
    ASSERT_GE(places.size(), 3u);
    for (size_t i = 0; i < places.size(); ++i) {
      const ChunkPlace& c = places[i];
      for (uint32_t len : {uint32_t{0}, uint32_t{1}, static_cast<uint32_t>(c.len / 2),
                           static_cast<uint32_t>(c.len - 1)}) {
        if (c.len == 0 || len >= c.len) continue;
        for (bool cut : {false, true}) {
          SCOPED_TRACE(std::string("chunk ") + char(c.type) + " #" + std::to_string(i) + " length " +
                       std::to_string(c.len) + " -> " + std::to_string(len) + (cut ? ", payload cut" : ""));
          const Bytes bad = with_chunk_length(good, i, len, cut);
          const ChildResult r = unpack_in_bounded_child(bad);
          ASSERT_TRUE(r.exited && !r.out_of_bound) << describe(r);
          EXPECT_NE(r.error, PackError::Ok);
          if (c.type == CHUNK_MODEL_END || c.type == CHUNK_STORED_END || c.type == CHUNK_END) {
            EXPECT_EQ(r.error, PackError::BadChunk) << describe(r);
          }
        }
      }
    }
  }
}

// Small archives that lie, each refused with its own cause, without a
// crash and without allocating more than a chunk's worth of memory.
TEST(ArchiveDamage, HandBuiltHostileArchives) {
  const Bytes empty_model = pack_bytes({}, PackMode::Model, false);
  const Bytes stored3 = pack_bytes({1, 2, 3}, PackMode::Stored, false);
  ASSERT_EQ(chunk_places(empty_model).front().type, CHUNK_FRAMES);

  // Chunks of one stream up to one chunk past the queue bound while the
  // decoder waits for the other stream, so that every one would be held.
  // Frames: the first frame chunk of an archive whose input opens with a
  // tag (literal bytes), then junk frame chunks while the decoder waits for
  // its literal stream. Literals: one zstd frame of pseudo-random bytes cut
  // into literal chunks while the decoder waits for coded frames.
  const size_t over_queue = QUEUE_LIMIT / CHUNK_MAX + 1;
  Bytes frames_flood = archive_header();
  {
    const Bytes tagged = model_archive();
    const ChunkPlace f = chunk_places(tagged).front();
    ASSERT_EQ(f.type, CHUNK_FRAMES);
    frames_flood.insert(frames_flood.end(), tagged.begin() + static_cast<long>(f.head),
                        tagged.begin() + static_cast<long>(f.head + CHUNK_HEAD_BYTES + f.len));
    const Bytes junk = random_bytes(CHUNK_MAX, 11);
    for (size_t i = 0; i < over_queue; ++i) add_chunk(frames_flood, CHUNK_FRAMES, junk);
  }
  Bytes literals_flood = archive_header();
  {
    const Bytes lits = random_bytes(over_queue * CHUNK_MAX, 12);
    Bytes z(ZSTD_compressBound(lits.size()));
    const size_t n = ZSTD_compress(z.data(), z.size(), lits.data(), lits.size(), 1);
    ASSERT_FALSE(ZSTD_isError(n));
    for (size_t p = 0; p < n; p += CHUNK_MAX)
      add_chunk(literals_flood, CHUNK_LITERALS,
                Bytes(z.begin() + static_cast<long>(p), z.begin() + static_cast<long>(std::min(n, p + CHUNK_MAX))));
  }

  auto head_only = [](uint8_t type, uint32_t len) {
    Bytes a = archive_header();
    a.push_back(type);
    a.resize(a.size() + 4);
    put_le32(&a[a.size() - 4], len);
    return a;
  };
  auto with_length = [](const Bytes& a, uint8_t type, uint32_t len) {
    return with_chunk_length(a, chunk_index(a, type), len, true);
  };

  // 5 KB stored, in a zstd frame that declares a 128 MiB window (zstd's own
  // limit) and is otherwise sound: decoding it would hold that window.
  const Bytes five_k = random_bytes(5000, 13);
  const XXH128_hash_t five_k_hash = XXH3_128bits(five_k.data(), five_k.size());
  const Bytes wide_window =
      stored_archive_of_frame(hand_zstd_frame(27, five_k), five_k.size(), five_k_hash.high64, five_k_hash.low64);
  ASSERT_EQ(unpack_error(stored_archive_of_frame(hand_zstd_frame(ZSTD_WINDOW_LOG, five_k), five_k.size(),
                                                 five_k_hash.high64, five_k_hash.low64)),
            PackError::Ok)
      << "the same frame with the archive's window";

  struct Case {
    const char* what;
    Bytes archive;
    PackError expect;
  };
  const Case cases[] = {
      {"model-end chunk of length 0", with_length(empty_model, CHUNK_MODEL_END, 0), PackError::BadChunk},
      {"model-end chunk of length 7", with_length(empty_model, CHUNK_MODEL_END, 7), PackError::BadChunk},
      {"stored-end chunk of length 0", with_length(stored3, CHUNK_STORED_END, 0), PackError::BadChunk},
      {"stored-end chunk of length 7", with_length(stored3, CHUNK_STORED_END, 7), PackError::BadChunk},
      {"END chunk of length 0", with_length(stored3, CHUNK_END, 0), PackError::BadChunk},
      {"END chunk of length 47", with_length(stored3, CHUNK_END, END_PAYLOAD - 1), PackError::BadChunk},
      {"unknown chunk type claiming 4 GiB", head_only('Q', 0xFFFFFFFFu), PackError::BadChunk},
      {"frame chunk claiming 4 GiB", head_only(CHUNK_FRAMES, 0xFFFFFFFFu), PackError::BadChunk},
      {"stored chunk one byte over the chunk limit", head_only(CHUNK_STORED, CHUNK_MAX + 1), PackError::BadChunk},
      {"frame chunks past the queue bound", frames_flood, PackError::Skew},
      {"literal chunks past the queue bound", literals_flood, PackError::Skew},
      {"PART chunk claiming 4 GiB", head_only(CHUNK_PART, 0xFFFFFFFFu), PackError::BadChunk},
      {"stored frame declaring a 128 MiB window", wide_window, PackError::CorruptLiterals},
  };
  // The smallest of them, byte for byte: 8 header bytes, then an unknown
  // chunk type with a length of 4 GiB and no payload.
  EXPECT_EQ(cases[6].archive.size(), 13u);
  for (const Case& c : cases) {
    const ChildResult r = unpack_in_bounded_child(c.archive);
    EXPECT_TRUE(r.exited && !r.out_of_bound && r.error == c.expect)
        << c.what << ": " << describe(r) << ", expected " << error_name(c.expect);
  }
}

// A run's length that its frames already exceed when the run closes is
// damage of its own, also through a whole archive: an MP3's frame and
// literal streams, its run's length (the literal stream's first item) set
// to 0, coded into an archive that is otherwise sound. Decompression
// refuses it with that cause (exit 3), not with a checksum or size that
// happens to disagree; the same archive with the run's own length decodes.
TEST(ArchiveDamage, ARunLengthBelowItsFramesIsRefused) {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = read_file(conformance_streams().empty() ? "" : conformance_streams()[0]);
  if (mp3.empty()) GTEST_SKIP() << "neither lame nor the conformance streams";
  Bytes frames, literals;
  ASSERT_EQ(encode_memory(mp3, frames, literals), L3_DONE);
  // The frame stream opens a run at once (no literal bytes before it): the
  // literal stream starts with the run's length.
  uint8_t opening[20];
  int n = encode_varint(ESCAPE_MARKER, opening);
  n += encode_varint(1, opening + n);
  ASSERT_TRUE(std::equal(opening, opening + n, frames.begin()));
  size_t length_bytes = 0;
  while (!(literals.at(length_bytes) & 0x80)) ++length_bytes;
  ++length_bytes;
  Bytes edited(literals.begin() + static_cast<long>(length_bytes), literals.end());
  edited.insert(edited.begin(), 0x80);  // the varint 0

  const Bytes sound = model_archive_of_streams(frames, literals, mp3);
  const Bytes damaged = model_archive_of_streams(frames, edited, mp3);
  Bytes out;
  ASSERT_EQ(unpack_error(sound, &out), PackError::Ok);
  ASSERT_EQ(out, mp3);
  {
    MemorySource src(damaged.data(), damaged.size());
    DiscardSink sink;
    UnpackReport rep;
    const PackError e = unpack_stream(src, sink, &rep);
    EXPECT_EQ(error_text(e, rep.damage), error_text(PackError::DamagedStream, L3_ERROR_RUN_LENGTH));
  }
  const std::string dir = scratch_dir() + "/run_length";
  std::filesystem::create_directories(dir);
  write_file(dir + "/song.mp3.l3p", damaged);
  for (const char* args : {"-d song.mp3.l3p", "-t song.mp3.l3p"}) {
    SCOPED_TRACE(args);
    const CliRun r = run_l3pack(dir, args);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find(damage_name(L3_ERROR_RUN_LENGTH)), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/song.mp3"));
  }
}

// The END chunk's frames, raw frames and literal bytes are checked against
// what was decoded: a changed count changes no output byte, and before the
// check -t passed and -l of a pipe printed it.
TEST(ArchiveDamage, TrailerCountsThatAreNotThoseDecodedAreRefused) {
  const Bytes model = model_archive();
  const Bytes stored = pack_bytes(random_bytes(100000, 3), PackMode::Stored);
  ASSERT_GT(trailer_of(model).facts.frames, 0u);
  ASSERT_GT(trailer_of(model).facts.literal_bytes, 0u);
  struct Field {
    const char* name;
    size_t offset;  // in the END payload
  };
  const Field fields[] = {{"frames", 8}, {"raw frames", 16}, {"literal bytes", 24}};
  for (const auto& [what, good] : {std::pair{"model section", model}, std::pair{"stored section", stored}}) {
    ASSERT_EQ(unpack_error(good), PackError::Ok) << what;
    for (const Field& f : fields) {
      for (uint8_t mask : {0x01, 0x80}) {
        Bytes bad = good;
        bad[bad.size() - END_PAYLOAD + f.offset] ^= mask;
        EXPECT_EQ(unpack_error(bad), PackError::CountMismatch) << what << ", " << f.name << " ^ " << int(mask);
      }
    }
  }
  // The program says so and exits 3 for -t, -d and -l of a pipe; the
  // library gives its SIZE_MISMATCH.
  const std::string dir = scratch_dir() + "/damage_counts";
  std::filesystem::create_directories(dir);
  Bytes bad = model;
  bad[bad.size() - END_PAYLOAD + 8] ^= 1;
  write_file(dir + "/a.l3p", bad);
  const std::string bin = std::string("'") + L3PACK_BINARY + "'";
  for (const std::string& line : {bin + " -t a.l3p", bin + " -dc a.l3p >/dev/null", "cat a.l3p | " + bin + " -l"}) {
    const CliRun r = run_sh(dir, line);
    EXPECT_EQ(r.code, 3) << line;
    EXPECT_NE(r.err.find("trailer counts disagree with the archive"), std::string::npos) << line << ": " << r.err;
  }
  Bytes out(1u << 20);
  size_t written = 0;
  EXPECT_EQ(l3pack_decompress(out.data(), out.size(), bad.data(), bad.size(), &written), L3PACK_ERROR_SIZE_MISMATCH);
}

// What the writer never makes is damage, though the output would come out
// right: coded bytes past the end of the frame coder's data or of the zstd
// frame (a chunk repeated, or one of another archive), empty chunks, and
// sections out of the writer's order (model sections, then at most one
// stored section; a model section that rebuilds nothing is the last, as
// its input had ended). The spliced archives have the END chunk their
// output and counts make, so that nothing but the order can be wrong; the
// orders the writer does make decode.
TEST(ArchiveDamage, ChunkSequencesTheWriterNeverMakesAreRefused) {
  const Bytes model = model_archive();
  const Bytes other = pack_bytes(small_mp3("--quiet -b 96", 1.0), PackMode::Model);
  const Bytes stored = pack_bytes(random_bytes(100000, 3), PackMode::Stored);
  const Bytes empty = pack_bytes({}, PackMode::Model);
  Bytes model_out, stored_out;
  ASSERT_EQ(unpack_error(model, &model_out), PackError::Ok);
  ASSERT_EQ(unpack_error(stored, &stored_out), PackError::Ok);
  ASSERT_EQ(unpack_error(other), PackError::Ok);

  auto last = [](const Bytes& a, uint8_t type) {
    const auto v = chunk_places(a);
    for (size_t i = v.size(); i-- > 0;)
      if (v[i].type == type) return v[i];
    ADD_FAILURE() << "no chunk of type " << type;
    return v.front();
  };
  auto first = [](const Bytes& a, uint8_t type) { return chunk_places(a).at(chunk_index(a, type)); };
  // Chunk `c` of `a` once more right after itself.
  auto repeated = [](const Bytes& a, const ChunkPlace& c) {
    return inserted(a, c.head + CHUNK_HEAD_BYTES + c.len, chunk_of(a, c));
  };
  Bytes empty_chunk;
  add_chunk(empty_chunk, CHUNK_FRAMES, {});
  Bytes empty_literals;
  add_chunk(empty_literals, CHUNK_LITERALS, {});
  Bytes empty_stored;
  add_chunk(empty_stored, CHUNK_STORED, {});
  // A stored section of no bytes: a zstd frame of nothing.
  Bytes stored_nothing;
  {
    Bytes z(ZSTD_compressBound(0));
    z.resize(ZSTD_compress(z.data(), z.size(), nullptr, 0, 1));
    add_chunk(stored_nothing, CHUNK_STORED, z);
    Bytes zero(SECTION_END_PAYLOAD, 0);
    add_chunk(stored_nothing, CHUNK_STORED_END, zero);
  }
  const ChunkPlace model_end = first(model, CHUNK_MODEL_END);
  const ChunkPlace last_frames = last(model, CHUNK_FRAMES);
  const ChunkPlace other_frames = first(other, CHUNK_FRAMES);
  const ChunkPlace stored_end = first(stored, CHUNK_STORED_END);
  const Bytes m = sections_of(model), s = sections_of(stored), m0 = sections_of(empty);
  const Trailer mc = trailer_of(model), sc = trailer_of(stored), m0c = trailer_of(empty);
  // The last frame chunk one byte longer, the byte a zero.
  Bytes one_more_byte = inserted(model, last_frames.head + CHUNK_HEAD_BYTES + last_frames.len, {0});
  put_le32(&one_more_byte[last_frames.head + 1], static_cast<uint32_t>(last_frames.len + 1));

  struct Case {
    const char* what;
    Bytes archive;
    PackError expect;
  };
  const Case cases[] = {
      // Inside a model section.
      {"the last frame chunk repeated", repeated(model, last_frames), PackError::CorruptFrames},
      {"a frame chunk of another archive before the section's end",
       inserted(model, model_end.head, chunk_of(other, other_frames)), PackError::CorruptFrames},
      {"a byte after the frame coder's data", one_more_byte, PackError::CorruptFrames},
      {"the last literal chunk repeated", repeated(model, last(model, CHUNK_LITERALS)), PackError::CorruptLiterals},
      {"a literal chunk of another archive before the section's end",
       inserted(model, model_end.head, chunk_of(other, first(other, CHUNK_LITERALS))), PackError::CorruptLiterals},
      {"an empty frame chunk before the section's end", inserted(model, model_end.head, empty_chunk),
       PackError::BadChunk},
      {"an empty frame chunk opening the section", inserted(model, HEADER_BYTES, empty_chunk), PackError::BadChunk},
      {"an empty literal chunk", inserted(model, model_end.head, empty_literals), PackError::BadChunk},
      // Inside a stored section.
      {"the last stored chunk repeated", repeated(stored, last(stored, CHUNK_STORED)), PackError::CorruptLiterals},
      {"an empty stored chunk", inserted(stored, stored_end.head, empty_stored), PackError::BadChunk},
      // Sections out of the writer's order.
      {"a model section after the stored one", archive_of({s, m}, joined(stored_out, model_out), sum(sc, mc)),
       PackError::BadChunk},
      {"two stored sections", archive_of({s, s}, joined(stored_out, stored_out), sum(sc, sc)), PackError::BadChunk},
      {"a model section of nothing after the stored one", archive_of({s, m0}, stored_out, sum(sc, m0c)),
       PackError::BadChunk},
      {"a model section after one of nothing", archive_of({m0, m}, model_out, sum(m0c, mc)), PackError::BadChunk},
      {"a stored section after a model section of nothing", archive_of({m0, s}, stored_out, sum(m0c, sc)),
       PackError::BadChunk},
      {"a stored section of nothing", archive_of({stored_nothing}, {}, Trailer{}), PackError::BadChunk},
      {"a stored section of nothing after a model section", archive_of({m, stored_nothing}, model_out, mc),
       PackError::BadChunk},
      // Orders the writer makes (a section cut or full, the rest in the next).
      {"a model section, then the stored rest", archive_of({m, s}, joined(model_out, stored_out), sum(mc, sc)),
       PackError::Ok},
      {"two model sections", archive_of({m, m}, joined(model_out, model_out), sum(mc, mc)), PackError::Ok},
      {"a full model section, then one of nothing", archive_of({m, m0}, model_out, sum(mc, m0c)), PackError::Ok},
      {"a model section of nothing alone", archive_of({m0}, {}, m0c), PackError::Ok},
  };
  for (const Case& c : cases) {
    const ChildResult r = unpack_in_bounded_child(c.archive);
    EXPECT_TRUE(r.exited && !r.out_of_bound && r.error == c.expect)
        << c.what << ": " << describe(r) << ", expected " << error_name(c.expect);
  }
}

// Hostile IMAGE records (format version 3), made from the golden archive of
// a file with a cover: heads that lie about sizes, places or repeats, coded
// forms that are damaged or claim 20 megapixels in 1.4 KB, an IMAGE chunk
// where the format has none. Each ends in an error (damage: the program's
// exit 3), in a child process that may map 256 MiB more than it starts
// with: no crash, no allocation the size a field claims.
TEST(ArchiveDamage, HostileImageRecordsAreRefused) {
  const Bytes golden = read_file(std::string(L3_GOLDEN_DIR) + "/model10/cover_art.mp3.l3p");
  ASSERT_EQ(golden.at(4), FORMAT_VERSION_IMAGES);
  const ChunkPlace img = chunk_places(golden).at(chunk_index(golden, CHUNK_IMAGE));
  const size_t head = img.head + CHUNK_HEAD_BYTES;  // the record's head
  const Bytes coded(golden.begin() + static_cast<long>(head + 20), golden.begin() + static_cast<long>(head + img.len));
  // The archive with the IMAGE chunk's payload replaced.
  auto with_record = [&](const Bytes& record) {
    Bytes b(golden.begin(), golden.begin() + static_cast<long>(img.head));
    add_chunk(b, CHUNK_IMAGE, record);
    b.insert(b.end(), golden.begin() + static_cast<long>(head + img.len), golden.end());
    return b;
  };
  auto record = [&](uint64_t place, uint32_t jpeg_bytes, uint32_t coded_bytes, uint32_t same_as, const Bytes& body) {
    Bytes r(20 + body.size());
    put_le64(r.data(), place);
    put_le32(r.data() + 8, jpeg_bytes);
    put_le32(r.data() + 12, coded_bytes);
    put_le32(r.data() + 16, same_as);
    std::copy(body.begin(), body.end(), r.begin() + 20);
    return r;
  };
  const uint64_t place = get_le64(&golden[head]);
  const uint32_t jpeg_bytes = get_le32(&golden[head + 8]);
  const auto n = static_cast<uint32_t>(coded.size());
  const Bytes flat = read_file(std::string(L3_SOURCE_DIR) + "/tests/image/fixtures/flat_5000x4000.jxl");
  ASSERT_FALSE(flat.empty());
  Bytes flipped = coded;
  flipped[flipped.size() / 2] ^= 0x10;
  struct Case {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"the sound record itself, as a check of the cases' frame", with_record(record(place, jpeg_bytes, n, 0, coded))},
      {"no JPEG bytes", with_record(record(place, 0, n, 0, coded))},
      {"JPEG bytes one short", with_record(record(place, jpeg_bytes - 1, n, 0, coded))},
      {"JPEG bytes one long", with_record(record(place, jpeg_bytes + 1, n, 0, coded))},
      {"JPEG bytes of 4 GiB", with_record(record(place, 0xFFFFFFFF, n, 0, coded))},
      {"JPEG bytes at the cap", with_record(record(place, 32u << 20, n, 0, coded))},
      {"coded bytes beyond the chunk", with_record(record(place, jpeg_bytes, n + 1, 0, coded))},
      {"coded bytes short of the chunk", with_record(record(place, jpeg_bytes, n - 1, 0, coded))},
      {"coded bytes of 4 GiB", with_record(record(place, jpeg_bytes, 0xFFFFFFFF, 0, coded))},
      {"a repeat of no image", with_record(record(place, jpeg_bytes, 0, 1, {}))},
      {"a repeat with a coded form", with_record(record(place, jpeg_bytes, n, 1, coded))},
      {"placed one byte late", with_record(record(place + 1, jpeg_bytes, n, 0, coded))},
      {"placed at the start", with_record(record(0, jpeg_bytes, n, 0, coded))},
      {"placed past the literal stream", with_record(record(uint64_t{1} << 40, jpeg_bytes, n, 0, coded))},
      {"a coded byte flipped", with_record(record(place, jpeg_bytes, n, 0, flipped))},
      {"20 megapixels in 1448 bytes", with_record(record(place, 313625, static_cast<uint32_t>(flat.size()), 0, flat))},
      {"the record cut to its head", with_record(Bytes(golden.begin() + static_cast<long>(head),
                                                        golden.begin() + static_cast<long>(head + 19)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = unpack_in_bounded_child(c.archive);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_FALSE(r.out_of_bound);
    if (&c == &cases[0]) {
      EXPECT_EQ(r.error, PackError::Ok);
    } else {
      EXPECT_NE(r.error, PackError::Ok);
      // Damage the program reports as such: never a write or internal error.
      EXPECT_TRUE(r.error == PackError::CorruptLiterals || r.error == PackError::BadChunk ||
                  r.error == PackError::ChecksumMismatch || r.error == PackError::SizeMismatch ||
                  r.error == PackError::CountMismatch || r.error == PackError::DamagedStream)
          << error_name(r.error);
    }
  }
  // An IMAGE chunk in a format version 1 archive is one no writer makes.
  Bytes v1 = golden;
  v1[4] = FORMAT_VERSION;
  EXPECT_EQ(unpack_error(v1), PackError::BadChunk);
}
