// SPDX-License-Identifier: BSD-3-Clause
// archive_facts.cpp - the saving that reports print.
#include "pack/archive/archive_facts.h"

namespace l3pack {

double percent_saved(uint64_t original, uint64_t archive) {
  if (original == 0) return 0.0;
  return 100.0 * (static_cast<double>(original) - static_cast<double>(archive)) / static_cast<double>(original);
}

}  // namespace l3pack
