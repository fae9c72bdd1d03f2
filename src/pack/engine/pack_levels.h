// SPDX-License-Identifier: BSD-3-Clause
// pack_levels.h - compression levels as xz and zstd users type them (1 to
// 9) and the model each one writes: the one table that maps them, for the
// program, the C library and the Python module alike.
//
// Levels 1-3 are the fast model (FAST_MODEL_VERSION), 4-9 the strong one
// (MODEL_VERSION); the default is the strong model. While the fast model is
// not released (l3model::FAST_MODEL_RELEASED false) no level writes it:
// levels 1-3 write the strong model, and level_falls_back() says so, so
// that the program can note it. Releasing the fast model is that one
// switch; nothing here changes, and --help, -V and the note follow it.
// What does not follow by itself is prose: the sentences of l3pack(1),
// l3pack(3), l3pack.h and the Python module that say the fast model is not
// released (tests/pack/cli/l3pack_levels_test.cpp fails until they change
// with the switch), beside the release's own duties (golden archives and a
// pinned digest of the fast model; see model_version.h).
#pragma once

#include <cstdint>
#include <string>

#include "model/model_version.h"

namespace l3pack {

constexpr int LEVEL_MIN = 1;
constexpr int LEVEL_MAX = 9;
constexpr int LEVEL_FAST = LEVEL_MIN;  // --fast
constexpr int LEVEL_BEST = LEVEL_MAX;  // --best
constexpr int LEVEL_DEFAULT = 6;       // no level given (as xz's -6)

// A run of levels that ask for one model.
struct LevelRange {
  int first, last;
  uint8_t model_version;  // the model they ask for
  const char* name;       // what -l calls archives of that model
};

inline constexpr LevelRange LEVEL_RANGES[] = {
    {1, 3, l3model::FAST_MODEL_VERSION, "fast"},
    {4, 9, l3model::MODEL_VERSION, "strong"},
};

constexpr bool valid_level(int level) { return level >= LEVEL_MIN && level <= LEVEL_MAX; }
// 0 (no level asked for) is the default level.
constexpr int level_or_default(int level) { return level == 0 ? LEVEL_DEFAULT : level; }

// The range a valid level is in.
const LevelRange& level_range(int level);

// The model version a valid level writes in a build where the fast model
// is released or not: the one its range asks for, or MODEL_VERSION when
// that is the fast model and it is not released.
uint8_t level_model_version(int level, bool fast_released = l3model::FAST_MODEL_RELEASED);

// Whether a valid level asks for a model this build does not write yet (and
// writes MODEL_VERSION instead).
bool level_falls_back(int level, bool fast_released = l3model::FAST_MODEL_RELEASED);

// The range whose model wrote an archive of this model version, or nullptr
// for a version no level asks for.
const LevelRange* level_range_of_model(uint8_t model_version);

// "1-3" for a range.
std::string level_span(const LevelRange& r);

}  // namespace l3pack
