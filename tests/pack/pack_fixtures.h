// SPDX-License-Identifier: BSD-3-Clause
// pack_fixtures.h - inputs shared by the l3pack tests: LAME files, an MP3
// with an ID3 tag and junk, non-MP3 data, and archives made from them; the
// l3pack program run from a shell, also as an unprivileged user; work done
// in a child process under a cap on its address space.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/engine/decompressor.h"
#include "pack/engine/pack_policy.h"
#include "support/test_support.h"

struct NamedInput {
  std::string name;
  Bytes bytes;
};

// A small lame MP3 (empty when lame is missing).
Bytes small_mp3(const std::string& lame_args = "--quiet -b 128", double seconds = 2.0);
// ID3v2 tag with `art_bytes` of pseudo-random "picture", the MP3 cut in two
// with junk between, then an ID3v1 tag.
Bytes mp3_with_tag_and_junk(const Bytes& mp3, size_t art_bytes);
Bytes random_bytes(size_t n, uint32_t seed);
// `count` MPEG-1 Layer III frames of 1044 bytes (320 kbit/s, 44.1 kHz,
// stereo) whose side information claims no main data: each frame's 1008
// bytes of pseudo-random main data travel as leftover bits, which the frame
// coder codes at about their size, quickly. A long run costs little time.
Bytes empty_granule_frames(size_t count, uint32_t seed);
// The whole frames of an MP3 in order, lame's Info frame (the first) left
// out (a frame cut short by the end of the bytes too).
std::vector<Bytes> mp3_frames(const Bytes& mp3);
// A valid archive of `data` in one stored section, made with a fast zstd
// level (l3pack's own level 19 takes seconds on megabytes of noise).
Bytes stored_archive(const Bytes& data);
// Every input kind the round-trip tests cover.
std::vector<NamedInput> round_trip_inputs();

// The names in `dir`, sorted (hidden ones included).
std::vector<std::string> dir_listing(const std::string& dir);

// One run of a command line: its exit code, standard output and error.
struct CliRun {
  int code;
  std::string out, err;
};
// Runs a /bin/sh command line in `dir` with stderr captured; stdout is
// captured too unless the line sends it elsewhere itself (the later
// redirection wins). The files .stdout and .stderr in `dir` hold them.
CliRun run_sh(const std::string& dir, const std::string& line);
// Runs l3pack in `dir` with `args`; stdin from `in` (or /dev/null).
CliRun run_l3pack(const std::string& dir, const std::string& args, const std::string& in = "/dev/null");

// Runs a /bin/sh command line in `dir` as run_sh does, but as a user
// without privileges: nobody (uid and gid 65534) when the tests run as
// root, else the user they run as. Sets `why_not` and runs nothing when
// that user cannot be taken on or cannot run l3pack in `dir`.
CliRun run_sh_unprivileged(const std::string& dir, const std::string& line, std::string* why_not);
// A fresh folder, outside the scratch folder (which only root may enter),
// that the user of run_sh_unprivileged owns; removed at process exit.
std::string unprivileged_dir(const std::string& name);

// Starts l3pack in `dir` (no shell) with standard input from `input` and
// its outputs on /dev/null, the signals at their defaults (a shell would
// leave SIGINT ignored in a background job, which l3pack respects), or
// with `ignored` ignored, as nohup or a shell's trap '' leave it. The
// caller waits for the child.
pid_t spawn_l3pack(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                   int ignored = 0);

// The result of `run` in a child process allowed `headroom` bytes of
// address space beyond what it starts with: -1 for a crash, -2 for an
// allocation past the bound, else what `run` returned (0 to 249).
int in_bounded_child(const std::function<int()>& run, uint64_t headroom = 512u << 20);

// A zstd frame written by hand, as no compressor would write it for its
// content: no content size, a window of 2^window_log bytes declared
// (10 to 31), then `raw` in raw blocks and `zeros` zero bytes in RLE blocks
// (four bytes per 128 KiB), each block at most the window and 128 KiB.
Bytes hand_zstd_frame(unsigned window_log, const Bytes& raw, uint64_t zeros = 0);
// A format version 1 archive of one stored section holding `frame` (cut
// into chunks), whose section end and trailer give `original` bytes with
// the XXH3-128 `hash_high`, `hash_low`.
Bytes stored_archive_of_frame(const Bytes& frame, uint64_t original, uint64_t hash_high, uint64_t hash_low);

// pack_stream into memory, with the frames coded by `model_version`; fails
// the test on an error.
Bytes pack_bytes(const Bytes& in, l3pack::PackMode mode, bool verify = true,
                 l3pack::PackReport* report = nullptr, uint8_t model_version = l3model::MODEL_VERSION);
// unpack_stream of an archive in memory; fails the test unless it returns
// `expect`.
Bytes unpack_bytes(const Bytes& archive, l3pack::PackError expect = l3pack::PackError::Ok,
                   l3pack::UnpackReport* report = nullptr);

// The fields of `s` between `sep`s (lines for '\n', --robot fields for '\t').
std::vector<std::string> split_fields(const std::string& s, char sep);
