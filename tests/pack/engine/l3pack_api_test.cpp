// SPDX-License-Identifier: BSD-3-Clause
// l3pack_api_test.cpp - the C interface of include/l3pack.h: streaming in
// odd pieces both ways, the program's archive bytes, archive facts, and
// every failure a caller can meet (damaged, truncated, misused).
#include "l3pack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/l3pack_api_runs.h"

namespace {

// Owns one compression context for a scope, so a failed ASSERT, which returns from the test at
// once, still frees it. The pointer has a single owner: a copy of this struct would free the same
// context a second time.
struct Cctx {
  l3pack_cctx* p = l3pack_cctx_create();
  ~Cctx() { l3pack_cctx_free(p); }
};
// The same ownership for a decompression context; in the tests it also ends a run that stopped on
// an error.
struct Dctx {
  l3pack_dctx* p = l3pack_dctx_create();
  ~Dctx() { l3pack_dctx_free(p); }
};

// Sizes the buffer by l3pack_compress_bound, then cuts it to the bytes reported as written.
// written starts at 0, so a call that fails without setting it gives an empty archive. The result
// code goes out through the optional pointer, and a caller that passes none has to judge by the
// bytes alone.
Bytes one_shot_compress(const Bytes& in, int verify = 1, int* result = nullptr) {
  Bytes out(l3pack_compress_bound(in.size()));
  size_t written = 0;
  const int r = l3pack_compress(out.data(), out.size(), in.data(), in.size(), &written, verify);
  if (result) *result = r;
  out.resize(written);
  return out;
}

// Takes the size of the output from the archive's own facts, so the buffer has no slack. When
// those facts can't be read, it still calls l3pack_decompress, because the tests of damaged
// archives want that function's result and not the one of l3pack_archive_info.
int one_shot_decompress(const Bytes& archive, Bytes* out) {
  l3pack_info info;
  const int ri = l3pack_archive_info(archive.data(), archive.size(), &info);
  // info is read only after L3PACK_OK; otherwise 1 MiB (1 << 20) is an arbitrary room that lets
  // the decoder run until it meets the damage.
  out->assign(ri == L3PACK_OK ? info.original_size : 1 << 20, 0);
  size_t written = 0;
  const int r = l3pack_decompress(out->data(), out->size(), archive.data(), archive.size(), &written);
  out->resize(written);
  return r;
}

}  // namespace

TEST(PackApi, StreamingInOddPiecesGivesTheProgramsArchivesAndBack) {
  // Pieces of 1, 7 and 4093 bytes on either side; the MP3s' archives are
  // those of the program, byte for byte (the golden archives).
  const auto names = golden_inputs();
  // With no golden inputs the loops below would run zero times and the test would pass without
  // checking anything.
  ASSERT_FALSE(names.empty());
  // Each pair is the input piece and the output piece of the compressor; the decompressor takes
  // them swapped. With {4093, 7} the archive is drawn 7 bytes at a time and later fed 7 bytes at a
  // time, while the decoded bytes leave in pieces of 4093.
  const size_t pieces[][2] = {{1, 7}, {7, 1}, {4093, 7}, {7, 4093}, {1 << 20, 1 << 20}};
  for (const std::string& name : names) {
    const Bytes input = golden_file(name), golden = golden_file(name + ".l3p");
    for (const auto& p : pieces) {
      SCOPED_TRACE(name + " in " + std::to_string(p[0]) + " out " + std::to_string(p[1]));
      Cctx c;
      const StreamOutcome packed = compress_in_pieces(c.p, input, p[0], p[1]);
      ASSERT_EQ(packed.result, L3PACK_DONE) << l3pack_error_name(packed.result);
      // Other inputs are held only to the round trip: a streamed input that turns out not to suit
      // the model can't be started over as stored, so its archive may differ from the golden one.
      if (name.find(".mp3") != std::string::npos) {
        EXPECT_EQ(packed.out, golden);
      }
      Dctx d;
      const StreamOutcome back = decompress_in_pieces(d.p, packed.out, p[1], p[0]);
      ASSERT_EQ(back.result, L3PACK_DONE) << l3pack_error_name(back.result);
      EXPECT_EQ(back.out, input);
    }
  }
}

TEST(PackApi, InputLargerThanTheRingsWithItsEndInOneBuffer) {
  // The rest of the last buffer comes back call after call while the
  // output is drained in small pieces; both directions.
  Bytes input;
  // Eight rounds of two files with different frames, joined into one input, so the stream also
  // changes character at each seam.
  for (int i = 0; i < 8; ++i)
    for (const char* name : {"cbr128_joint.mp3", "vbr_v2_short_blocks.mp3"}) {
      const Bytes b = golden_file(name);
      input.insert(input.end(), b.begin(), b.end());
    }
  // Keeps the premise of the test if the golden files change: 600 << 10 is 614400 bytes, and a
  // smaller input might be taken in whole by the first call.
  ASSERT_GT(input.size(), size_t{600} << 10);
  Cctx c;
  // The input piece is the whole input, so the end is given along with the first bytes, and each
  // later call has to go on from the position the previous one left.
  const StreamOutcome packed = compress_in_pieces(c.p, input, input.size(), 4093);
  ASSERT_EQ(packed.result, L3PACK_DONE) << l3pack_error_name(packed.result);
  Dctx d;
  const StreamOutcome back = decompress_in_pieces(d.p, packed.out, packed.out.size(), 4093);
  ASSERT_EQ(back.result, L3PACK_DONE) << l3pack_error_name(back.result);
  EXPECT_EQ(back.out, input);
}

TEST(PackApi, OneShotCallsAreTheProgramsArchivesWithAndWithoutVerification) {
  for (const std::string& name : golden_inputs()) {
    SCOPED_TRACE(name);
    const Bytes input = golden_file(name), golden = golden_file(name + ".l3p");
    // Verification may only check the archive, never change it, so both settings have to give the
    // same golden bytes.
    for (int verify : {1, 0}) {
      int r = 1;
      const Bytes archive = one_shot_compress(input, verify, &r);
      ASSERT_EQ(r, L3PACK_DONE) << l3pack_error_name(r);
      EXPECT_EQ(archive, golden);
    }
    Bytes back;
    ASSERT_EQ(one_shot_decompress(golden, &back), L3PACK_DONE);
    EXPECT_EQ(back, input);
  }
}

TEST(PackApi, StreamedTextIsStoredAfterTheModelIsCut) {
  // A streamed input cannot be redone stored from its start: the model
  // section is cut and the rest stored in the same archive, which still
  // decompresses to the input and stays near its size.
  const Bytes input = golden_file("text.txt");
  Cctx c;
  const StreamOutcome packed = compress_in_pieces(c.p, input, 4093, 4093);
  ASSERT_EQ(packed.result, L3PACK_DONE);
  Bytes back;
  ASSERT_EQ(one_shot_decompress(packed.out, &back), L3PACK_DONE);
  EXPECT_EQ(back, input);
  // The bytes coded before the cut and the stored rest together still have to come out below the
  // input, so the cut may not cost more than the model had gained.
  EXPECT_LT(packed.out.size(), input.size());
}

// The cover art an archive holds, from its chunk and record heads: the
// golden cover_art archives (one image, in one archive and in the first of
// two parts), one without images, and archives one after another (sums);
// the bytes saved are the record's JPEG bytes less its bytes.
TEST(PackApi, ArchiveImagesCountsTheCoverArt) {
  const Bytes one = golden_file("cover_art.mp3.l3p"), plain = golden_file("cbr128_joint.mp3.l3p");
  const Bytes parts = read_file(std::string(L3_GOLDEN_DIR) + "/model" + std::to_string(l3model::MODEL_VERSION) +
                                "/parts/cover_art.mp3.l3p");
  // The single archive's IMAGE chunk: its length, and the JPEG bytes its head gives.
  uint64_t record = 0, jpeg = 0;
  // Walks the chunks after the 8 header bytes. Each has a type byte, a 32-bit little-endian length
  // and then the payload, so a chunk at 8 with a length of 100 is followed by one at 8 + 5 + 100 =
  // 113. The condition keeps all 5 head bytes inside the archive.
  for (size_t at = 8; at + 5 <= one.size();) {
    const uint32_t len = l3pack::get_le32(&one[at + 1]);
    if (one[at] == 'J') {
      // The length covers the payload only; the 5 bytes of the chunk head are not part of the
      // saving the test expects.
      record = len;
      // Skips the 5 head bytes and 8 bytes of the payload, so the JPEG length is read from at +
      // 13.
      jpeg = l3pack::get_le32(&one[at + 5 + 8]);
    }
    at += 5 + len;
  }
  ASSERT_GT(record, 0u);
  // Three whole archives back to back. The first two hold one image each and the last none, which
  // makes 1 + 1 + 0 = 2 images and twice the saving.
  Bytes joined = one;
  joined.insert(joined.end(), parts.begin(), parts.end());
  joined.insert(joined.end(), plain.begin(), plain.end());
  struct Case {
    const char* what;
    // A reference, so the archives above have to outlive the table; the joined one is complete
    // before the table is built.
    const Bytes& archive;
    uint64_t images, saved;
  } cases[] = {
      {"one archive", one, 1, jpeg - record},
      {"archive of parts", parts, 1, jpeg - record},
      {"no images", plain, 0, 0},
      {"one after another", joined, 2, 2 * (jpeg - record)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 99 is no expected value, so a call that returns L3PACK_OK without setting its outputs fails
    // the checks below.
    uint64_t images = 99, saved = 99;
    ASSERT_EQ(l3pack_archive_images(c.archive.data(), c.archive.size(), &images, &saved), L3PACK_OK);
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(saved, c.saved);
  }
  // Preset again, because the failing call has to set both to 0 and not leave the caller with old
  // or partial counts.
  uint64_t images = 99, saved = 99;
  EXPECT_EQ(l3pack_archive_images(one.data(), one.size() - 1, &images, &saved), L3PACK_ERROR_TRUNCATED);
  EXPECT_EQ(images, 0u);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(l3pack_archive_images(one.data(), one.size(), nullptr, &saved), L3PACK_ERROR_BAD_ARGUMENT);
}

TEST(PackApi, ArchiveInfoFromHeaderAndTrailer) {
  const Bytes input = golden_file("cbr128_joint.mp3"), archive = golden_file("cbr128_joint.mp3.l3p");
  l3pack_info whole{}, parts{};
  ASSERT_EQ(l3pack_archive_info(archive.data(), archive.size(), &whole), L3PACK_OK);
  EXPECT_EQ(whole.original_size, input.size());
  EXPECT_EQ(whole.archive_size, archive.size());
  EXPECT_GT(whole.frames, 0u);
  EXPECT_LE(whole.raw_frames, whole.frames);
  // The saving is measured against the input: an archive of 90 bytes for an input of 100 gives 10
  // percent. The tolerance only allows for rounding in the floating-point steps.
  EXPECT_NEAR(whole.saving_percent, 100.0 * (1.0 - double(archive.size()) / double(input.size())), 1e-9);
  // An archive written as one run has format version 1; the test with two threads expects 2 for an
  // archive of sections.
  EXPECT_EQ(whole.format_version, 1u);
  // Only the first and last bytes: the same facts.
  ASSERT_EQ(l3pack_archive_info_parts(archive.data(), L3PACK_HEADER_BYTES,
                                      archive.data() + archive.size() - L3PACK_TRAILER_BYTES, L3PACK_TRAILER_BYTES,
                                      archive.size(), &parts),
            L3PACK_OK);
  // The total size was passed beside the two ends, since neither buffer tells how long the archive
  // is.
  EXPECT_EQ(parts.original_size, whole.original_size);
  EXPECT_EQ(parts.frames, whole.frames);
  EXPECT_EQ(parts.literal_bytes, whole.literal_bytes);
  // Cut, not an archive, another version, no arguments.
  EXPECT_EQ(l3pack_archive_info(archive.data(), archive.size() - 1, &whole), L3PACK_ERROR_TRUNCATED);
  EXPECT_EQ(l3pack_archive_info(archive.data(), 20, &whole), L3PACK_ERROR_TRUNCATED);
  EXPECT_EQ(l3pack_archive_info(input.data(), input.size(), &whole), L3PACK_ERROR_NOT_AN_ARCHIVE);
  Bytes other = archive;
  // Byte 4 of the header is the format version; the byte after it is the model version, which the
  // test of the levels reads.
  other[4] = 99;
  EXPECT_EQ(l3pack_archive_info(other.data(), other.size(), &whole), L3PACK_ERROR_UNSUPPORTED_VERSION);
  EXPECT_EQ(l3pack_archive_info(archive.data(), archive.size(), nullptr), L3PACK_ERROR_BAD_ARGUMENT);
}

TEST(PackApi, DamagedArchivesFailWithTheirCause) {
  const Bytes golden = golden_file("vbr_v2_short_blocks.mp3.l3p");
  // The cases below cut 60 bytes off the end and keep 6 from the start, so on an empty or very
  // short file their iterators would leave the buffer.
  ASSERT_GT(golden.size(), 100u) << "the current model version's golden archive is missing";
  struct Case {
    const char* what;
    Bytes archive;
    int expected;  // 0: any damage value
  };
  Bytes flipped_body = golden, flipped_hash = golden, version = golden, trailing = golden;
  // Flips one bit in the middle. What the decoder trips over depends on what that bit belongs to,
  // so this case accepts any result that counts as damage.
  flipped_body[golden.size() / 2] ^= 0x10;
  // The last byte belongs to the checksum, so everything before it decodes as usual and only the
  // final comparison can fail.
  flipped_hash[golden.size() - 1] ^= 0x01;
  version[4] = 99;
  trailing.push_back(0);
  const Case cases[] = {
      {"a flipped bit inside", flipped_body, 0},
      {"a flipped bit in the checksum", flipped_hash, L3PACK_ERROR_CHECKSUM_MISMATCH},
      {"cut before its end", Bytes(golden.begin(), golden.end() - 60), L3PACK_ERROR_TRUNCATED},
      {"cut inside the header", Bytes(golden.begin(), golden.begin() + 6), L3PACK_ERROR_TRUNCATED},
      {"an unknown format version", version, L3PACK_ERROR_UNSUPPORTED_VERSION},
      {"a byte after its end", trailing, L3PACK_ERROR_TRAILING_DATA},
      {"not an archive", golden_file("text.txt"), L3PACK_ERROR_NOT_AN_ARCHIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    // Both ways of decoding have to name the same cause. The streamed one gets 7 bytes at a time,
    // so heads and checksum arrive split over several calls.
    const int one_shot = one_shot_decompress(c.archive, &out);
    Dctx d;
    const int streamed = decompress_in_pieces(d.p, c.archive, 7, 4093).result;
    for (int r : {one_shot, streamed}) {
      if (c.expected == 0)
        EXPECT_TRUE(l3pack_is_damage(r)) << l3pack_error_name(r);
      else
        EXPECT_EQ(r, c.expected) << l3pack_error_name(r);
    }
    // The final result repeats.
    l3pack_in_buffer none{nullptr, 0, 0};
    // With no output buffer and no input left, the answer can only come from the result the
    // context has kept.
    EXPECT_EQ(l3pack_decompress_stream(d.p, nullptr, &none, 1), streamed);
  }
}

TEST(PackApi, MisuseGetsNamedErrorsAndLeavesTheRunIntact) {
  const Bytes input = golden_file("mpeg2_mono_32k.mp3"), golden = golden_file("mpeg2_mono_32k.mp3.l3p");
  Cctx c;
  Bytes out(1 << 20);
  // Null context, pos past size.
  l3pack_in_buffer in{input.data(), input.size(), 0};
  l3pack_out_buffer ob{out.data(), out.size(), 0};
  EXPECT_EQ(l3pack_compress_stream(nullptr, &ob, &in, 0), L3PACK_ERROR_BAD_ARGUMENT);
  // A position of 4 in a buffer of 3 bytes would make the remaining length negative, so it has to
  // be refused before any byte is read. The run that follows on the same context shows that the
  // refusal changed nothing.
  l3pack_in_buffer bad{input.data(), 3, 4};
  EXPECT_EQ(l3pack_compress_stream(c.p, &ob, &bad, 0), L3PACK_ERROR_BAD_ARGUMENT);
  // Half the input without the end; the run has started.
  in.size = input.size() / 2;
  // The end flag is 0, so the context may not finish here; it has to take all of the half and ask
  // for more.
  EXPECT_EQ(l3pack_compress_stream(c.p, &ob, &in, 0), L3PACK_NEED_INPUT);
  EXPECT_EQ(in.pos, in.size);
  EXPECT_EQ(l3pack_cctx_set_verify(c.p, 0), L3PACK_ERROR_WRONG_STATE);
  // The rest, then a byte more after the end was given.
  in.size = input.size();
  int r;
  // The loop doesn't empty ob between calls, so the whole archive has to fit into the 1 MiB of
  // out.
  while ((r = l3pack_compress_stream(c.p, &ob, &in, 1)) == L3PACK_NEED_OUTPUT) {
  }
  ASSERT_EQ(r, L3PACK_DONE) << l3pack_error_name(r);
  ob.size = ob.pos;
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(ob.pos)), golden);
  const uint8_t extra = 0;
  l3pack_in_buffer more{&extra, 1, 0};
  EXPECT_EQ(l3pack_compress_stream(c.p, nullptr, &more, 1), L3PACK_DONE);  // the final result repeats
  // After a reset the context writes the same archive again.
  ASSERT_EQ(l3pack_cctx_reset(c.p), L3PACK_OK);
  const StreamOutcome again = compress_in_pieces(c.p, input, 4093, 4093);
  EXPECT_EQ(again.result, L3PACK_DONE);
  EXPECT_EQ(again.out, golden);

  // New input after the end was given, in a run still going.
  ASSERT_EQ(l3pack_cctx_reset(c.p), L3PACK_OK);
  l3pack_in_buffer all{input.data(), input.size(), 0};
  // Room for a single byte keeps the run open after all input and the end were given, which is the
  // state the next check needs. The same extra byte that a finished run answers with its final
  // result is an error here.
  l3pack_out_buffer one_byte{out.data(), 1, 0};
  ASSERT_EQ(l3pack_compress_stream(c.p, &one_byte, &all, 1), L3PACK_NEED_OUTPUT);
  EXPECT_EQ(l3pack_compress_stream(c.p, &one_byte, &more, 1), L3PACK_ERROR_WRONG_STATE);

  // One-shot: too little space.
  size_t written = 0;
  EXPECT_EQ(l3pack_compress(out.data(), 100, input.data(), input.size(), &written, 1), L3PACK_ERROR_DST_TOO_SMALL);
  EXPECT_EQ(l3pack_decompress(out.data(), 100, golden.data(), golden.size(), &written),
            L3PACK_ERROR_DST_TOO_SMALL);
  EXPECT_EQ(l3pack_compress(out.data(), out.size(), input.data(), input.size(), nullptr, 1),
            L3PACK_ERROR_BAD_ARGUMENT);
}

TEST(PackApi, FreeingAContextInTheMiddleOfARunEndsItPromptly) {
  // The worker waits for input that never comes; freeing must stop it.
  const Bytes input = golden_file("cbr128_joint.mp3");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    l3pack_cctx* c = l3pack_cctx_create();
    l3pack_dctx* d = l3pack_dctx_create();
    l3pack_in_buffer in{input.data(), input.size() / 3, 0};
    Bytes out(64);
    l3pack_out_buffer ob{out.data(), out.size(), 0};
    // A positive result means that the context wants more input or more room, so the run is still
    // open when the context is freed below.
    EXPECT_GT(l3pack_compress_stream(c, &ob, &in, 0), 0);
    const Bytes golden = golden_file("cbr128_joint.mp3.l3p");
    l3pack_in_buffer ain{golden.data(), golden.size(), 0};
    ob.pos = 0;
    // The archive is given whole, but 64 bytes of room can't take the decoded file, so this run
    // stays open on its output side.
    EXPECT_GT(l3pack_decompress_stream(d, &ob, &ain, 0), 0);
    l3pack_cctx_free(c);
    l3pack_dctx_free(d);
  }
  // One limit for all three rounds, file reads included; it is wide so that a slow machine passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(PackApi, EveryResultHasItsOwnName) {
  std::set<std::string> names;
  int damage = 0;
  // The range is wider than the codes in use, and the gaps are skipped by their common name. A
  // code below -40 or above 2 would go unnoticed until the range is widened.
  for (int code = -40; code <= 2; ++code) {
    const std::string n = l3pack_error_name(code);
    if (n == "unknown result") continue;
    EXPECT_TRUE(names.insert(n).second) << code << " " << n;
    EXPECT_EQ(l3pack_is_error(code), code < 0);
    // Adds up the return values, so the total of 10 also relies on l3pack_is_damage giving exactly
    // 1 for damage and 0 otherwise.
    damage += l3pack_is_damage(code);
  }
  EXPECT_EQ(names.size(), 1u + 2u + 18u + 3u);  // done, two needs, 18 causes, 3 misuses
  EXPECT_EQ(damage, 10);
  EXPECT_EQ(std::string(l3pack_error_name(L3PACK_ERROR_CHECKSUM_MISMATCH)), "checksum mismatch");
  EXPECT_EQ(l3pack_version_number(), unsigned{L3PACK_VERSION_NUMBER});
}

TEST(PackApi, ThreadCountsGiveSectionsBothWaysAndTheProgramsArchive) {
  // An input of two sections (3 MiB each by default): MP3 repeated.
  const Bytes mp3 = golden_file("vbr_v2_short_blocks.mp3");
  // Filled with whole copies up to at least 3145728 + 262144 = 3407872 bytes, which leaves 256 KiB
  // or more for the second section.
  Bytes input;
  while (input.size() < (3u << 20) + (256u << 10)) input.insert(input.end(), mp3.begin(), mp3.end());
  l3pack_cctx* c = l3pack_cctx_create();
  ASSERT_NE(c, nullptr);
  for (int bad : {0, -1, 257}) EXPECT_EQ(l3pack_cctx_set_threads(c, bad), L3PACK_ERROR_BAD_ARGUMENT) << bad;
  EXPECT_EQ(l3pack_cctx_set_threads(nullptr, 2), L3PACK_ERROR_BAD_ARGUMENT);
  // Set to match --no-verify in the command below, so both sides of the comparison run with the
  // same options.
  ASSERT_EQ(l3pack_cctx_set_verify(c, 0), L3PACK_OK);
  ASSERT_EQ(l3pack_cctx_set_threads(c, 2), L3PACK_OK);
  // Pieces of 1 MiB are smaller than a section, so the context has to gather about three of them
  // before the first section is full.
  const StreamOutcome packed = compress_in_pieces(c, input, 1u << 20, 1u << 20);
  ASSERT_EQ(packed.result, L3PACK_DONE);
  l3pack_info info;
  ASSERT_EQ(l3pack_archive_info(packed.out.data(), packed.out.size(), &info), L3PACK_OK);
  EXPECT_EQ(info.format_version, 2);
  EXPECT_EQ(info.original_size, input.size());
  EXPECT_GT(info.frames, 0u);
  // The program with -T2 writes the same archive.
  const std::string dir = scratch_dir();
  write_file(dir + "/in.mp3", input);
  ASSERT_EQ(run_command("'" L3PACK_BINARY "' -q -f -T2 --no-verify '" + dir + "/in.mp3'"), 0);
  EXPECT_EQ(read_file(dir + "/in.mp3.l3p"), packed.out);
  // A setting only between runs.
  ASSERT_EQ(l3pack_cctx_reset(c), L3PACK_OK);
  l3pack_in_buffer in{input.data(), 1000, 0};
  // No room at all: the call may still take the 1000 bytes and ask for more, since it has nothing
  // to write out yet.
  l3pack_out_buffer out{nullptr, 0, 0};
  ASSERT_EQ(l3pack_compress_stream(c, &out, &in, 0), L3PACK_NEED_INPUT);
  EXPECT_EQ(l3pack_cctx_set_threads(c, 1), L3PACK_ERROR_WRONG_STATE);
  l3pack_cctx_free(c);

  l3pack_dctx* d = l3pack_dctx_create();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(l3pack_dctx_set_threads(d, 0), L3PACK_ERROR_BAD_ARGUMENT);
  // Neither count is the 2 used for writing, because an archive has to decode with any number of
  // threads.
  for (int threads : {1, 3}) {
    ASSERT_EQ(l3pack_dctx_set_threads(d, threads), L3PACK_OK);
    const StreamOutcome back = decompress_in_pieces(d, packed.out, 70000, 1u << 20);
    EXPECT_EQ(back.result, L3PACK_DONE) << threads;
    EXPECT_EQ(back.out, input) << threads;
    // Clears the finished run, so the next round can set another thread count and decode from the
    // start.
    ASSERT_EQ(l3pack_dctx_reset(d), L3PACK_OK);
  }
  l3pack_dctx_free(d);
  // Exactly the size of the input, so the one-shot call has to manage an archive of sections
  // without spare room.
  Bytes one(input.size());
  size_t written = 0;
  EXPECT_EQ(l3pack_decompress(one.data(), one.size(), packed.out.data(), packed.out.size(), &written), L3PACK_DONE);
  EXPECT_EQ(written, input.size());
  EXPECT_EQ(one, input);
}

TEST(PackApi, LevelsWriteTheirModelStreamingAndOneShot) {
  const Bytes input = golden_file("cbr128_joint.mp3"), golden = golden_file("cbr128_joint.mp3.l3p");
  // 0 stands for the default; 1 and 3, then 4 and 9, are the ends of the two groups of levels,
  // where a wrong boundary would show.
  for (int level : {0, 1, 3, 4, 6, 9}) {
    SCOPED_TRACE(level);
    // 4-9 and the default: model 10; 1-3 the fast model once it is released.
    const int model = l3pack_level_model_version(level);
    if (level == 0 || level >= 4) EXPECT_EQ(model, 10);
    else EXPECT_EQ(model, l3model::FAST_MODEL_RELEASED ? 11 : 10);
    Cctx c;
    ASSERT_EQ(l3pack_cctx_set_level(c.p, level), L3PACK_OK);
    for (int run = 0; run < 2; ++run) {  // the level holds across a reset
      const StreamOutcome streamed = compress_in_pieces(c.p, input, 4093, 4093);
      ASSERT_EQ(streamed.result, L3PACK_DONE) << l3pack_error_name(streamed.result);
      ASSERT_GT(streamed.out.size(), 8u);
      EXPECT_EQ(streamed.out[5], model);
      // The golden archives were written with model 10, so under another model only the model byte
      // and the round trip can be checked.
      if (model == 10) {
        EXPECT_EQ(streamed.out, golden);
      }
      ASSERT_EQ(l3pack_cctx_reset(c.p), L3PACK_OK);
    }
    Bytes one_shot(l3pack_compress_bound(input.size()));
    size_t written = 0;
    for (int verify : {1, 0}) {
      ASSERT_EQ(l3pack_compress_level(one_shot.data(), one_shot.size(), input.data(), input.size(), &written, verify,
                                      level),
                L3PACK_DONE);
      // The buffer is reused for both settings and is larger than the archive, so only the first
      // written bytes belong to this call.
      const Bytes archive(one_shot.begin(), one_shot.begin() + static_cast<long>(written));
      EXPECT_EQ(archive[5], model);
      Bytes back;
      ASSERT_EQ(one_shot_decompress(archive, &back), L3PACK_DONE);
      EXPECT_EQ(back, input);
      if (model == 10) {
        EXPECT_EQ(archive, golden);
      }
    }
  }
  // Out of range: refused, the context's level kept; not while a run is going.
  Cctx c;
  size_t written = 0;
  Bytes out(l3pack_compress_bound(input.size()));
  // -1 and 10 lie just outside the accepted 0 to 9.
  for (int level : {-1, 10, 19}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(l3pack_cctx_set_level(c.p, level), L3PACK_ERROR_BAD_ARGUMENT);
    // The same return value carries either a model version or an error, so callers have to test
    // for an error before they use it as a version.
    EXPECT_EQ(l3pack_level_model_version(level), L3PACK_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(l3pack_compress_level(out.data(), out.size(), input.data(), input.size(), &written, 1, level),
              L3PACK_ERROR_BAD_ARGUMENT);
  }
  EXPECT_EQ(l3pack_cctx_set_level(nullptr, 1), L3PACK_ERROR_BAD_ARGUMENT);
  l3pack_in_buffer half{input.data(), input.size() / 2, 0};
  l3pack_out_buffer ob{out.data(), out.size(), 0};
  ASSERT_EQ(l3pack_compress_stream(c.p, &ob, &half, 0), L3PACK_NEED_INPUT);
  // 9 is a valid level, so the refusal can only come from the run that is open.
  EXPECT_EQ(l3pack_cctx_set_level(c.p, 9), L3PACK_ERROR_WRONG_STATE);
}
