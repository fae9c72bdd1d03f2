// SPDX-License-Identifier: BSD-3-Clause
// list_rows.h - the forms of what -l prints about an archive (its
// MemberFacts, or their sums for a file of concatenated archives): a row of
// the table (sizes in xz's units), the block of facts of -lv (exact bytes,
// format, model version, level, parts: one for format 1), and the
// tab-separated line of --robot; and the same forms for the totals under
// them.
#pragma once

#include <cstdint>
#include <string>

#include "pack/archive/member_walk.h"
#include "pack/cli/operations.h"

namespace l3pack {

// The column heads of the table.
std::string list_header();
// The table's row, a name at its end.
std::string list_row(const MemberFacts& f, const std::string& name);
// -lv: the name, then one indented line per fact.
std::string list_block(const MemberFacts& f, const std::string& name);
// --robot: "file", original, archive, saving, frames, raw frames, literal
// bytes, format, model version, parts, name; one tab between fields.
std::string list_robot_line(const MemberFacts& f, const std::string& name);

}  // namespace l3pack
