// SPDX-License-Identifier: BSD-3-Clause
// pack_levels.cpp - looking levels and model versions up in LEVEL_RANGES.
#include "pack/engine/pack_levels.h"

namespace l3pack {

// Level lookups go through level_range, and the fallback test and the version choice build on it,
// so the table and the fast_released flag together decide which model a level writes.
static_assert(LEVEL_RANGES[0].first == LEVEL_MIN && LEVEL_RANGES[std::size(LEVEL_RANGES) - 1].last == LEVEL_MAX,
              "the ranges cover every level");
// With 3 + 1 == 4 no level falls between the two ranges or into both.
static_assert(LEVEL_RANGES[0].last + 1 == LEVEL_RANGES[1].first, "the ranges follow each other");
static_assert(LEVEL_DEFAULT >= LEVEL_RANGES[1].first && LEVEL_RANGES[1].model_version == l3model::MODEL_VERSION,
              "the default level writes the strong model");

const LevelRange& level_range(int level) {
  for (const LevelRange& r : LEVEL_RANGES)
    if (level >= r.first && level <= r.last) return r;
  // Level 0 or 12, say, gets the 4-9 range, so the reference returned is valid for any int.
  return LEVEL_RANGES[std::size(LEVEL_RANGES) - 1];  // (not a valid level)
}

bool level_falls_back(int level, bool fast_released) {
  return level_range(level).model_version == l3model::FAST_MODEL_VERSION && !fast_released;
}

uint8_t level_model_version(int level, bool fast_released) {
  // While fast_released is false, level 2 yields MODEL_VERSION; level 6 yields it either way.
  return level_falls_back(level, fast_released) ? l3model::MODEL_VERSION : level_range(level).model_version;
}

const LevelRange* level_range_of_model(uint8_t model_version) {
  // The first match wins, so ranges sharing a model version would all report the earliest one.
  for (const LevelRange& r : LEVEL_RANGES)
    if (r.model_version == model_version) return &r;
  return nullptr;
}

std::string level_span(const LevelRange& r) { return std::to_string(r.first) + "-" + std::to_string(r.last); }

}  // namespace l3pack
