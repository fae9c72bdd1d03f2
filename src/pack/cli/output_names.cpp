// SPDX-License-Identifier: BSD-3-Clause
// output_names.cpp - the .l3p suffix, added and taken off.
#include "pack/cli/output_names.h"

#include <cstring>

namespace l3pack {

const char ARCHIVE_SUFFIX[] = ".l3p";

namespace {
const size_t SUFFIX_LEN = std::strlen(ARCHIVE_SUFFIX);

// A name longer than the suffix that ends with it.
bool has_suffix(const std::string& s) {
  return s.size() > SUFFIX_LEN && s.compare(s.size() - SUFFIX_LEN, SUFFIX_LEN, ARCHIVE_SUFFIX) == 0;
}
}  // namespace

OutputName compressed_name(const std::string& input) {
  if (has_suffix(input)) return {"", "already has the .l3p suffix, skipped"};
  return {input + ARCHIVE_SUFFIX, ""};
}

OutputName decompressed_name(const std::string& input) {
  if (!has_suffix(input)) return {"", "unknown suffix (expected .l3p), skipped"};
  return {input.substr(0, input.size() - SUFFIX_LEN), ""};
}

}  // namespace l3pack
