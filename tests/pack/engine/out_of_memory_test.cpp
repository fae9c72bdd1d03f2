// SPDX-License-Identifier: BSD-3-Clause
// out_of_memory_test.cpp - l3pack and its library under an address-space
// cap: whichever allocation fails first, on whichever thread (the part
// slicer, the parts' coders and their verifiers, the decompressor's part
// reader and its workers, a thread that cannot be started), the run ends as
// "out of memory" (exit 2, L3PACK_ERROR_OUT_OF_MEMORY) with nothing left
// behind, never as a crash, a claim of damage or a half-written output.
//
// Each case runs the program in a child under caps that grow by a quarter
// from just above what the program needs to start, up to the first run that
// succeeds, so that the allocation that fails walks through the run. Sites
// that a cap reaches only by chance (the verifier's thread, the decoder's
// callbacks) have cases of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "l3pack.h"
#include "pack/archive/archive_format.h"
#include "pack/engine/decompressor.h"
#include "pack/l3pack_api_runs.h"
#include "pack/engine/lockstep_verifier.h"
#include "pack/pack_fixtures.h"

namespace fs = std::filesystem;

namespace {

#ifdef L3_SANITIZE
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
const char SANITIZER_SKIP[] =
    "the sanitizer runtime reserves terabytes of address space and ends the process on a failed allocation "
    "instead of throwing, so a run under an address-space cap shows nothing here (the release build runs this)";

constexpr uint64_t MIB = 1u << 20;
// Caps stop growing here: a run that needs more has a fault of its own.
constexpr uint64_t CAP_CEILING = 2048 * MIB;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct CappedRun {
  int code = -1;    // exit status, or -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

// Runs the program with `args` in `dir` with at most `cap` bytes of address
// space (setrlimit RLIMIT_AS in the child before exec); standard input is
// /dev/null or, given `piped`, a pipe that a process of its own fills with
// that file of `dir`; stdout and stderr captured.
CappedRun run_capped(const std::string& dir, const std::vector<std::string>& args, uint64_t cap,
                     const std::string& piped = "") {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int i = open("/dev/null", O_RDONLY);
    if (!piped.empty()) {
      int p[2];
      if (pipe(p) != 0) _exit(120);
      if (fork() == 0) {
        close(p[0]);
        const std::string bytes = slurp(piped);
        for (size_t at = 0; at < bytes.size();) {
          const ssize_t k = write(p[1], bytes.data() + at, bytes.size() - at);
          if (k <= 0) _exit(1);
          at += static_cast<size_t>(k);
        }
        _exit(0);
      }
      close(p[1]);
      i = p[0];
    }
    const rlimit r{cap, cap};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(120);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(L3PACK_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(L3PACK_BINARY, argv.data());
    _exit(122);
  }
  CappedRun r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "fork or wait failed";
    return r;
  }
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// The smallest cap, to 64 KiB, under which `l3pack --version` runs: what the
// program needs before it allocates anything of its own.
uint64_t start_cap(const std::string& dir) {
  uint64_t lo = 64u << 10, hi = 256 * MIB;  // lo fails, hi runs
  if (run_capped(dir, {"--version"}, hi).code != 0) {
    ADD_FAILURE() << "l3pack --version does not run under a cap of 256 MiB";
    return hi;
  }
  while (hi - lo > (64u << 10)) {
    const uint64_t mid = (lo + hi) / 2;
    (run_capped(dir, {"--version"}, mid).code == 0 ? hi : lo) = mid;
  }
  return hi;
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> v;
  for (const std::string& n : dir_listing(dir))
    if (n != ".stdout" && n != ".stderr") v.push_back(n);
  return v;
}

std::string describe(const CappedRun& r, uint64_t cap) {
  std::string s = "cap " + std::to_string(cap >> 10) + " KiB: ";
  s += r.signal ? "killed by signal " + std::to_string(r.signal) : "exit " + std::to_string(r.code);
  return s + ", stderr: " + r.err;
}

// Pages of address space the calling process has mapped.
uint64_t mapped_bytes() {
  std::ifstream f("/proc/self/statm");
  uint64_t pages = 0;
  f >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// What `run` returned in a child process that may map `headroom` bytes
// more than it had after `prepare` (run first, uncapped); -1 for a crash.
int in_capped_child(const std::function<int()>& run, uint64_t headroom, const std::function<void()>& prepare = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (prepare) prepare();
    const rlim_t limit = mapped_bytes() + headroom;
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(120);
    _exit(run());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SANITIZED) GTEST_SKIP() << SANITIZER_SKIP;
    dir = scratch_dir() + "/oom_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  std::string dir;
};

// One way of running the program on a file of the folder.
struct CappedCase {
  const char* what;
  std::vector<std::string> args;
  std::string input;     // the file the run reads (kept on failure, --rm or not)
  bool piped = false;    // the input comes as standard input, through a pipe
  std::string output;    // the file a successful run makes ("" for none)
};

}  // namespace

// 2.5 MiB of noise cut into sections of 1 MiB (three parts): the slicer's
// first part then fails under caps some 2 MiB wide, which several caps of
// the sweep hit (with 256 KiB sections the fault is there too, in a window
// under 1 MiB wide, which the sweep's steps may pass over). Without the guards the program aborted (exit 134) and
// left its temporary file when the slicer's first part or the part
// coders' threads could not be had (compressing on 8 threads), when the
// part reader's thread could not hold a part or a thread could not be
// started (decompressing on 4), and when the archive writer's own buffers
// ran out (compressing on one thread); it called the archive damaged
// ("literal data damaged", exit 3) when zstd could not allocate its window,
// and it "stored instead" (exit 0) when the verifier's decoder had no memory.
TEST_F(OutOfMemory, EveryFailedAllocationEndsAsOutOfMemoryWithNothingLeftBehind) {
  const Bytes noise = random_bytes(2560u << 10, 29);
  write_file(dir + "/noise.bin", noise);
  // The archive of parts the decoding cases read (stored parts: noise).
  const CliRun made = run_l3pack(dir, "-T 8 --no-verify --section-size=1M -c noise.bin >noise.l3p");
  ASSERT_EQ(made.code, 0) << made.err;
  const Bytes archive = read_file(dir + "/noise.l3p");
  ASSERT_EQ(archive.at(4), 2) << "format version 2: an archive of parts";
  const uint64_t start = start_cap(dir);

  const CappedCase cases[] = {
      {"compress, 8 threads, no verification",
       {"-T", "8", "--no-verify", "--section-size=1M", "--rm", "-o", "out.l3p", "noise.bin"},
       "noise.bin",
       false,
       "out.l3p"},
      {"compress, 4 threads, verified", {"-T", "4", "--section-size=1M", "--rm", "-o", "out.l3p", "noise.bin"},
       "noise.bin", false, "out.l3p"},
      {"compress, one thread, verified", {"--rm", "-o", "out.l3p", "noise.bin"}, "noise.bin", false, "out.l3p"},
      {"decompress, 4 threads", {"-d", "-T", "4", "--rm", "-o", "out.bin", "noise.l3p"}, "noise.l3p", false, "out.bin"},
      {"test, 4 threads", {"-t", "-T", "4", "noise.l3p"}, "noise.l3p", false, ""},
      {"list a pipe", {"-l", "--robot"}, "noise.l3p", true, ""},
  };
  for (const CappedCase& m : cases) {
    SCOPED_TRACE(m.what);
    const Bytes& input = m.input == "noise.bin" ? noise : archive;
    const std::string name = m.piped ? "(stdin)" : m.input;
    int out_of_memory = 0;
    bool succeeded = false, failed = false;
    for (uint64_t extra = MIB; !succeeded && !failed && start + extra <= CAP_CEILING; extra += extra / 4) {
      const uint64_t cap = start + extra;
      const CappedRun r = run_capped(dir, m.args, cap, m.piped ? m.input : "");
      // Whatever the outcome, the input is there, whole.
      const bool input_whole = fs::exists(dir + "/" + m.input) && read_file(dir + "/" + m.input) == input;
      if (r.code == 0) {
        succeeded = true;
        EXPECT_EQ(r.err, "") << describe(r, cap);
        if (m.output == "out.bin") {
          EXPECT_EQ(read_file(dir + "/out.bin"), noise);
        } else if (m.output == "out.l3p") {
          const CliRun back = run_l3pack(dir, "-dc out.l3p >back.bin");
          EXPECT_EQ(back.code, 0) << back.err;
          EXPECT_EQ(read_file(dir + "/back.bin"), noise);
          fs::remove(dir + "/back.bin");
        } else if (m.piped) {
          std::string size_field = "\t";  // the original size, exact
          size_field += std::to_string(noise.size());
          size_field += '\t';
          EXPECT_NE(r.out.find(size_field), std::string::npos) << r.out;
        }
        if (!m.output.empty()) fs::remove(dir + "/" + m.output);
        if (!input_whole) write_file(dir + "/" + m.input, input);  // --rm did its job
        continue;
      }
      // Else out of memory, said so, and neither the output nor its
      // temporary file left (the first run that is not ends the case).
      const std::vector<std::string> left = listing(dir);
      const bool clean = r.code == 2 && r.err == "l3pack: " + name + ": out of memory\n" && input_whole &&
                         left == std::vector<std::string>{"noise.bin", "noise.l3p"};
      if (!clean) {
        ADD_FAILURE() << describe(r, cap) << (input_whole ? "" : "(input lost) ")
                      << "files: " << ::testing::PrintToString(left);
        for (const std::string& f : left)
          if (f != "noise.bin" && f != "noise.l3p") fs::remove(dir + "/" + f);
        if (!input_whole) write_file(dir + "/" + m.input, input);
        failed = true;
        continue;
      }
      ++out_of_memory;
    }
    if (failed) continue;
    EXPECT_TRUE(succeeded) << "no run succeeded under caps up to " << (CAP_CEILING >> 20) << " MiB";
    EXPECT_GE(out_of_memory, 3) << "the caps tried were too large to show anything";
  }
}

// Files on several threads, one job each: a thread of the run that cannot
// be started leaves its files to the others (without the fallback the run
// aborted, its temporary files left behind), and each file either has its
// archive (its input removed by --rm) or failed as out of memory with its
// input kept.
TEST_F(OutOfMemory, FilesOnSeveralThreadsEachEndDoneOrOutOfMemory) {
  const std::vector<std::string> names = {"f1", "f2", "f3", "f4"};
  std::vector<Bytes> data;
  for (size_t k = 0; k < names.size(); ++k) data.push_back(random_bytes(256u << 10, 40 + static_cast<uint32_t>(k)));
  const uint64_t start = start_cap(dir);
  int out_of_memory = 0;
  bool all_done = false;
  for (uint64_t extra = MIB; !all_done && start + extra <= CAP_CEILING; extra += extra / 4) {
    for (size_t k = 0; k < names.size(); ++k) write_file(dir + "/" + names[k], data[k]);
    const uint64_t cap = start + extra;
    const CappedRun r =
        run_capped(dir, {"-T", "4", "--no-verify", "--mode=stored", "--rm", "f1", "f2", "f3", "f4"}, cap);
    ASSERT_TRUE(r.code == 0 || r.code == 2) << describe(r, cap);
    size_t failed = 0;
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string& n = names[k];
      const bool said = r.err.find("l3pack: " + n + ": out of memory\n") != std::string::npos;
      failed += said;
      if (said) {
        EXPECT_EQ(read_file(dir + "/" + n), data[k]) << describe(r, cap);
        EXPECT_FALSE(fs::exists(dir + "/" + n + ".l3p")) << describe(r, cap);
      } else {
        EXPECT_FALSE(fs::exists(dir + "/" + n)) << describe(r, cap);
        const CliRun back = run_l3pack(dir, "-dc " + n + ".l3p >back");
        EXPECT_EQ(back.code, 0) << back.err;
        EXPECT_EQ(read_file(dir + "/back"), data[k]) << describe(r, cap);
      }
      fs::remove(dir + "/" + n + ".l3p");
    }
    fs::remove(dir + "/back");
    // Nothing but those lines, and no temporary file.
    EXPECT_EQ(r.err.size(), failed * std::string("l3pack: f1: out of memory\n").size()) << describe(r, cap);
    EXPECT_EQ(r.code, failed ? 2 : 0) << describe(r, cap);
    for (const std::string& f : listing(dir))
      EXPECT_TRUE(std::find(names.begin(), names.end(), f) != names.end()) << "left behind: " << f;
    out_of_memory += failed > 0;
    all_done = failed == 0;
  }
  EXPECT_TRUE(all_done) << "no run succeeded";
  EXPECT_GE(out_of_memory, 3) << "the caps tried were too large to show anything";
}

// The library's streaming calls run the same directions on the stream
// worker's thread: under a cap each ends in L3PACK_DONE with the right
// bytes or in L3PACK_ERROR_OUT_OF_MEMORY, whatever it was doing. (Without the guards a
// thread of the parts' decoder or coder that could not be started, or a
// part the reader could not hold, ended the caller's process.)
TEST_F(OutOfMemory, TheLibraryReturnsOutOfMemoryFromEveryThread) {
  // More than one part at the library's part size (3 MiB).
  const Bytes noise = random_bytes(3584u << 10, 31);
  l3pack_cctx* c = l3pack_cctx_create();
  ASSERT_EQ(l3pack_cctx_set_threads(c, 8), L3PACK_OK);
  ASSERT_EQ(l3pack_cctx_set_verify(c, 0), L3PACK_OK);
  const StreamOutcome packed = compress_in_pieces(c, noise, 1u << 20, 1u << 20);
  l3pack_cctx_free(c);
  ASSERT_EQ(packed.result, L3PACK_DONE);
  ASSERT_EQ(packed.out.at(4), 2) << "format version 2: an archive of parts";

  // 0: done and right; 1: out of memory; 2: another result; 3: done, wrong bytes.
  auto code_of = [](int result, bool right) {
    if (result == L3PACK_DONE) return right ? 0 : 3;
    return result == L3PACK_ERROR_OUT_OF_MEMORY ? 1 : 2;
  };
  struct Case {
    const char* what;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"compress stream, 8 threads, no verification",
       [&] {
         l3pack_cctx* cc = l3pack_cctx_create();
         if (!cc) return 1;
         l3pack_cctx_set_threads(cc, 8);
         l3pack_cctx_set_verify(cc, 0);
         const StreamOutcome o = compress_in_pieces(cc, noise, 1u << 20, 1u << 20);
         l3pack_cctx_free(cc);
         return code_of(o.result, o.result == L3PACK_DONE && o.out == packed.out);
       }},
      {"decompress stream, 4 threads",
       [&] {
         l3pack_dctx* d = l3pack_dctx_create();
         if (!d) return 1;
         l3pack_dctx_set_threads(d, 4);
         const StreamOutcome o = decompress_in_pieces(d, packed.out, 1u << 20, 1u << 20);
         l3pack_dctx_free(d);
         return code_of(o.result, o.out == noise);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int out_of_memory = 0;
    bool done = false;
    for (uint64_t headroom = 128u << 10; !done && headroom <= CAP_CEILING; headroom += headroom / 4) {
      const int r = in_capped_child(k.run, headroom);
      if (r == 1) {
        ++out_of_memory;
        continue;
      }
      EXPECT_EQ(r, 0) << "headroom " << (headroom >> 10) << " KiB: "
                      << (r < 0 ? "crashed" : r == 2 ? "another result" : "wrong bytes");
      done = true;
    }
    EXPECT_TRUE(done) << "no run succeeded";
    EXPECT_GE(out_of_memory, 3) << "the caps tried were too large to show anything";
  }
}

// The l3split decoder calls back for coded frames, literals and output;
// a failed allocation in a callback (a chunk that cannot be held, output
// that cannot be kept) comes back from it as OutOfMemory instead of
// unwinding through the decoder. A source and a sink that throw
// std::bad_alloc stand for them here.
TEST(OutOfMemoryInCallbacks, TheDecoderReturnsOutOfMemoryInsteadOfThrowing) {
  Bytes mp3 = small_mp3();
  if (mp3.empty()) mp3 = read_file(conformance_streams().at(0));
  const Bytes archive = pack_bytes(mp3_with_tag_and_junk(mp3, 20000), l3pack::PackMode::Model);
  // The first chunk's end: chunks after it are read from the callbacks.
  const size_t first_end = l3pack::HEADER_BYTES + l3pack::CHUNK_HEAD_BYTES + l3pack::get_le32(&archive[9]);
  struct ThrowingSource : l3pack::ByteSource {
    const Bytes& a;
    size_t from, pos = 0;
    ThrowingSource(const Bytes& a, size_t from) : a(a), from(from) {}
    long read(uint8_t* buf, size_t n) override {
      if (pos >= from) throw std::bad_alloc();
      const size_t k = std::min(n, from - pos);
      std::copy_n(a.data() + pos, k, buf);
      pos += k;
      return static_cast<long>(k);
    }
  };
  struct ThrowingSink : l3pack::ByteSink {
    bool write(const uint8_t*, size_t) override { throw std::bad_alloc(); }
  };
  for (bool in_source : {true, false}) {
    SCOPED_TRACE(in_source ? "reading a chunk" : "writing output");
    ThrowingSource src(archive, in_source ? first_end : archive.size());
    Bytes out;
    l3pack::MemorySink good(&out);
    ThrowingSink bad;
    l3pack::PackError e = l3pack::PackError::Ok;
    try {
      e = l3pack::unpack_stream(src, in_source ? static_cast<l3pack::ByteSink&>(good) : bad);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "std::bad_alloc came through the decoder";
      continue;
    }
    EXPECT_EQ(e, l3pack::PackError::OutOfMemory) << l3pack::error_name(e);
  }
}

// The lockstep verifier's thread: a chunk it cannot hold ends its decoding
// as OutOfMemory, which the compressor reports as such (not as a failed
// verification, and without ending the process).
TEST_F(OutOfMemory, TheVerifiersThreadSaysOutOfMemory) {
  // The heap of a process that ran other tests has free memory of all
  // sizes: the case runs in a process of its own.
  if (!std::getenv("L3_OOM_OWN_PROCESS")) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const CliRun r = run_sh(dir, std::string("L3_OOM_OWN_PROCESS=1 '") + self +
                                     "' --gtest_filter=OutOfMemory.TheVerifiersThreadSaysOutOfMemory");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return;
  }
  // A stored chunk of the largest length, written in small pieces after
  // the header: the verifier's buffer for it grows towards 1 MiB in fresh
  // mappings, which the cap refuses, while the pieces passed on to it come
  // from the heap's free memory.
  Bytes head = {l3pack::MAGIC[0], l3pack::MAGIC[1], l3pack::MAGIC[2], l3pack::MAGIC[3],
                l3pack::FORMAT_VERSION, 10, l3pack::COMPRESSOR_ZSTD, 0};
  head.resize(head.size() + l3pack::CHUNK_HEAD_BYTES);
  l3pack::encode_chunk_head(l3pack::ChunkHead{l3pack::CHUNK_STORED, l3pack::CHUNK_MAX}, &head[l3pack::HEADER_BYTES]);
  const Bytes piece = random_bytes(4096, 33);
  l3pack::DiscardSink out;
  std::optional<l3pack::LockstepVerifier> v;
  const int r = in_capped_child(
      [&] {
        try {
          bool taken = v->sink().write(head.data(), head.size());
          for (size_t at = 0; taken && at < l3pack::CHUNK_MAX; at += piece.size())
            taken = v->sink().write(piece.data(), piece.size());
        } catch (const std::bad_alloc&) {
          return 4;
        }
        const bool ok = v->confirm(l3pack::Digest{});
        return ok ? 3 : v->out_of_memory() ? 1 : 2;
      },
      256u << 10,
      [&] {
        // One heap, whose free memory is 2 MiB of holes of 4 KiB: enough for
        // the pieces, of no use to a buffer of 64 KiB or more, which is
        // mapped afresh.
        mallopt(M_MMAP_THRESHOLD, 64 << 10);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        mallopt(M_ARENA_MAX, 1);
        static std::vector<void*> blocks(1024);
        for (void*& b : blocks) b = malloc(4096);
        for (size_t i = 0; i < blocks.size(); i += 2) free(blocks[i]);
        v.emplace(out, nullptr, 0);  // (its thread and stack before the cap)
      });
  EXPECT_EQ(r, 1) << (r < 0 ? "crashed" : r == 2 ? "another error" : "accepted");
}
