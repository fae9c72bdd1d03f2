// SPDX-License-Identifier: BSD-3-Clause
// parallel_decompressor.h - decompression of any archive this build reads:
// format version 1 through unpack_stream, format version 2 (parts) on
// several threads: one reads the parts, workers decode them, the caller's
// thread writes their output in order, the foremost part's output as soon
// as it is decoded.
#pragma once

#include "pack/archive/byte_io.h"
#include "pack/engine/decompressor.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// As unpack_stream, for both format versions. `threads` (at least 1)
// parts of a version 2 archive are decoded at once, and at most
// threads + 1 parts are held in memory; the output and the result do not
// depend on it. `memory` as for unpack_stream (a version 2 archive's
// parts are decoded with memory of each worker's own).
PackError unpack_archive(ByteSource& in, ByteSink& out, int threads, UnpackReport* report = nullptr,
                         l3model::ModelMemory* memory = nullptr);

}  // namespace l3pack
