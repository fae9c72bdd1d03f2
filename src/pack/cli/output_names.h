// SPDX-License-Identifier: BSD-3-Clause
// output_names.h - the name an operation gives its output file: FILE.l3p
// for FILE when compressing, FILE for FILE.l3p when decompressing.
#pragma once

#include <string>

namespace l3pack {

extern const char ARCHIVE_SUFFIX[];  // ".l3p"

struct OutputName {
  std::string path;     // the output's name, or "" when refused
  std::string refusal;  // why the input's name gives no output name
};

OutputName compressed_name(const std::string& input);
OutputName decompressed_name(const std::string& input);

}  // namespace l3pack
