// file_jobs.cpp - one file of a command-line run: names, refusals, the
// temporary output that becomes the final name only on success.
#include "pack/file_jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pack/archive_format.h"
#include "pack/decompressor.h"

namespace l3pack {

namespace {

// Takes one input from its name to an exit code. run_job opens it, hands listing to list_job, and
// otherwise settles the output name and makes its refusals before anything is created. The data
// then streams from an FdSource to a sink, which for a named output is a TempOutput's descriptor.
// Only a successful stream reaches commit(), which renames the temporary file; other exits leave
// its removal to discard(). Messages go through the shared JobConsole, whose mutex also covers the
// list rows.
const char SUFFIX[] = ".l3p";
constexpr size_t SUFFIX_LEN = sizeof SUFFIX - 1;

// The strict comparison means a bare ".l3p" does not match, so cutting the suffix off a matching
// path never leaves an empty string.
bool ends_with_suffix(const std::string& s) {
  return s.size() > SUFFIX_LEN && s.compare(s.size() - SUFFIX_LEN, SUFFIX_LEN, SUFFIX) == 0;
}

std::string display_name(const std::string& path) { return path == "-" ? "(stdin)" : path; }

// Both sizes become doubles before the subtraction, so an archive larger than its input gives a
// negative figure instead of wrapping: 200 to 50 is 75, 100 to 110 is -10. An empty original would
// divide by zero, hence the early 0.
double percent_saved(uint64_t original, uint64_t archive) {
  if (original == 0) return 0.0;
  return 100.0 * (static_cast<double>(original) - static_cast<double>(archive)) / static_cast<double>(original);
}

std::string mib(uint64_t b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f MiB", static_cast<double>(b) / 1048576.0);
  return buf;
}

// An output file under a temporary name in the destination folder.
class TempOutput {
 public:
  // Covers every early return in run_job; after a successful commit() there is nothing left for it
  // to close or unlink.
  ~TempOutput() { discard(); }
  // Creates the temporary file; an error text or "".
  std::string create(const std::string& final_path, mode_t mode) {
    final_ = final_path;
    const size_t slash = final_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    // The temporary file sits beside the final one because rename() cannot cross filesystems.
    // "out/a.l3p" gives "out/.a.l3p.l3tmp-XXXXXX", and mkstemp overwrites the X's in place, so
    // temp_ then holds the real name.
    temp_ = dir + "." + base + ".l3tmp-XXXXXX";
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
      // Nothing was created under this name, so it is forgotten and discard() will not try to
      // unlink it.
      temp_.clear();
      return std::strerror(errno);
    }
    // mkstemp creates the file for its owner alone; this gives it the input's permission bits,
    // with set-user-ID, set-group-ID and sticky masked off.
    fchmod(fd_, mode & 0777);
    return "";
  }
  int fd() const { return fd_; }
  // Closes and renames to the final name; an error text or "".
  std::string commit() {
    // Closing comes before the rename because close() can still report a write error, and the
    // final name must not then be replaced. fd_ is reset even on failure, so that discard() does
    // not close a number another thread may have been given since.
    if (close(fd_) != 0) {
      fd_ = -1;
      return std::strerror(errno);
    }
    fd_ = -1;
    // On failure temp_ keeps its name, which lets discard() remove the file; on success it is
    // cleared because that name no longer exists.
    if (rename(temp_.c_str(), final_.c_str()) != 0) return std::strerror(errno);
    temp_.clear();
    return "";
  }
  void discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  std::string final_, temp_;
  int fd_ = -1;
};

// Errors that describe the archive's content count as damage; anything else, including a code
// added later, falls to the plain failure exit.
int code_for(PackError e) {
  switch (e) {
    case PackError::NotAnArchive:
    case PackError::UnsupportedVersion:
    case PackError::Truncated:
    case PackError::BadChunk:
    case PackError::Skew:
    case PackError::CorruptLiterals:
    case PackError::CorruptFrames:
    case PackError::DamagedStream:
    case PackError::SizeMismatch:
    case PackError::ChecksumMismatch:
    case PackError::TrailingData:
      return EXIT_PACK_DAMAGED;
    default:
      return EXIT_PACK_FAILED;
  }
}

std::string cause_text(PackError e, int32_t damage) {
  std::string s = error_name(e);
  if (e == PackError::DamagedStream) s += std::string(" (") + damage_name(damage) + ")";
  return s;
}

// Takes no lock itself: the caller must hold console.mutex so that rows from parallel jobs do not
// mix.
void print_list_row(const Trailer& t, uint64_t archive, const std::string& name) {
  std::printf("%14" PRIu64 " %14" PRIu64 " %7.2f%% %10" PRIu64 " %8" PRIu64 " %12" PRIu64 "  %s\n",
              t.original_size, archive, percent_saved(t.original_size, archive), t.frames,
              t.raw_frames, t.literal_bytes, name.c_str());
}

// -l on a regular file reads header and trailer only; on a pipe it decodes.
int list_job(int fd, const std::string& name, JobConsole& console) {
  struct stat st;
  // The figures come from the two ends of the file alone, so a listed archive has not had its body
  // checked. pread is given explicit offsets and leaves the file position where it was.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    uint8_t head[HEADER_BYTES], tail[CHUNK_END_BYTES];
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < HEADER_BYTES || pread(fd, head, HEADER_BYTES, 0) != static_cast<ssize_t>(HEADER_BYTES) ||
        std::memcmp(head, MAGIC, 4) != 0) {
      console.error(name, error_name(PackError::NotAnArchive));
      return EXIT_PACK_DAMAGED;
    }
    if (head[4] != FORMAT_VERSION) {
      console.error(name, error_name(PackError::UnsupportedVersion));
      return EXIT_PACK_DAMAGED;
    }
    // The size test comes first because the offset subtraction below it would wrap for a shorter
    // file. The last bytes must then be an end chunk with the expected payload length before they
    // are decoded as a trailer.
    if (size < HEADER_BYTES + CHUNK_END_BYTES ||
        pread(fd, tail, CHUNK_END_BYTES, static_cast<off_t>(size - CHUNK_END_BYTES)) !=
            static_cast<ssize_t>(CHUNK_END_BYTES) ||
        tail[0] != CHUNK_END || get_le32(tail + 1) != END_PAYLOAD) {
      console.error(name, error_name(PackError::Truncated));
      return EXIT_PACK_DAMAGED;
    }
    std::lock_guard<std::mutex> lock(console.mutex);
    print_list_row(decode_trailer(tail + CHUNK_HEAD_BYTES), size, name);
    return EXIT_PACK_OK;
  }
  // Without a known size to seek from, the whole archive is decoded into a discarding sink, and
  // the row is filled from the report.
  FdSource src(fd);
  DiscardSink discard;
  UnpackReport rep;
  const PackError e = unpack_stream(src, discard, &rep);
  if (e != PackError::Ok) {
    console.error(name, cause_text(e, rep.damage));
    return code_for(e);
  }
  std::lock_guard<std::mutex> lock(console.mutex);
  print_list_row(rep.trailer, rep.archive_size, name);
  return EXIT_PACK_OK;
}

}  // namespace

void JobConsole::error(const std::string& name, const std::string& cause) {
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "l3pack: %s: %s\n", name.c_str(), cause.c_str());
}

void JobConsole::note(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void print_list_header() {
  std::printf("%14s %14s %8s %10s %8s %12s  %s\n", "original", "archive", "saving", "frames", "raw",
              "literals", "name");
}

int run_job(const std::string& path, const JobOptions& o, JobConsole& console) {
  const std::string name = display_name(path);
  const bool from_stdin = path == "-";
  int in_fd = 0;
  struct stat in_st {};
  if (!from_stdin) {
    in_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) {
      console.error(name, std::strerror(errno));
      return EXIT_PACK_FAILED;
    }
  }
  // Closes the input on every return path, but leaves standard input open because this job did not
  // open it.
  struct FdCloser {
    int fd;
    bool own;
    ~FdCloser() {
      if (own) close(fd);
    }
  } closer{in_fd, !from_stdin};
  if (fstat(in_fd, &in_st) != 0) {
    console.error(name, std::strerror(errno));
    return EXIT_PACK_FAILED;
  }
  if (S_ISDIR(in_st.st_mode)) {
    console.error(name, "is a directory");
    return EXIT_PACK_FAILED;
  }
  if (o.op == Operation::List) return list_job(in_fd, name, console);

  // Where the output goes.
  const bool writes_file_output = o.op != Operation::Test;
  const bool to_stdout = writes_file_output && (o.to_stdout || (from_stdin && o.output.empty()));
  std::string out_path;
  if (writes_file_output && !to_stdout) {
    if (!o.output.empty()) {
      out_path = o.output;
    } else if (o.op == Operation::Compress) {
      if (ends_with_suffix(path)) {
        console.error(name, "already has the .l3p suffix, skipped");
        return EXIT_PACK_FAILED;
      }
      out_path = path + SUFFIX;
    } else {
      if (!ends_with_suffix(path)) {
        console.error(name, "unknown suffix (expected .l3p), skipped");
        return EXIT_PACK_FAILED;
      }
      out_path = path.substr(0, path.size() - SUFFIX_LEN);
    }
  }
  if (to_stdout && o.op == Operation::Compress && !o.force && isatty(1)) {
    console.error(name, "compressed data not written to a terminal (use -f to force)");
    return EXIT_PACK_FAILED;
  }
  if (to_stdout) {
    struct stat out_st;
    // Device and inode together identify a file whatever its name. Only regular files are
    // compared, so a terminal or device serving as both input and output is not refused.
    if (fstat(1, &out_st) == 0 && S_ISREG(out_st.st_mode) && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
      console.error(name, "output is the same file as the input");
      return EXIT_PACK_FAILED;
    }
  }
  if (!out_path.empty()) {
    struct stat out_st;
    if (stat(out_path.c_str(), &out_st) == 0) {
      // stat() follows symbolic links, so a link to the input is caught too. This test precedes
      // the force test, so -f cannot turn the input into its own output.
      if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
        console.error(name, "output " + out_path + " is the same file as the input");
        return EXIT_PACK_FAILED;
      }
      if (!o.force) {
        console.error(name, "output " + out_path + " exists (use -f to overwrite)");
        return EXIT_PACK_FAILED;
      }
      if (S_ISDIR(out_st.st_mode)) {
        console.error(name, "output " + out_path + " is a directory");
        return EXIT_PACK_FAILED;
      }
    }
  }

  TempOutput temp;
  int out_fd = 1;
  if (!out_path.empty()) {
    const std::string err = temp.create(out_path, in_st.st_mode);
    if (!err.empty()) {
      console.error(name, "cannot create output: " + err);
      return EXIT_PACK_FAILED;
    }
    out_fd = temp.fd();
  }

  FdSource src(in_fd);
  FdSink file_sink(out_fd);
  DiscardSink discard;
  ByteSink& sink = o.op == Operation::Test ? static_cast<ByteSink&>(discard) : file_sink;
  // Compression may redo the input stored only when both ends can start over.
  PackError e;
  std::string summary;
  if (o.op == Operation::Compress) {
    PackOptions po;
    po.mode = o.mode;
    po.verify = o.verify;
    // The bar needs a terminal on stderr and a regular file above 8 MiB; the size condition also
    // keeps total from being zero in the division below.
    const bool bar = o.verbose && isatty(2) && S_ISREG(in_st.st_mode) && in_st.st_size > (8 << 20);
    if (bar) {
      const uint64_t total = static_cast<uint64_t>(in_st.st_size);
      po.progress = [&console, name, total](uint64_t done) {
        std::lock_guard<std::mutex> lock(console.mutex);
        std::fprintf(stderr, "\r%s: %3d%%", name.c_str(), static_cast<int>(done * 100 / total));
        std::fflush(stderr);
      };
    }
    PackReport rep;
    e = pack_stream(src, sink, po, &rep);
    // Progress lines end without a newline, so an empty note moves the cursor on before any
    // further message.
    if (bar) console.note("");
    if (e == PackError::Ok && rep.verify_fell_back && !o.quiet)
      console.note("l3pack: " + name + ": verification of the model coding failed; stored instead");
    if (e == PackError::Ok && o.verbose) {
      char buf[512];
      std::snprintf(buf, sizeof buf, "%s: %s -> %s (%.2f%% saved), %s, %" PRIu64 " frames (%" PRIu64 " raw)%s",
                    name.c_str(), mib(rep.original_size).c_str(), mib(rep.archive_size).c_str(),
                    percent_saved(rep.original_size, rep.archive_size),
                    rep.stored ? "stored" : (rep.model_cut ? "model, then stored" : "model"), rep.frames,
                    rep.raw_frames, o.verify ? ", verified" : "");
      summary = buf;
    }
  } else {
    UnpackReport rep;
    e = unpack_stream(src, sink, &rep);
    // Unpacking failures return here, where the report's damage detail is in reach; the check
    // after the branches therefore sees only compression errors.
    if (e != PackError::Ok) {
      temp.discard();
      console.error(name, cause_text(e, rep.damage));
      return code_for(e);
    }
    if (o.verbose) {
      char buf[512];
      std::snprintf(buf, sizeof buf, "%s: %s%s", name.c_str(), mib(rep.output_size).c_str(),
                    o.op == Operation::Test ? ", archive OK" : "");
      summary = buf;
    }
  }
  if (e != PackError::Ok) {
    temp.discard();
    console.error(name, error_name(e));
    // When compressing, the input is not an archive, so a code from the damaged group is reported
    // as a plain failure.
    return code_for(e) == EXIT_PACK_DAMAGED ? EXIT_PACK_FAILED : code_for(e);
  }
  if (!out_path.empty()) {
    const std::string err = temp.commit();
    if (!err.empty()) {
      temp.discard();
      console.error(name, "cannot write output: " + err);
      return EXIT_PACK_FAILED;
    }
  }
  // Printed after the commit, so no success line appears for an output that never got its final
  // name.
  if (!summary.empty()) console.note(summary);
  return EXIT_PACK_OK;
}

}  // namespace l3pack
