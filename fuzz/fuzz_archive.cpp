// SPDX-License-Identifier: BSD-3-Clause
// fuzz_archive.cpp - libFuzzer target: archive decoding must end in success
// or a named error on any input, within fixed memory and linear time; on
// success the output must match the trailer's size.
#include <cstdint>
#include <cstdlib>

#include "pack/archive/byte_io.h"
#include "model/model_memory.h"
#include "pack/engine/decompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  l3pack::MemorySource src(data, size);
  // zstd can expand a small input a great deal; the sink caps the output so
  // that a run stays short, and refusing more is an ordinary write error.
  l3pack::DiscardSink sink(64u << 20);
  l3pack::UnpackReport rep;
  // One model memory for the whole run, as a program unpacking many small
  // archives keeps it.
  static l3model::ModelMemory memory;
  const l3pack::PackError e = l3pack::unpack_stream(src, sink, &rep, &memory);
  if (e == l3pack::PackError::Ok && rep.trailer.facts.original_size != sink.bytes()) std::abort();
  return 0;
}
