// SPDX-License-Identifier: BSD-3-Clause
// list_job.cpp - the list operation: one row per archive, from its header
// and trailer alone when it is a regular file.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "pack/archive_facts.h"
#include "pack/archive_format.h"
#include "pack/parallel_decompressor.h"
#include "pack/exit_codes.h"
#include "pack/operations.h"

namespace l3pack {

namespace {

std::string list_row(const Trailer& t, uint64_t archive, const std::string& name) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%14" PRIu64 " %14" PRIu64 " %7.2f%% %10" PRIu64 " %8" PRIu64 " %12" PRIu64 "  %s",
                t.original_size, archive, percent_saved(t.original_size, archive), t.frames, t.raw_frames,
                t.literal_bytes, name.c_str());
  return buf;
}

// The trailer of a regular file, read from its head and tail.
PackError read_trailer(int fd, uint64_t size, ArchiveHeader* h, Trailer* t) {
  uint8_t head[HEADER_BYTES];
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 0) return PackError::ReadError;
  uint8_t tail[CHUNK_END_BYTES];
  ssize_t k = 0;
  if (size >= HEADER_BYTES + CHUNK_END_BYTES) {
    k = pread(fd, tail, sizeof tail, static_cast<off_t>(size - CHUNK_END_BYTES));
    if (k < 0) return PackError::ReadError;
  }
  return read_archive_facts(head, static_cast<size_t>(got), tail, static_cast<size_t>(k), size, h, t);
}

}  // namespace

JobResult list_job(const SourceFile& src, const std::string& name, int threads, JobConsole& console) {
  Trailer t;
  uint64_t archive_size = 0;
  PackError e;
  UnpackReport rep;
  if (src.is_regular()) {
    archive_size = static_cast<uint64_t>(src.st().st_size);
    e = read_trailer(src.fd(), archive_size, &rep.header, &t);
  } else {
    FdSource in(src.fd());
    DiscardSink discard;
    e = unpack_archive(in, discard, threads, &rep);  // a pipe: decoded to its trailer
    t = rep.trailer;
    archive_size = rep.archive_size;
  }
  if (e != PackError::Ok) {
    console.error(name, unpack_error_text(e, rep));
    return {decoding_exit_code(e), "", {}};
  }
  console.out(list_row(t, archive_size, name));
  return {EXIT_PACK_OK, "", {t.original_size, archive_size, t.frames, t.raw_frames, t.literal_bytes}};
}

std::string list_totals_row(const JobFigures& sum, const std::string& label) {
  Trailer t;
  t.original_size = sum.original;
  t.frames = sum.frames;
  t.raw_frames = sum.raw_frames;
  t.literal_bytes = sum.literal_bytes;
  return list_row(t, sum.archive, label);
}

void print_list_header() {
  std::printf("%14s %14s %8s %10s %8s %12s  %s\n", "original", "archive", "saving", "frames", "raw", "literals",
              "name");
}

}  // namespace l3pack
