// SPDX-License-Identifier: BSD-3-Clause
// The program as a whole: arguments, mode letters, exit codes, and the files
// it leaves behind. Every run also checks that nothing is printed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "devkit/memory_runs.h"
#include "support/frame_generator.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with `args`; returns its exit code. Anything it prints
// is a failure.
int l3split(const std::vector<std::string>& args) {
  static int counter = 0;
  const std::string base = scratch_dir() + "/cli_output" + std::to_string(counter++);
  std::string cmd = std::string("'") + L3_BINARY + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + base + ".out' 2>'" + base + ".err' </dev/null";
  const int code = run_command(cmd);
  const Bytes out = read_file(base + ".out"), err = read_file(base + ".err");
  std::string err_text(err.begin(), err.end());
#ifdef L3_SANITIZE
  // The sanitizer runtime announces once that it watches the worker's
  // context switches; that line is not the program's.
  const size_t at = err_text.find("ASan doesn't fully support makecontext/swapcontext");
  if (at != std::string::npos) {
    const size_t newline_before = err_text.rfind('\n', at);
    const size_t newline_after = err_text.find('\n', at);
    const size_t begin = newline_before == std::string::npos ? 0 : newline_before + 1;
    const size_t end = newline_after == std::string::npos ? err_text.size() : newline_after + 1;
    err_text.erase(begin, end - begin);
  }
#endif
  EXPECT_EQ(std::string(out.begin(), out.end()), "") << "stdout of: " << cmd;
  EXPECT_EQ(err_text, "") << "stderr of: " << cmd;
  return code;
}

// A fresh, empty folder for one test.
std::string folder(const std::string& name) {
  const std::string dir = scratch_dir() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Audio with literal bytes around a run of generated frames.
Bytes sample_audio(uint32_t seed, int frames = 12) {
  GeneratorOptions o;
  o.frames = frames;
  o.version = 0;
  Bytes audio = generate_stream(seed, o).bytes;
  std::mt19937 rng(seed);
  Bytes junk(37);
  for (auto& b : junk) b = static_cast<uint8_t>(rng());
  audio.insert(audio.begin(), junk.begin(), junk.end());
  audio.insert(audio.end(), junk.begin(), junk.begin() + 11);
  return audio;
}

struct Pair {
  Bytes frames, literals;
};

Pair encode(const Bytes& audio) {
  Pair p;
  EXPECT_EQ(encode_memory(audio, p.frames, p.literals), L3_DONE);
  return p;
}

}  // namespace

TEST(CommandLine, FewerThanFourArgumentsExitWith1AndOpenNothing) {
  const std::string dir = folder("few_arguments");
  const std::string in = dir + "/in.mp3", a = dir + "/a", b = dir + "/b";
  write_file(in, sample_audio(1));
  const std::vector<std::vector<std::string>> cases = {
      {}, {"e"}, {"e", in}, {"e", in, a}, {"d", a, b}, {"", "", ""},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(l3split(args), 1) << args.size() << " arguments";
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
  }
}

// The files are opened in argument order; the first that fails gives the
// exit code, and an output opened before it has been created empty.
TEST(CommandLine, AFileThatCannotBeOpenedGivesItsPosition) {
  const std::string dir = folder("unopenable");
  const std::string audio = dir + "/audio.mp3", frames = dir + "/frames", literals = dir + "/literals";
  const Pair p = encode(sample_audio(2));
  write_file(audio, sample_audio(2));
  write_file(frames, p.frames);
  write_file(literals, p.literals);
  const std::string missing = dir + "/missing", no_dir = dir + "/no/such/folder/file";
  const std::string out1 = dir + "/out1", out2 = dir + "/out2";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> created_empty, not_created;
  };
  const Case cases[] = {
      {{"e", missing, out1, out2}, 2, {}, {out1, out2}},
      {{"d", missing, literals, out1}, 2, {}, {out1}},
      {{"e", audio, no_dir, out2}, 3, {}, {out2}},
      {{"e", audio, dir, out2}, 3, {}, {out2}},  // a folder cannot be written
      {{"d", frames, missing, out1}, 3, {}, {out1}},
      {{"e", audio, out1, no_dir}, 4, {out1}, {}},
      {{"d", frames, literals, no_dir}, 4, {}, {}},
  };
  for (const Case& c : cases) {
    fs::remove(out1);
    fs::remove(out2);
    // An output that existed before is truncated by the open.
    for (const std::string& f : c.created_empty) write_file(f, {1, 2, 3});
    EXPECT_EQ(l3split(c.args), c.code) << c.args[0] << " " << c.args[1] << " " << c.args[2] << " " << c.args[3];
    for (const std::string& f : c.created_empty) {
      EXPECT_TRUE(fs::exists(f)) << f;
      EXPECT_EQ(read_file(f).size(), 0u) << f;
    }
    for (const std::string& f : c.not_created) EXPECT_FALSE(fs::exists(f)) << f;
  }
  // Inputs are never changed.
  EXPECT_EQ(read_file(frames), p.frames);
  EXPECT_EQ(read_file(literals), p.literals);
}

// A lower-case 'd' as first character decodes; anything else, an upper-case
// D and an empty mode included, encodes. Run on a valid frame stream and
// literal stream: decoding restores the audio; encoding treats the frame
// stream as audio and overwrites the second file with its frame stream.
TEST(CommandLine, ModeComesFromTheFirstCharacter) {
  const std::string dir = folder("modes");
  const Bytes audio = sample_audio(3);
  const Pair p = encode(audio);
  const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
  for (const std::string mode : {"d", "decode", "dx", "D", "e", "x", "", "encode", "Decode"}) {
    write_file(a, p.frames);
    write_file(b, p.literals);
    fs::remove(c);
    ASSERT_EQ(l3split({mode, a, b, c}), 0) << "mode '" << mode << "'";
    const bool decodes = !mode.empty() && mode[0] == 'd';
    if (decodes) {
      EXPECT_EQ(read_file(c), audio) << "mode '" << mode << "'";
      EXPECT_EQ(read_file(b), p.literals) << "mode '" << mode << "'";
    } else {
      Bytes back;
      ASSERT_EQ(decode_memory(read_file(b), read_file(c), back), L3_DONE) << "mode '" << mode << "'";
      EXPECT_EQ(back, p.frames) << "mode '" << mode << "'";
    }
  }
}

TEST(CommandLine, EmptyInputGivesOnlyTheEndMarker) {
  const std::string dir = folder("empty");
  write_file(dir + "/empty", {});
  ASSERT_EQ(l3split({"e", dir + "/empty", dir + "/frames", dir + "/literals"}), 0);
  EXPECT_EQ(read_file(dir + "/frames"), (Bytes{0x01, 0x00, 0x82, 0x82}));
  EXPECT_TRUE(fs::exists(dir + "/literals"));
  EXPECT_EQ(read_file(dir + "/literals").size(), 0u);
  ASSERT_EQ(l3split({"d", dir + "/frames", dir + "/literals", dir + "/back"}), 0);
  EXPECT_EQ(read_file(dir + "/back").size(), 0u);
}

// Through the files and their 64 KiB blocks, the program writes what the
// in-memory run writes and gets the input back, also for inputs and frame
// streams of many blocks.
TEST(CommandLine, StreamsRoundTripThroughTheProgram) {
  const std::string dir = folder("round_trip");
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"generated", sample_audio(4)},
      {"generated, many blocks", sample_audio(5, 600)},
  };
  const auto streams = conformance_streams();
  if (!streams.empty()) inputs.push_back({streams.front(), read_file(streams.front())});
  for (const auto& [name, audio] : inputs) {
    ASSERT_FALSE(audio.empty()) << name;
    write_file(dir + "/in", audio);
    ASSERT_EQ(l3split({"e", dir + "/in", dir + "/frames", dir + "/literals"}), 0) << name;
    const Pair p = encode(audio);
    EXPECT_EQ(read_file(dir + "/frames"), p.frames) << name;
    EXPECT_EQ(read_file(dir + "/literals"), p.literals) << name;
    ASSERT_EQ(l3split({"d", dir + "/frames", dir + "/literals", dir + "/out"}), 0) << name;
    EXPECT_EQ(read_file(dir + "/out"), audio) << name;
  }
}

// A write that fails, or a read that fails (a folder opens for reading but
// cannot be read), ends the run with exit code 6.
TEST(CommandLine, ReadAndWriteErrorsExitWith6) {
  const std::string dir = folder("io_errors");
  const Bytes audio = sample_audio(6);
  const Pair p = encode(audio);
  ASSERT_GT(p.literals.size(), 0u);
  write_file(dir + "/audio", audio);
  write_file(dir + "/frames", p.frames);
  write_file(dir + "/literals", p.literals);
  std::vector<std::vector<std::string>> cases = {
      {"e", dir, dir + "/f", dir + "/l"},
      {"d", dir, dir + "/literals", dir + "/out"},
      {"d", dir + "/frames", dir, dir + "/out"},
  };
  if (fs::exists("/dev/full")) {
    cases.push_back({"e", dir + "/audio", "/dev/full", dir + "/l"});
    cases.push_back({"e", dir + "/audio", dir + "/f", "/dev/full"});
    cases.push_back({"d", dir + "/frames", dir + "/literals", "/dev/full"});
  }
  for (const auto& args : cases)
    EXPECT_EQ(l3split(args), 6) << args[0] << " " << args[1] << " " << args[2] << " " << args[3];
}

// Streams cut short stop the decoder with exit code 5; the whole pair
// decodes with 0.
TEST(CommandLine, TruncatedStreamsExitWith5) {
  const std::string dir = folder("truncated");
  const Bytes audio = sample_audio(7);
  const Pair p = encode(audio);
  const size_t nf = p.frames.size(), nl = p.literals.size();
  struct Case {
    size_t frames, literals;
    int code;
  };
  const Case cases[] = {
      {nf, nl, 0},
      {0, nl, 5},           // no frame stream at all
      {2, nl, 5},           // inside the first marker
      {nf / 2, nl, 5},      // inside a record
      {nf - 1, nl, 5},      // the end marker cut
      {nf, 0, 5},           // no literal stream
      {nf, nl / 2, 5},      // inside a run tail or the literal bytes
      {nf, nl - 1, 5},      // the last literal byte missing
  };
  for (const Case& c : cases) {
    write_file(dir + "/frames", Bytes(p.frames.begin(), p.frames.begin() + static_cast<long>(c.frames)));
    write_file(dir + "/literals", Bytes(p.literals.begin(), p.literals.begin() + static_cast<long>(c.literals)));
    EXPECT_EQ(l3split({"d", dir + "/frames", dir + "/literals", dir + "/out"}), c.code)
        << c.frames << " of " << nf << " frame-stream bytes, " << c.literals << " of " << nl << " literal bytes";
    if (c.code == 0) {
      EXPECT_EQ(read_file(dir + "/out"), audio);
    }
  }
}

// Outputs that already exist, larger than what the run writes, hold exactly
// the run's bytes afterwards and no more blocks than a fresh copy of those
// bytes: the blocks the program reserves ahead of its writes (4 MiB at a
// time, where the file system allows it) are released at the end, also
// when the run stops on damage.
TEST(CommandLine, RewrittenOutputsKeepNoBlocksPastTheirBytes) {
  const std::string dir = folder("rewritten");
  const Bytes audio = sample_audio(9, 900);  // a frame stream of some 5 MB
  const Pair p = encode(audio);
  write_file(dir + "/audio", audio);
  write_file(dir + "/frames", p.frames);
  write_file(dir + "/literals", p.literals);
  write_file(dir + "/half_frames", Bytes(p.frames.begin(), p.frames.begin() + static_cast<long>(p.frames.size() / 2)));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {{"e", dir + "/audio", dir + "/f", dir + "/l"}, 0, {"f", "l"}},
      {{"d", dir + "/frames", dir + "/literals", dir + "/a"}, 0, {"a"}},
      {{"d", dir + "/half_frames", dir + "/literals", dir + "/a"}, 5, {"a"}},
  };
  std::mt19937 rng(9);
  Bytes old(p.frames.size() + (9u << 20));
  for (auto& b : old) b = static_cast<uint8_t>(rng());
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " " + c.args[1];
    for (const std::string& o : c.outputs) write_file(dir + "/" + o, old);
    ASSERT_EQ(l3split(c.args), c.code) << what;
    for (const std::string& o : c.outputs) {
      const Bytes got = read_file(dir + "/" + o);
      if (c.code == 0) {
        EXPECT_EQ(got, o == "f" ? p.frames : o == "l" ? p.literals : audio) << what << ": " << o;
      }
      write_file(dir + "/copy", got);
      struct stat rewritten, fresh;
      ASSERT_EQ(stat((dir + "/" + o).c_str(), &rewritten), 0);
      ASSERT_EQ(stat((dir + "/copy").c_str(), &fresh), 0);
      EXPECT_EQ(rewritten.st_size, fresh.st_size) << what << ": " << o;
      EXPECT_LE(rewritten.st_blocks, fresh.st_blocks) << what << ": " << o;
    }
  }
}

// An output in a folder that cannot be written is a file that cannot be
// opened: exit code 3 or 4 by its position, and nothing is written. Root
// writes into read-only folders, so the case cannot be arranged for root.
TEST(CommandLine, OutputInAReadOnlyFolderCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder stays writable";
  const std::string dir = folder("read_only");
  const std::string locked = dir + "/locked";
  fs::create_directories(locked);
  write_file(dir + "/audio", sample_audio(8));
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(l3split({"e", dir + "/audio", locked + "/f", dir + "/l"}), 3);
  EXPECT_EQ(l3split({"e", dir + "/audio", dir + "/f", locked + "/l"}), 4);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(locked + "/f"));
}

// An output that is the same file as an input or as the other output, by
// any name, is refused before anything is written: exit code 3 or 4 by the
// output's position, every existing file as it was. Devices may be named
// twice.
TEST(CommandLine, AnOutputThatIsAnEarlierArgumentsFileIsRefused) {
  const std::string dir = folder("same_file");
  const Bytes audio = sample_audio(9);
  const Pair p = encode(audio);
  const std::string mp3 = dir + "/song.mp3", frames = dir + "/x.frames", lits = dir + "/x.lits";
  const std::string mp3_link = dir + "/hard.mp3", frames_link = dir + "/hard.frames";
  const std::string mp3_symlink = dir + "/sym.mp3", lits_symlink = dir + "/sym.lits";
  const std::string fresh = dir + "/new", other = dir + "/other";
  const std::string relative = "./" + fs::relative(mp3).string();
  auto restore = [&] {
    for (const std::string& f : {mp3_link, frames_link, mp3_symlink, lits_symlink, fresh, other, mp3, frames, lits})
      fs::remove(f);
    write_file(mp3, audio);
    write_file(frames, p.frames);
    write_file(lits, p.literals);
    fs::create_hard_link(mp3, mp3_link);
    fs::create_hard_link(frames, frames_link);
    fs::create_symlink(mp3, mp3_symlink);
    fs::create_symlink("x.lits", lits_symlink);
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {"encode over its input", {"e", mp3, mp3, other}, 3},
      {"literals over the input", {"e", mp3, other, mp3}, 4},
      {"decode over its frame stream", {"d", frames, lits, frames}, 4},
      {"decode over its literal stream", {"d", frames, lits, lits}, 4},
      {"hard link of the input", {"e", mp3, mp3_link, other}, 3},
      {"hard link of the frame stream", {"d", frames, lits, frames_link}, 4},
      {"symbolic link of the input", {"e", mp3_symlink, other, mp3}, 4},
      {"symbolic link of the literal stream", {"d", frames, lits_symlink, lits}, 4},
      {"another spelling", {"e", mp3, relative, other}, 3},
      {"another spelling, through the folder", {"e", mp3, dir + "/../same_file/song.mp3", other}, 3},
      {"both outputs one existing file", {"e", mp3, other, other}, 4},
      {"both outputs one new file", {"e", mp3, fresh, fresh}, 4},
  };
  for (const Case& c : cases) {
    restore();
    write_file(other, {7, 7, 7});
    EXPECT_EQ(l3split(c.args), c.code) << c.what;
    EXPECT_EQ(read_file(mp3), audio) << c.what;
    EXPECT_EQ(read_file(frames), p.frames) << c.what;
    EXPECT_EQ(read_file(lits), p.literals) << c.what;
    EXPECT_EQ(read_file(other), (Bytes{7, 7, 7})) << c.what;
    // A new file named twice has been created, and stays empty.
    if (fs::exists(fresh)) {
      EXPECT_EQ(fs::file_size(fresh), 0u) << c.what;
    }
  }
  // Reading one file twice is fine, and so is writing both outputs to a
  // device.
  restore();
  EXPECT_EQ(l3split({"e", mp3, "/dev/null", "/dev/null"}), 0);
  EXPECT_EQ(l3split({"d", frames, lits, "/dev/null"}), 0);
  // Both inputs one file: read twice, not refused; the frame stream is no
  // literal stream, so the decoder finds damage.
  EXPECT_EQ(l3split({"d", frames, frames_link, fresh}), 5);
  EXPECT_EQ(read_file(frames), p.frames);
}
