// SPDX-License-Identifier: BSD-3-Clause
// decompress_job.cpp - the decompress and test operations: decoding into
// the output (or nowhere), the summary line.
#include <cstdio>
#include <string>

#include "pack/engine/parallel_decompressor.h"
#include "pack/cli/exit_codes.h"
#include "pack/cli/operations.h"
#include "pack/cli/progress_source.h"

namespace l3pack {

JobResult decompress_job(const SourceFile& src, int out_fd, const std::string& name, const JobOptions& o,
                         JobConsole& console, JobMemory& memory) {
  const bool test = o.op == Operation::Test;
  FdSource archive(src.fd());
  ProgressSource in(archive, wants_progress_bar(o, src), console, name, static_cast<uint64_t>(src.st().st_size));
  FdSink file(out_fd);
  DiscardSink discard;
  ByteSink& out = test ? static_cast<ByteSink&>(discard) : file;
  UnpackReport rep;
  const PackError e = unpack_archive(in, out, o.threads, &rep, &memory.unpack);
  in.end();
  if (e != PackError::Ok) {
    const std::string io = io_error_text(e, archive.error(), file.error());
    console.error(name, io.empty() ? unpack_error_text(e, rep) : io);
    return {decoding_exit_code(e), "", {}};
  }
  // (Decoded whole and checked: the trailers' original sizes are the output's.)
  JobResult r{EXIT_PACK_OK, "", {rep.trailer.facts, rep.archive_size}};
  if (o.verbose) {
    // Concatenated archives, each checked on its own, are counted.
    const std::string several = rep.members.size() > 1 ? ", " + std::to_string(rep.members.size()) + " archives" : "";
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s: %s%s%s", name.c_str(), mib(rep.output_size).c_str(), several.c_str(),
                  test ? (several.empty() ? ", archive OK" : ", archives OK") : "");
    r.summary = buf;
  }
  return r;
}

}  // namespace l3pack
