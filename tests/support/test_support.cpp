// SPDX-License-Identifier: BSD-3-Clause
// test_support.cpp - helpers shared by the tests.
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bitstream/bit_buffers.h"
#include "format/frame_record.h"
#include "format/frame_stream_items.h"
#include "devkit/memory_runs.h"

namespace fs = std::filesystem;

// Supplies the tests with inputs, runs the codec on them in memory and walks the frame streams it
// produces. Inputs come from files, from a synthesised WAV or from the lame command, whose
// temporary files live in a scratch folder created once per process. The round trip encodes,
// decodes and compares, while the frame statistics build on the walk that locates each record. The
// remaining helpers put single buffers of a codec state into a known position, so that one routine
// can be driven alone.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

namespace {
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "l3split-test-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    // When mkdtemp fails the shared temp folder itself is used; the destructor tests for that path
    // so that it is never deleted.
    path = p ? p : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (path != "/tmp") fs::remove_all(path, ec);
  }
};
}  // namespace

std::string scratch_dir() {
  // Created on the first call and destroyed at process exit, so all callers share one folder.
  static ScratchDir dir;
  return dir.path;
}

std::string vectors_dir() {
  const char* dir = std::getenv("L3_VECTORS_DIR");
  // A variable that is set but empty counts as unset.
  return dir && *dir ? dir : L3_VECTORS_DIR;
}

std::string vectors_missing_reason() {
  return "no conformance streams (*.bit) in " + vectors_dir() +
         "; configure with -DL3_VECTORS_DIR=DIR or run with L3_VECTORS_DIR=DIR set to the folder that holds them";
}

std::vector<std::string> conformance_streams() {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened yields an empty loop instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(vectors_dir(), ec))
    if (e.path().extension() == ".bit") out.push_back(e.path().string());
  // Directory order is unspecified; sorting keeps test order repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

Bytes make_wav(int sample_rate, int channels, double seconds, uint32_t seed) {
  const uint32_t frames = static_cast<uint32_t>(sample_rate * seconds);
  const uint32_t data_bytes = frames * static_cast<uint32_t>(channels) * 2;
  Bytes w;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put_tag = [&](const char* tag) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(tag[i]));
  };
  put_tag("RIFF");
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
  // chunk header make 36.
  put32(36 + data_bytes);
  put_tag("WAVE");
  put_tag("fmt ");
  put32(16);
  put16(1);
  put16(static_cast<uint16_t>(channels));
  put32(static_cast<uint32_t>(sample_rate));
  put32(static_cast<uint32_t>(sample_rate * channels * 2));
  put16(static_cast<uint16_t>(channels * 2));
  put16(16);
  put_tag("data");
  put32(data_bytes);
  uint32_t rng = seed * 2654435761u + 12345;
  const double pi = 3.14159265358979;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const double phase = std::fmod(t, 1.0);
    for (int c = 0; c < channels; ++c) {
      rng = rng * 1664525u + 1013904223u;
      // The top 24 bits of the generator, divided by 2^24, give a value from -0.5 up to but not
      // including 0.5.
      const double noise = (static_cast<double>(rng >> 8) / 16777216.0 - 0.5);
      double v = 0.3 * std::sin(2 * pi * (220.0 + 110.0 * c) * t) +
                 0.2 * std::sin(2 * pi * (200.0 + 4000.0 * phase) * t * (1.0 + 0.1 * c));
      // Noise bursts with sharp onsets every quarter second.
      if (std::fmod(t, 0.25) < 0.03) v += 1.2 * noise;
      // A stretch of silence.
      if (phase > 0.8 && phase < 0.9) v = 0;
      // Added after the silence branch, so that stretch still carries noise within 0.01, about 300
      // in sample units.
      v += 0.02 * noise;
      // Tones and a burst can add up to about 1.11, so the sum is clamped before scaling; samples
      // stay within 30000 and fit 16 bits.
      const int s = static_cast<int>(std::clamp(v, -1.0, 1.0) * 30000.0);
      put16(static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
  }
  return w;
}

int run_command(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  // A command ended by a signal has no exit status and also gives -1.
  if (rc == -1 || !WIFEXITED(rc)) return -1;
  return WEXITSTATUS(rc);
}

bool have_lame() {
  static int ok = run_command("command -v lame >/dev/null 2>&1") == 0 ? 1 : 0;
  return ok;
}

Bytes lame_encode(const Bytes& wav, const std::string& args) {
  static int counter = 0;
  // Process id and counter keep the names of successive calls apart.
  const std::string base = scratch_dir() + "/lame" + std::to_string(getpid()) + "_" +
                           std::to_string(counter++);
  write_file(base + ".wav", wav);
  const std::string cmd =
      "lame --quiet " + args + " '" + base + ".wav' '" + base + ".mp3' >/dev/null 2>&1";
  if (run_command(cmd) != 0) return {};
  Bytes mp3 = read_file(base + ".mp3");
  std::error_code ec;
  fs::remove(base + ".wav", ec);
  fs::remove(base + ".mp3", ec);
  return mp3;
}

bool round_trip(const Bytes& audio, Bytes* frames_out, Bytes* literals_out) {
  Bytes frames, literals, back;
  if (encode_memory(audio, frames, literals) != L3_DONE) return false;
  if (decode_memory(frames, literals, back) != L3_DONE) return false;
  // Filled before the comparison, so a caller can inspect both streams even when the audio
  // differs.
  if (frames_out) *frames_out = frames;
  if (literals_out) *literals_out = literals;
  return back == audio;
}

TestState::TestState(Mode mode) : state_(new CodecState()) { reset_codec_state(*state_, mode); }

void load_input_window(CodecState& s, const Bytes& bytes) {
  std::memset(s.in_window_area, 0, sizeof s.in_window_area);
  s.in_window = s.in_window_area + BUFFER_SLACK;
  s.in_window_ptr = s.in_window + WINDOW_BYTES;
  s.in_bitpos = 0;
  s.pending_bits = 0;
  for (uint8_t b : bytes) push_byte(s, b);
}

void reset_output_buffer(CodecState& s, int32_t bitpos) {
  std::memset(s.out_bit_area, 0, sizeof s.out_bit_area);
  s.out_bit_buffer = s.out_bit_area + BUFFER_SLACK;
  s.out_bitpos = bitpos;
}

std::vector<RecordPlace> record_places(const Bytes& frames) {
  std::vector<RecordPlace> out;
  bool after_start = false;
  FrameStreamItem item;
  for (size_t pos = 0; read_frame_stream_item(frames.data(), frames.size(), pos, item); pos = item.next) {
    if (item.head.record) {
      out.push_back(RecordPlace{item.head.leftover_bits, item.payload, after_start});
      after_start = false;
    } else {
      // An odd value is a start marker; an even one ends the walk.
      if (item.second % 2 == 0) break;
      after_start = true;
    }
  }
  return out;
}

FrameStats frame_stats(const Bytes& frames) {
  FrameStats st;
  for (const RecordPlace& r : record_places(frames)) {
    ++st.records;
    int32_t raw;
    // Copied bytewise because the record body may start at an unaligned offset.
    std::memcpy(&raw, &frames[r.body + 54], 4);
    if (raw) ++st.raw;
    // A start marker with no record after it adds no run.
    if (r.opens_run) ++st.runs;
  }
  return st;
}
