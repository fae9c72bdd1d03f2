// SPDX-License-Identifier: BSD-3-Clause
// list_job.cpp - the list operation: what a file of one or more archives
// says about itself, from the headers, chunk heads and END chunks of its
// archives when it is a regular file, by decoding it otherwise.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/archive/archive_format.h"
#include "pack/cli/exit_codes.h"
#include "pack/cli/list_rows.h"
#include "pack/archive/member_walk.h"
#include "pack/cli/operations.h"
#include "pack/engine/parallel_decompressor.h"
#include "pack/engine/version_check.h"

namespace l3pack {

namespace {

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
  return walk_members(read, size, check_decodable, members, header);
}

}  // namespace

JobResult list_job(const SourceFile& src, const std::string& name, const JobOptions& o, JobConsole& console) {
  std::vector<MemberFacts> members;
  PackError e;
  UnpackReport rep;
  int read_errno = 0;
  if (src.is_regular()) {
    e = read_members(src.fd(), static_cast<uint64_t>(src.st().st_size), &members, &rep.header);
    if (e == PackError::ReadError) read_errno = errno;
  } else {
    FdSource in(src.fd());
    DiscardSink discard;
    e = unpack_archive(in, discard, o.threads, &rep);  // a pipe: decoded to its last trailer
    members = rep.members;
    read_errno = in.error();
  }
  if (e != PackError::Ok) {
    const std::string io = io_error_text(e, read_errno, 0);
    console.error(name, io.empty() ? unpack_error_text(e, rep) : io);
    return {decoding_exit_code(e), "", {}};
  }
  const auto show = [&](const MemberFacts& f, const std::string& label) {
    console.out(o.robot ? list_robot_line(f, label) : o.verbose ? list_block(f, label) : list_row(f, label));
  };
  // Concatenated archives: each one with -v, then the file's sums.
  if (o.verbose && members.size() > 1)
    for (size_t i = 0; i < members.size(); ++i)
      show(members[i], name + " (archive " + std::to_string(i + 1) + " of " +
                                       std::to_string(members.size()) + ")");
  const MemberFacts f = sum_members(members);
  show(f, name);
  return {EXIT_PACK_OK, "", {f.trailer.facts, f.archive_size}};
}

void print_list_header(const JobOptions& o) {
  if (!o.verbose && !o.robot) std::printf("%s\n", list_header().c_str());
}

}  // namespace l3pack
