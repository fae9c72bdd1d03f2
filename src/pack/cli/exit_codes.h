// SPDX-License-Identifier: BSD-3-Clause
// exit_codes.h - l3pack's exit codes, and which code each failure of each
// operation gives. A run ends with the highest code any file produced.
#pragma once

#include "pack/archive/pack_error.h"

namespace l3pack {

enum ExitCode : int {
  EXIT_PACK_OK = 0,
  EXIT_PACK_USAGE = 1,    // bad command line; nothing was done
  EXIT_PACK_FAILED = 2,   // a file could not be processed (missing, refused, I/O error, verification)
  EXIT_PACK_DAMAGED = 3,  // an archive is damaged or is not an archive
};

// Compression: every failure is the file's (input, output, verification,
// memory or a fault of this program); none is damage.
int compression_exit_code(PackError e);
// Decompression, -t and -l: damage and a missing archive structure give
// EXIT_PACK_DAMAGED; I/O, memory and faults of this program EXIT_PACK_FAILED.
int decoding_exit_code(PackError e);

}  // namespace l3pack
