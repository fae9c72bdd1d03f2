// parallel_decompressor.h - decompression of any archive this build reads:
// format version 1 through unpack_stream, format version 2 (parts) on
// several threads: one reads the parts, workers decode them, the caller's
// thread writes their output in order, the foremost part's output as soon
// as it is decoded.
#pragma once

#include "pack/byte_io.h"
#include "pack/decompressor.h"
#include "pack/pack_error.h"

namespace l3pack {

// As unpack_stream, for both format versions. `threads` (at least 1)
// parts of a version 2 archive are decoded at once, and at most
// threads + 1 parts are held in memory; the output and the result do not
// depend on it.
PackError unpack_archive(ByteSource& in, ByteSink& out, int threads, UnpackReport* report = nullptr);

}  // namespace l3pack
