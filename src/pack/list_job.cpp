// SPDX-License-Identifier: BSD-3-Clause
// list_job.cpp - the list operation: one row per file, from the headers,
// chunk heads and END chunks of its archives when it is a regular file
// (with -v a row for each of concatenated archives).
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/archive_facts.h"
#include "pack/archive_format.h"
#include "pack/parallel_decompressor.h"
#include "pack/exit_codes.h"
#include "pack/member_walk.h"
#include "pack/operations.h"

namespace l3pack {

namespace {

// Prints one archive's figures as a row, or reports why they cannot be had. A regular file is
// probed at both ends through read_trailer(), while other input has to be decoded in full to reach
// its trailer; both ways fill the same Trailer and archive size. The totals line goes through the
// same row format, so its columns match.
std::string list_row(const Trailer& t, uint64_t archive, const std::string& name) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%14" PRIu64 " %14" PRIu64 " %7.2f%% %10" PRIu64 " %8" PRIu64 " %12" PRIu64 "  %s",
                t.original_size, archive, percent_saved(t.original_size, archive), t.frames, t.raw_frames,
                t.literal_bytes, name.c_str());
  return buf;
}

// The members of a regular file, from their headers, chunk heads and END
// chunks.
PackError read_members(int fd, uint64_t size, std::vector<MemberFacts>* members, ArchiveHeader* header) {
  const ReadAt read = [fd](uint64_t offset, uint8_t* buf, size_t n) -> long {
    size_t got = 0;
    while (got < n) {
      const ssize_t k = pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
      if (k < 0) return -1;
      if (k == 0) break;
      got += static_cast<size_t>(k);
    }
    return static_cast<long>(got);
  };
  return walk_members(read, size, members, header);
}

}  // namespace

JobResult list_job(const SourceFile& src, const std::string& name, int threads, bool verbose, JobConsole& console) {
  std::vector<MemberFacts> members;
  PackError e;
  UnpackReport rep;
  if (src.is_regular()) {
    e = read_members(src.fd(), static_cast<uint64_t>(src.st().st_size), &members, &rep.header);
  } else {
    FdSource in(src.fd());
    DiscardSink discard;
    e = unpack_archive(in, discard, threads, &rep);  // a pipe: decoded to its last trailer
    members = rep.members;
  }
  if (e != PackError::Ok) {
    console.error(name, unpack_error_text(e, rep));
    return {decoding_exit_code(e), "", {}};
  }
  // Concatenated archives: a row each with -v, then the file's row, their sum.
  if (verbose && members.size() > 1)
    for (size_t i = 0; i < members.size(); ++i)
      console.out(list_row(members[i].trailer, members[i].archive_size,
                           name + " (archive " + std::to_string(i + 1) + " of " + std::to_string(members.size()) + ")"));
  const MemberFacts sum = sum_members(members);
  const Trailer& t = sum.trailer;
  console.out(list_row(t, sum.archive_size, name));
  return {EXIT_PACK_OK, "", {t.original_size, sum.archive_size, t.frames, t.raw_frames, t.literal_bytes}};
}

std::string list_totals_row(const JobFigures& sum, const std::string& label) {
  Trailer t;
  // The saving is computed from the summed sizes, so large files weigh more than in an average of
  // the rows.
  t.original_size = sum.original;
  t.frames = sum.frames;
  t.raw_frames = sum.raw_frames;
  t.literal_bytes = sum.literal_bytes;
  return list_row(t, sum.archive, label);
}

void print_list_header() {
  // The saving column is 8 wide here because a row prints 7 characters and a percent sign.
  std::printf("%14s %14s %8s %10s %8s %12s  %s\n", "original", "archive", "saving", "frames", "raw", "literals",
              "name");
}

}  // namespace l3pack
