// SPDX-License-Identifier: BSD-3-Clause
// version_check.h - which archives this build decodes: a header the archive
// layout reads (check_layout) whose model version is in the model's table
// of the versions it decodes; and the line that says why one is refused.
#pragma once

#include <string>

#include "pack/archive/archive_format.h"
#include "pack/archive/pack_error.h"

namespace l3pack {

// Ok when this build decodes archives with this header (its format version,
// compressor and flags, and a model version in the model's table of the
// versions it reads), else UnsupportedVersion.
PackError check_decodable(const ArchiveHeader& h);
// Why check_decodable refuses an archive of this header, as one line that
// names the version that wrote it: "written by model version 9, which this
// l3pack does not read (it reads 10)".
std::string refusal_text(const ArchiveHeader& h);

}  // namespace l3pack
