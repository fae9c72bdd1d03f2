// SPDX-License-Identifier: BSD-3-Clause
// pack_fixtures.cpp - inputs and helpers shared by the l3pack tests.
#include "pack/pack_fixtures.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "format/frame_header.h"
#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"

// Makes repeatable inputs for packing, wraps them in archives, and runs the packer in memory,
// through a shell or in a forked child. Seeds are fixed or passed in, so equal arguments give
// equal pseudo-random bytes. round_trip_inputs gathers the inputs and leaves out those that need
// lame when small_mp3 returns nothing. stored_archive compresses and hashes its data, then hands
// both to stored_archive_of_frame. A folder from unprivileged_dir has to exist before
// run_sh_unprivileged, which checks its owner first. Forked children leave through _exit or exec,
// so they do not run the parent's exit-time cleanup.
Bytes small_mp3(const std::string& lame_args, double seconds) {
  if (!have_lame()) return {};
  return lame_encode(make_wav(44100, 2, seconds, 7), lame_args);
}

// Keeps the low 8 bits of each mt19937 output. The C++ standard fixes that sequence, so a seed
// gives the same bytes on every platform, and a shorter result is a prefix of a longer one.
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
  // 144 * 320000 / 44100 is 1044.9, cut to 1044 because the padding bit in the header below is
  // clear. Less 4 header and 32 side information bytes, 1008 remain for main data.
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
  // An ID3v2 size leaves out the tag's own 10-byte header but counts the picture frame's. Both
  // sizes are written 7 bits to a byte, highest first: 300000 art bytes give 300010, written as 0,
  // 18, 39, 106. Four such bytes hold sizes below 2^28.
  const size_t tag = art_bytes + 10;
  for (int s = 21; s >= 0; s -= 7) out.push_back(static_cast<uint8_t>((tag >> s) & 127));
  const char frame[] = "APIC";
  out.insert(out.end(), frame, frame + 4);
  for (int s = 21; s >= 0; s -= 7) out.push_back(static_cast<uint8_t>((art_bytes >> s) & 127));
  out.push_back(0);
  out.push_back(0);
  const Bytes art = random_bytes(art_bytes, 99);
  out.insert(out.end(), art.begin(), art.end());
  // The cut ignores frame borders, so the junk can land inside a frame and split it.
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

// Walks from header to header by frame length and moves on one byte at a time where no acceptable
// header stands, which skips tags and junk. The first frame found is dropped whatever it holds, so
// the input has to start with an Info frame or lose a real one.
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
  Bytes frame(ZSTD_compressBound(data.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 1));
  const XXH128_hash_t h = XXH3_128bits(data.data(), data.size());
  return stored_archive_of_frame(frame, data.size(), h.high64, h.low64);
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
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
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
// The captured standard error in `path`, without the line the sanitizer
// build writes once about the worker's context switches.
std::string stderr_text(const std::string& path) {
  std::string kept;
  std::istringstream lines_in(slurp(path));
  for (std::string line_; std::getline(lines_in, line_);)
    if (line_.find("ASan doesn't fully support") == std::string::npos) kept += line_ + "\n";
  return kept;
}

}  // namespace

// The line is pasted into a brace group, so it must not end in its own ; or &, and `dir` must hold
// no single quote. If cd fails, the group does not run. A shell that a signal ends gives code -1.
CliRun run_sh(const std::string& dir, const std::string& line) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string cmd = "cd '" + dir + "' && { " + line + " ; } >'" + out + "' 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), stderr_text(err)};
}

CliRun run_l3pack(const std::string& dir, const std::string& args, const std::string& in) {
  return run_sh(dir, "'" L3PACK_BINARY "' " + args + " <'" + in + "'");
}

namespace {

constexpr uid_t NOBODY = 65534;

// The user run_sh_unprivileged runs as.
uid_t unprivileged_uid() { return geteuid() == 0 ? NOBODY : geteuid(); }

// Takes on the unprivileged user in a child process: false when it cannot.
bool drop_privileges() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 && geteuid() == NOBODY;
}

struct UnprivilegedRoot {
  std::string path;
  UnprivilegedRoot() {
    // mkdtemp replaces the X's in place, so `tmpl` holds the real name afterwards. An empty `path`
    // marks a root that could not be set up.
    std::string tmpl = (std::filesystem::temp_directory_path() / "l3split-nobody-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    path = tmpl;
    if (geteuid() == 0 && chown(path.c_str(), NOBODY, NOBODY) != 0) path.clear();
  }
  ~UnprivilegedRoot() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Calling again with the same name empties that folder first. An empty result means failure, which
// run_sh_unprivileged reports through `why_not`.
std::string unprivileged_dir(const std::string& name) {
  static UnprivilegedRoot root;
  if (root.path.empty()) return "";
  const std::string d = root.path + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  std::filesystem::create_directories(d);
  if (geteuid() == 0 && chown(d.c_str(), NOBODY, NOBODY) != 0) return "";
  return d;
}

CliRun run_sh_unprivileged(const std::string& dir, const std::string& line, std::string* why_not) {
  why_not->clear();
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) != 0 || st.st_uid != unprivileged_uid()) {
    *why_not = "no folder of the unprivileged user";
    return {-1, "", ""};
  }
  // A first child finds out whether the user can be taken on and can run
  // l3pack in the folder.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!drop_privileges()) _exit(1);
    // access checks the real user id, not the effective one. setuid called by root changes both,
    // so the answer holds for the user just taken on.
    if (access(L3PACK_BINARY, X_OK) != 0) _exit(2);
    if (access(dir.c_str(), W_OK | X_OK) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    *why_not = "fork failed";
    return {-1, "", ""};
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      break;
    case 1:
      *why_not = "cannot drop root privileges to uid and gid 65534 (nobody) here";
      return {-1, "", ""};
    case 2:
      *why_not = std::string("the unprivileged user cannot run ") + L3PACK_BINARY;
      return {-1, "", ""};
    default:
      *why_not = "the unprivileged user cannot write to " + dir;
      return {-1, "", ""};
  }
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const std::string cmd = "cd '" + dir + "' && { " + line + " ; } >'" + out + "' 2>'" + err + "'";
  pid = fork();
  if (pid == 0) {
    // Privileges are dropped between fork and exec, which std::system leaves no room for.
    if (!drop_privileges()) _exit(126);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, "", ""};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), stderr_text(err)};
}

Bytes hand_zstd_frame(unsigned window_log, const Bytes& raw, uint64_t zeros) {
  // Magic; frame header descriptor 0 (no content size, not a single
  // segment, no checksum, no dictionary); window descriptor: exponent
  // window_log - 10, mantissa 0.
  Bytes f = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<uint8_t>((window_log - 10) << 3)};
  // A window_log of 10 limits blocks to 1024 bytes; from 17 up the 128 KiB limit applies.
  const uint64_t block_max = std::min<uint64_t>(uint64_t{1} << window_log, 128u << 10);
  auto block = [&](uint32_t type, uint64_t size, bool last) {
    // Three bytes, lowest first: bit 0 marks the last block, bits 1 and 2 the type, the rest the
    // size. A last RLE block of 131072 bytes gives 0x100003, written 03 00 10.
    const uint32_t h = (last ? 1u : 0u) | type << 1 | static_cast<uint32_t>(size) << 3;
    f.insert(f.end(), {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)});
  };
  // A frame needs a last block even with no content, so an empty raw one closes it.
  if (raw.empty() && zeros == 0) block(0, 0, true);
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(block_max, raw.size() - at);
    block(0, n, zeros == 0 && at + n == raw.size());
    f.insert(f.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    at += n;
  }
  for (uint64_t left = zeros; left > 0;) {
    const uint64_t n = std::min(block_max, left);
    left -= n;
    // The size of an RLE block is what it expands to; only one byte follows. With a 128 KiB limit,
    // 300000 zeros make blocks of 131072, 131072 and 37856, 12 bytes in all.
    block(1, n, left == 0);
    f.push_back(0);
  }
  return f;
}

// Writes header, stored chunks, section end and trailer in that order. `original` and the hashes
// are not compared with `frame`, so a caller can build an archive whose totals contradict its
// content. An empty frame gives no stored chunk.
Bytes stored_archive_of_frame(const Bytes& frame, uint64_t original, uint64_t hash_high, uint64_t hash_low) {
  using namespace l3pack;
  Bytes a(HEADER_BYTES);
  encode_header(current_header(l3model::MODEL_VERSION), a.data());
  auto chunk = [&a](uint8_t type, const uint8_t* p, size_t n) {
    uint8_t head[CHUNK_HEAD_BYTES];
    encode_chunk_head(ChunkHead{type, static_cast<uint32_t>(n)}, head);
    a.insert(a.end(), head, head + sizeof head);
    a.insert(a.end(), p, p + n);
  };
  for (size_t at = 0; at < frame.size(); at += CHUNK_MAX)
    chunk(CHUNK_STORED, frame.data() + at, std::min<size_t>(CHUNK_MAX, frame.size() - at));
  uint8_t end[SECTION_END_PAYLOAD];
  put_le64(end, original);
  chunk(CHUNK_STORED_END, end, sizeof end);
  uint8_t trailer[END_PAYLOAD];
  encode_trailer(Trailer{original, 0, 0, 0, hash_high, hash_low}, trailer);
  chunk(CHUNK_END, trailer, sizeof trailer);
  return a;
}

// Exit codes carry the result, so `run` must keep clear of 250, used when the limit cannot be set,
// and 251, which becomes -2. Failing to fork or wait gives -3.
int in_bounded_child(const std::function<int()>& run, uint64_t headroom) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    // The first statm field is the mapped size in pages. With 4096-byte pages, 50000 pages and 512
    // MiB of headroom allow 741670912 bytes. RLIMIT_AS counts mappings, so a huge allocation fails
    // even if never touched.
    const rlim_t limit = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(250);
    try {
      _exit(run());
    } catch (const std::bad_alloc&) {
      _exit(251);
    }
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -3;
  if (WIFSIGNALED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 251 ? -2 : code;
}

Bytes pack_bytes(const Bytes& in, l3pack::PackMode mode, bool verify, l3pack::PackReport* report,
                 uint8_t model_version) {
  l3pack::MemorySource src(in.data(), in.size());
  Bytes out;
  l3pack::MemorySink sink(&out);
  l3pack::PackOptions o;
  o.mode = mode;
  o.verify = verify;
  o.model_version = model_version;
  const l3pack::PackError e = l3pack::pack_stream(src, sink, o, report);
  // EXPECT does not stop the test, so after an error the caller still gets whatever reached the
  // sink.
  EXPECT_EQ(e, l3pack::PackError::Ok) << l3pack::error_name(e);
  return out;
}

Bytes unpack_bytes(const Bytes& archive, l3pack::PackError expect, l3pack::UnpackReport* report) {
  l3pack::MemorySource src(archive.data(), archive.size());
  Bytes out;
  l3pack::MemorySink sink(&out);
  const l3pack::PackError e = l3pack::unpack_stream(src, sink, report);
  EXPECT_EQ(e, expect) << l3pack::error_name(e);
  return out;
}

// Empty fields between separators are kept, but a separator at the end adds none: "a,,b," gives
// "a", "", "b". An empty string gives no fields.
std::vector<std::string> split_fields(const std::string& s, char sep) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string f; std::getline(in, f, sep);) v.push_back(f);
  return v;
}

pid_t spawn_l3pack(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                   int ignored) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Ignored signals and the signal mask survive exec, so both are set here rather than inherited
  // from the test runner. The default `ignored` of 0 matches no signal.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, sig == ignored ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (chdir(dir.c_str()) != 0) _exit(127);
  // Opened after chdir, so a relative `input` is looked up in `dir`.
  const int in = open(input.c_str(), O_RDONLY);
  dup2(in, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv{const_cast<char*>(L3PACK_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(L3PACK_BINARY, argv.data());
  _exit(127);
}
