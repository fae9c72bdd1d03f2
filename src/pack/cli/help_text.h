// SPDX-License-Identifier: BSD-3-Clause
// help_text.h - what `l3pack --help` prints: the options, the levels and
// the model each one writes (from the level table), the exit statuses.
#pragma once

#include <string>

namespace l3pack {

// The lines of the help on -1 .. -9, --fast and --best for a build where
// the fast model is released or not (each line ends in a newline).
std::string level_help(bool fast_released);

// The whole help, with this build's level lines.
std::string help_text();

}  // namespace l3pack
