// SPDX-License-Identifier: BSD-3-Clause
// pack_fixtures.cpp - inputs and helpers shared by the l3pack tests.
#include "pack/pack_fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "format/frame_header.h"
#include "pack/archive_format.h"
#include "pack/byte_io.h"

Bytes small_mp3(const std::string& lame_args, double seconds) {
  if (!have_lame()) return {};
  return lame_encode(make_wav(44100, 2, seconds, 7), lame_args);
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// MPEG-1 Layer III frames at 320 kbit/s, 44.1 kHz, stereo, no CRC, whose
// side information is all zero: no granule claims any main data, so each
// frame's 1008 bytes of pseudo-random main data travel as leftover bits.
// The frame coder codes them at about their own size, quickly, so a long
// run of frames costs little time yet fills the queue as a long MP3 would.
Bytes empty_granule_frames(size_t count, uint32_t seed) {
  constexpr size_t FRAME = 1044, HEAD_AND_SIDE = 4 + 32;
  const Bytes main_data = random_bytes(count * (FRAME - HEAD_AND_SIDE), seed);
  Bytes out;
  out.reserve(count * FRAME);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t head[4] = {0xFF, 0xFB, 0xE0, 0x00};
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), 32, 0);
    const auto from = main_data.begin() + static_cast<long>(i * (FRAME - HEAD_AND_SIDE));
    out.insert(out.end(), from, from + static_cast<long>(FRAME - HEAD_AND_SIDE));
  }
  return out;
}

Bytes mp3_with_tag_and_junk(const Bytes& mp3, size_t art_bytes) {
  Bytes out = {'I', 'D', '3', 4, 0, 0};
  const size_t tag = art_bytes + 10;
  for (int s = 21; s >= 0; s -= 7) out.push_back(static_cast<uint8_t>((tag >> s) & 127));
  const char frame[] = "APIC";
  out.insert(out.end(), frame, frame + 4);
  for (int s = 21; s >= 0; s -= 7) out.push_back(static_cast<uint8_t>((art_bytes >> s) & 127));
  out.push_back(0);
  out.push_back(0);
  const Bytes art = random_bytes(art_bytes, 99);
  out.insert(out.end(), art.begin(), art.end());
  const size_t half = mp3.size() / 2;
  out.insert(out.end(), mp3.begin(), mp3.begin() + static_cast<long>(half));
  const Bytes junk = random_bytes(5000, 5);
  out.insert(out.end(), junk.begin(), junk.end());
  out.insert(out.end(), mp3.begin() + static_cast<long>(half), mp3.end());
  Bytes v1(128, ' ');
  v1[0] = 'T';
  v1[1] = 'A';
  v1[2] = 'G';
  out.insert(out.end(), v1.begin(), v1.end());
  return out;
}

std::vector<Bytes> mp3_frames(const Bytes& mp3) {
  std::vector<Bytes> v;
  bool info = true;
  for (size_t p = 0; p + 4 <= mp3.size();) {
    const uint32_t h = uint32_t{mp3[p]} << 24 | uint32_t{mp3[p + 1]} << 16 | uint32_t{mp3[p + 2]} << 8 | mp3[p + 3];
    if (!header_acceptable(h)) {
      ++p;
      continue;
    }
    const size_t n = static_cast<size_t>(frame_bytes(h));
    if (p + n > mp3.size()) break;
    if (!info) v.emplace_back(mp3.begin() + static_cast<long>(p), mp3.begin() + static_cast<long>(p + n));
    info = false;
    p += n;
  }
  return v;
}

Bytes stored_archive(const Bytes& data) {
  using namespace l3pack;
  Bytes a(HEADER_BYTES);
  encode_header(current_header(), a.data());
  Bytes frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 1));
  auto chunk = [&a](uint8_t type, const uint8_t* p, size_t n) {
    uint8_t head[CHUNK_HEAD_BYTES];
    encode_chunk_head(ChunkHead{type, static_cast<uint32_t>(n)}, head);
    a.insert(a.end(), head, head + sizeof head);
    a.insert(a.end(), p, p + n);
  };
  for (size_t at = 0; at < frame.size(); at += CHUNK_MAX)
    chunk(CHUNK_STORED, frame.data() + at, std::min<size_t>(CHUNK_MAX, frame.size() - at));
  uint8_t end[SECTION_END_PAYLOAD];
  put_le64(end, data.size());
  chunk(CHUNK_STORED_END, end, sizeof end);
  const XXH128_hash_t h = XXH3_128bits(data.data(), data.size());
  uint8_t trailer[END_PAYLOAD];
  encode_trailer(Trailer{data.size(), 0, 0, 0, h.high64, h.low64}, trailer);
  chunk(CHUNK_END, trailer, sizeof trailer);
  return a;
}

std::vector<NamedInput> round_trip_inputs() {
  std::vector<NamedInput> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {0xFF}});
  v.push_back({"random 200k", random_bytes(200000, 1)});
  std::string text;
  while (text.size() < 300000) text += "lossless is the only acceptable kind of loss. ";
  v.push_back({"text", Bytes(text.begin(), text.end())});
  const Bytes cbr = small_mp3();
  if (!cbr.empty()) {
    v.push_back({"lame cbr128", cbr});
    v.push_back({"lame vbr", small_mp3("--quiet -V 2")});
    v.push_back({"lame mpeg2 mono", lame_encode(make_wav(22050, 1, 2.0, 3), "--quiet -b 32")});
    v.push_back({"tag, junk, art", mp3_with_tag_and_junk(cbr, 300000)});
  }
  for (const std::string& path : conformance_streams()) {
    const size_t slash = path.rfind('/');
    v.push_back({path.substr(slash + 1), read_file(path)});
  }
  return v;
}

std::vector<std::string> dir_listing(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

namespace {
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

CliRun run_sh(const std::string& dir, const std::string& line) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string cmd = "cd '" + dir + "' && { " + line + " ; } >'" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  // The sanitizer build warns once about the worker's context switches.
  std::string e = slurp(err), kept;
  std::istringstream lines_in(e);
  for (std::string line_; std::getline(lines_in, line_);)
    if (line_.find("ASan doesn't fully support") == std::string::npos) kept += line_ + "\n";
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), kept};
}

CliRun run_l3pack(const std::string& dir, const std::string& args, const std::string& in) {
  return run_sh(dir, "'" L3PACK_BINARY "' " + args + " <'" + in + "'");
}

Bytes pack_bytes(const Bytes& in, l3pack::PackMode mode, bool verify, l3pack::PackReport* report) {
  l3pack::MemorySource src(in.data(), in.size());
  Bytes out;
  l3pack::MemorySink sink(&out);
  l3pack::PackOptions o;
  o.mode = mode;
  o.verify = verify;
  const l3pack::PackError e = l3pack::pack_stream(src, sink, o, report);
  EXPECT_EQ(e, l3pack::PackError::Ok) << l3pack::error_name(e);
  return out;
}
