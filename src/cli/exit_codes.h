// SPDX-License-Identifier: BSD-3-Clause
// exit_codes.h - the program's exit codes and the one each public result
// maps to.
#pragma once

#include "l3split.h"

enum : int {
  EXIT_OK = 0,
  EXIT_USAGE = 1,
  EXIT_OPEN_ARG2 = 2,
  EXIT_OPEN_ARG3 = 3,  // also: the third argument names the same file as an earlier one
  EXIT_OPEN_ARG4 = 4,  // also: the fourth argument names the same file as an earlier one
  EXIT_DAMAGED = 5,    // decode: the frame or literal stream is damaged or truncated
  EXIT_IO_ERROR = 6,   // a read error, or a failed write, flush or close
};

// Exit code of a finished run. The interface's own misuse errors cannot
// arise from a run the program starts; they count as I/O errors.
constexpr int exit_code_for(int result) {
  if (result == L3_DONE) return EXIT_OK;
  if (result <= -1 && result >= -63) return EXIT_DAMAGED;
  return EXIT_IO_ERROR;
}
