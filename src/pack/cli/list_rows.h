// SPDX-License-Identifier: BSD-3-Clause
// list_rows.h - the forms of what -l prints about an archive: a row of the
// table (sizes in xz's units), the block of facts of -lv (exact bytes,
// format, model version, level, parts), and the tab-separated line of --robot;
// and the same forms for the totals under them.
#pragma once

#include <cstdint>
#include <string>

#include "pack/archive/archive_format.h"
#include "pack/cli/operations.h"

namespace l3pack {

// What -l says about one archive.
struct ListFacts {
  Trailer trailer;
  uint64_t archive_size = 0;
  ArchiveHeader header;
  uint64_t parts = 1;  // format 2: its PART chunks; format 1: one
};

// The column heads of the table.
std::string list_header();
// The table's row, a name at its end.
std::string list_row(const ListFacts& f, const std::string& name);
// -lv: the name, then one indented line per fact.
std::string list_block(const ListFacts& f, const std::string& name);
// --robot: "file", original, archive, saving, frames, raw frames, literal
// bytes, format, model version, parts, level ("fast", "strong"), name; one
// tab between fields.
std::string list_robot_line(const ListFacts& f, const std::string& name);

}  // namespace l3pack
