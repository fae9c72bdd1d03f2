// SPDX-License-Identifier: BSD-3-Clause
// version_text.cpp - the text of `l3pack -V`, built from the tables that
// decide what this build writes and reads, so that it cannot drift from them.
#include "pack/cli/version_text.h"

#include <l3pack.h>

#include <algorithm>
#include <vector>

#include "model/frame_stream_coder.h"
#include "model/model_version.h"
#include "pack/archive/archive_format.h"
#include "pack/engine/pack_levels.h"

namespace l3pack {

namespace {

// "what 10", "whats 1 and 2", "whats 8, 9 and 10".
std::string listed(const char* what, const std::vector<unsigned>& v) {
  std::string s = what;
  if (v.size() > 1) s += 's';
  for (size_t i = 0; i < v.size(); ++i)
    s += (i == 0 ? " " : i + 1 == v.size() ? " and " : ", ") + std::to_string(v[i]);
  return s;
}

}  // namespace

std::string version_text() {
  // Format 1 is written for a file done on one thread (or one that fits in
  // one part), format 2 for a file cut into parts on several; both are read.
  const std::vector<unsigned> formats = {FORMAT_VERSION, FORMAT_VERSION_PARTS, FORMAT_VERSION_IMAGES};
  const l3model::ReadableVersions r = l3model::readable_model_versions();
  // The models the levels write (the fast one once it is released).
  std::vector<unsigned> written_models;
  for (int level = LEVEL_MIN; level <= LEVEL_MAX; ++level) written_models.push_back(level_model_version(level));
  std::sort(written_models.begin(), written_models.end());
  written_models.erase(std::unique(written_models.begin(), written_models.end()), written_models.end());
  std::vector<unsigned> read_models;  // (a model version not yet released is read but not promised)
  for (size_t i = 0; i < r.count; ++i)
    if (l3model::model_version_released(r.versions[i])) read_models.push_back(r.versions[i]);
  return std::string("l3pack ") + L3PACK_VERSION_STRING + "\n" +
         "writes " + listed("model version", written_models) + ", " + listed("archive format", formats) +
         "\n" + "reads " + listed("model version", read_models) + ", " + listed("archive format", formats) + "\n";
}

}  // namespace l3pack
