// SPDX-License-Identifier: BSD-3-Clause
// l3pack_api_runs.h - drives the l3pack C interface's streaming calls in
// pieces of chosen sizes, for the library's tests (also those built with
// ThreadSanitizer), and reads the golden inputs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "l3pack.h"
#include "support/test_support.h"

// The golden inputs (tests/golden) by name, and the archives this build's
// model version writes of them (NAME.l3p, from tests/golden/model<N>).
std::vector<std::string> golden_inputs();
Bytes golden_file(const std::string& name);

struct StreamOutcome {
  int result = 1;  // the final result, or the first error
  Bytes out;
};

// Runs one streaming call repeatedly: input in pieces of `in_piece` bytes,
// output space in pieces of `out_piece` bytes, the end given with the last
// piece. `call` is l3pack_compress_stream or l3pack_decompress_stream
// bound to a context; `each_call` (optional) wraps every call, e.g. to
// make it on another thread.
using StreamCall = std::function<int(l3pack_out_buffer*, l3pack_in_buffer*, int)>;
StreamOutcome stream_in_pieces(const StreamCall& call, const Bytes& in, size_t in_piece, size_t out_piece,
                               const std::function<void(const std::function<void()>&)>& each_call = {});

StreamOutcome compress_in_pieces(l3pack_cctx* c, const Bytes& in, size_t in_piece, size_t out_piece);
StreamOutcome decompress_in_pieces(l3pack_dctx* d, const Bytes& in, size_t in_piece, size_t out_piece);
