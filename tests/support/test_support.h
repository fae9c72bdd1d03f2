// SPDX-License-Identifier: BSD-3-Clause
// test_support.h - files, conformance streams, LAME-made MP3s and round-trip
// helpers shared by the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/codec_run.h"
#include "core/codec_state.h"

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& data);
// A fresh folder under the system temp folder, removed at process exit.
std::string scratch_dir();

// The conformance streams: the folder comes from the L3_VECTORS_DIR
// environment variable when it is set, else from the L3_VECTORS_DIR build
// setting (default ../shared/vectors beside the project, which a plain
// clone does not have). Empty when absent.
std::vector<std::string> conformance_streams();
std::string vectors_dir();
// Why a test that needs the conformance streams is skipped: where they
// were looked for, and how to give them.
std::string vectors_missing_reason();

// 16-bit PCM WAV of a deterministic test signal: tones, a sweep, noise
// bursts (which make encoders switch to short blocks) and silence.
Bytes make_wav(int sample_rate, int channels, double seconds, uint32_t seed = 1);

// True when the `lame` command is available.
bool have_lame();
// Runs lame with `args` on a WAV; returns the MP3 bytes (empty on failure).
Bytes lame_encode(const Bytes& wav, const std::string& args);

// Encodes in memory, decodes the result, and returns true when the audio
// came back identical and both runs exited 0. Fills the two streams.
bool round_trip(const Bytes& audio, Bytes* frames = nullptr, Bytes* literals = nullptr);

// Where the records of a frame stream are, walked item by item up to the
// end marker (or the first item cut short).
struct RecordPlace {
  int32_t leftover_bits;
  size_t body;     // offset of the record body in the frame stream
  bool opens_run;  // the record directly follows a start marker
};
std::vector<RecordPlace> record_places(const Bytes& frames);

// A codec state of a test's own, for tests that drive single routines: on
// the heap (it is 548 KiB), zeroed, then set up for the start of a run of
// `mode` (reset_codec_state).
class TestState {
 public:
  explicit TestState(Mode mode = Mode::Encode);
  CodecState& operator*() const { return *state_; }
  CodecState* operator->() const { return state_.get(); }

 private:
  std::unique_ptr<CodecState> state_;
};

// Empties the input window of `s` (as at encode start) and pushes `bytes`
// into it: the reader then stands at their first bit.
void load_input_window(CodecState& s, const Bytes& bytes);
// Clears the output bit buffer of `s` and puts the writer at bit position
// `bitpos`.
void reset_output_buffer(CodecState& s, int32_t bitpos);

// Counts of what the frame stream of an encoded file holds.
struct FrameStats {
  uint64_t records = 0;
  uint64_t raw = 0;
  uint64_t runs = 0;
};
FrameStats frame_stats(const Bytes& frames);

// Runs a shell command; returns its exit status (or -1).
int run_command(const std::string& cmd);
