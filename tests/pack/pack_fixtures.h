// SPDX-License-Identifier: BSD-3-Clause
// pack_fixtures.h - inputs shared by the l3pack tests: LAME files, an MP3
// with an ID3 tag and junk, non-MP3 data, and archives made from them; the
// l3pack program run from a shell.
#pragma once

#include <string>
#include <vector>

#include "pack/pack_policy.h"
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

// pack_stream into memory; fails the test on an error.
Bytes pack_bytes(const Bytes& in, l3pack::PackMode mode, bool verify = true,
                 l3pack::PackReport* report = nullptr);
