// SPDX-License-Identifier: BSD-3-Clause
// main.cpp - command line: l3split MODE IN_OR_FRAMES FRAMES_OR_LITERALS OUT.
//
// A front end over the library's callback runs. Prints nothing; the exit
// code is the only report (see cli/exit_codes.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/exit_codes.h"
#include "l3split.h"

namespace {

long fd_read(void* opaque, void* buf, size_t n) {
  const int fd = *static_cast<const int*>(opaque);
  for (;;) {
    const ssize_t k = read(fd, buf, n);
    if (k >= 0) return static_cast<long>(k);
    if (errno != EINTR) return -1;
  }
}

// An output and, for a regular file, how far its blocks are reserved.
struct Output {
  int fd;
  bool reserve;      // a regular file whose blocks are still reserved ahead of the writes
  off_t written;     // bytes written (from offset 0: the file was emptied)
  off_t reserved;    // [0, reserved) has blocks allocated
};

// Blocks are reserved this far ahead of the writes. A file system that
// delays allocation (ext4) otherwise reserves and maps every 4 KiB block of
// a rewritten output one by one as the page cache takes it; allocated
// (still unwritten) blocks are only mapped: 32 MB written over a truncated
// file cost 8.9 instead of 11.3 ms of system time. The reservation keeps
// the size (FALLOC_FL_KEEP_SIZE), so the bytes of the file are what was
// written, and its blocks past the end are released once the run is over.
constexpr off_t RESERVE_STEP = off_t{4} << 20;

int fd_write(void* opaque, const void* buf, size_t n) {
  Output& out = *static_cast<Output*>(opaque);
  const int fd = out.fd;
  if (out.reserve && out.written + static_cast<off_t>(n) > out.reserved) {
    // Any failure (no support, no room) ends the reservations, never the run.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, out.reserved, RESERVE_STEP) == 0)
      out.reserved += RESERVE_STEP;
    else
      out.reserve = false;
  }
  out.written += static_cast<off_t>(n);
  const char* p = static_cast<const char*>(buf);
  while (n) {
    const ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return EXIT_USAGE;
  const bool dec = argv[1][0] == 'd';
  // The files in argument order: encode reads the audio and writes the
  // frame and literal streams; decode reads those two and writes the audio.
  const bool output[3] = {false, !dec, true};
  int fds[3] = {-1, -1, -1};
  struct stat st[3];
  // Outputs are opened without truncation, so that an output found to be
  // an earlier argument's file is refused with every file untouched; they
  // are emptied once all three are open and distinct. Files opened before
  // a failure stay open until the process ends.
  auto empty_outputs = [&](int count) -> int {
    for (int i = 0; i < count; ++i)
      if (output[i] && S_ISREG(st[i].st_mode) && ftruncate(fds[i], 0) != 0) return EXIT_OPEN_ARG2 + i;
    return EXIT_OK;
  };
  for (int i = 0; i < 3; ++i) {
    const char* name = argv[2 + i];
    fds[i] = output[i] ? open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666) : open(name, O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0 || fstat(fds[i], &st[i]) != 0) {
      // As when outputs were truncated on opening: an output opened before
      // is left empty.
      empty_outputs(i);
      return EXIT_OPEN_ARG2 + i;
    }
    // Two names of one regular file (the same name, a hard link, a symbolic
    // link, another spelling): writing would destroy the other's bytes.
    // Devices and pipes may be shared (e.g. /dev/null for both outputs).
    if (output[i] && S_ISREG(st[i].st_mode))
      for (int j = 0; j < i; ++j)
        if (same_file(st[i], st[j])) return EXIT_OPEN_ARG2 + i;
  }
  if (const int rc = empty_outputs(3); rc != EXIT_OK) return rc;

  int rc = EXIT_IO_ERROR;  // also when the run's memory cannot be had
  if (l3_ctx* ctx = l3_create()) {
    const l3_reader in1{fd_read, &fds[0]};
    const l3_reader in2{fd_read, &fds[1]};
    Output outs[3];
    for (int i = 0; i < 3; ++i) outs[i] = Output{fds[i], output[i] && S_ISREG(st[i].st_mode), 0, 0};
    const l3_writer out2{fd_write, &outs[1]};
    const l3_writer out3{fd_write, &outs[2]};
    rc = exit_code_for(dec ? l3_decode(ctx, &in1, &in2, &out3) : l3_encode(ctx, &in1, &out2, &out3));
    l3_free(ctx);
    // Blocks reserved past the end are released (a truncation to the
    // file's own length), whatever the run's outcome; failing that is an
    // I/O error of a run that succeeded otherwise.
    for (const Output& out : outs)
      if (out.reserved > out.written && ftruncate(out.fd, out.written) != 0 && rc == EXIT_OK) rc = EXIT_IO_ERROR;
  }
  // Outputs are closed explicitly so that a failed close counts.
  for (int i = 0; i < 3; ++i)
    if (close(fds[i]) != 0 && output[i]) rc = EXIT_IO_ERROR;
  return rc;
}
