// SPDX-License-Identifier: BSD-3-Clause
// version_text.h - what `l3pack -V` prints: the release, and the model
// versions and archive formats this build writes and reads.
#pragma once

#include <string>

namespace l3pack {

// Three lines, each ending in a newline:
//   l3pack 1.0.0
//   writes model version 10, archive formats 1 and 2
//   reads model version 10, archive formats 1 and 2
// taken from the release's version, the model's table of the versions it
// decodes and the archive format constants.
std::string version_text();

}  // namespace l3pack
