// SPDX-License-Identifier: BSD-3-Clause
// list_job.cpp - the list operation: what one archive says about itself,
// from its header and trailer (and, for -v and --robot, its part heads)
// when it is a regular file, by decoding it otherwise.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pack/archive_facts.h"
#include "pack/archive_format.h"
#include "pack/exit_codes.h"
#include "pack/list_rows.h"
#include "pack/operations.h"
#include "pack/parallel_decompressor.h"

namespace l3pack {

namespace {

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

// The parts of a format 2 archive in a regular file of `size` bytes: its
// PART chunk heads, each read and skipped over up to the END chunk.
PackError count_parts(int fd, uint64_t size, uint64_t* parts) {
  *parts = 0;
  uint64_t at = HEADER_BYTES;
  const uint64_t end = size - CHUNK_END_BYTES;  // where the END chunk starts
  while (at < end) {
    uint8_t chunk[CHUNK_HEAD_BYTES + PART_PAYLOAD];
    if (end - at < sizeof chunk) return PackError::Truncated;
    const ssize_t k = pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
    if (k < 0) return PackError::ReadError;
    if (static_cast<size_t>(k) < sizeof chunk) return PackError::Truncated;
    const ChunkHead c = decode_chunk_head(chunk);
    if (c.type != CHUNK_PART || c.length != PART_PAYLOAD) return PackError::BadChunk;
    const uint64_t length = get_le64(chunk + CHUNK_HEAD_BYTES);
    if (length > end - at - sizeof chunk) return PackError::Truncated;
    at += sizeof chunk + length;
    ++*parts;
  }
  return PackError::Ok;
}

}  // namespace

JobResult list_job(const SourceFile& src, const std::string& name, const JobOptions& o, JobConsole& console) {
  ListFacts f;
  PackError e;
  UnpackReport rep;
  int read_errno = 0;
  if (src.is_regular()) {
    f.archive_size = static_cast<uint64_t>(src.st().st_size);
    e = read_trailer(src.fd(), f.archive_size, &rep.header, &f.trailer);
    if (e == PackError::Ok && rep.header.format_version == FORMAT_VERSION_PARTS && (o.verbose || o.robot))
      e = count_parts(src.fd(), f.archive_size, &f.parts);
    if (e == PackError::ReadError) read_errno = errno;
  } else {
    FdSource in(src.fd());
    DiscardSink discard;
    e = unpack_archive(in, discard, o.threads, &rep);  // a pipe: decoded to its trailer
    f.trailer = rep.trailer;
    f.archive_size = rep.archive_size;
    if (rep.header.format_version == FORMAT_VERSION_PARTS) f.parts = rep.parts;
    read_errno = in.error();
  }
  if (e != PackError::Ok) {
    const std::string io = io_error_text(e, read_errno, 0);
    console.error(name, io.empty() ? unpack_error_text(e, rep) : io);
    return {decoding_exit_code(e), "", {}};
  }
  f.header = rep.header;
  console.out(o.robot ? list_robot_line(f, name) : o.verbose ? list_block(f, name) : list_row(f, name));
  return {EXIT_PACK_OK, "", {f.trailer.original_size, f.archive_size, f.trailer.frames, f.trailer.raw_frames,
                             f.trailer.literal_bytes}};
}

void print_list_header(const JobOptions& o) {
  if (!o.verbose && !o.robot) std::printf("%s\n", list_header().c_str());
}

}  // namespace l3pack
