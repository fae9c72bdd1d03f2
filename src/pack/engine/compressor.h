// SPDX-License-Identifier: BSD-3-Clause
// compressor.h - writes one l3pack archive of any byte stream, streaming:
// header, model sections and/or a stored section, END chunk.
#pragma once

#include <cstdint>

#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/archive/byte_io.h"
#include "pack/archive/hashing_streams.h"
#include "pack/engine/model_section_writer.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// How the input is coded.
enum class Sections {
  Model,   // model sections while the input lasts (the rest stored once one is cut)
  Stored,  // one stored section: zstd alone
};

struct ArchiveChoices {
  Sections sections = Sections::Model;
  ModelLoss on_loss = ModelLoss::Cut;
  // Coded frame bytes after which a model section ends and the next begins.
  uint64_t section_frames_cap = NO_SECTION_CAP;
  // The frame coder's tables (none: the archive's model sections share
  // memory of their own).
  l3model::ModelMemory* memory = nullptr;
  // The model version the frames are coded with (the header's model byte).
  uint8_t model_version = l3model::MODEL_VERSION;
  // JPEG images in the literal streams recompressed (format version 3 when
  // any is), with libjxl on this many threads.
  bool images = true;
  int image_threads = 1;
};

struct ArchiveReport {
  Digest input;                // size and XXH3-128 of the input read
  uint64_t archive_size = 0;   // bytes written
  ArchiveFacts facts;          // the sums of its sections' (what the END chunk records)
  bool model_cut = false;      // a model section was cut (the rest stored)
  ImageTotals images;          // image records written
};

// Reads `in` to its end and writes one archive to `out`.
PackError write_archive(ByteSource& in, ByteSink& out, const ArchiveChoices& choices, ArchiveReport* report);

}  // namespace l3pack
