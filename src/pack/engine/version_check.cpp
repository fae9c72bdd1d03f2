// SPDX-License-Identifier: BSD-3-Clause
// version_check.cpp - the archive layout's check and the model's table of
// the versions it decodes, and the refusal line of each field.
#include "pack/engine/version_check.h"

#include "model/frame_stream_coder.h"

namespace l3pack {

// Decides whether an archive header can be decoded and words the reason when it cannot.
// check_decodable asks the layout check first and the model's version table second. refusal_text
// tests the fields itself, in the order format version, model version, compressor, flags, and
// returns at the first one that does not fit, so the line names a single cause.
PackError check_decodable(const ArchiveHeader& h) {
  if (PackError e = check_layout(h); e != PackError::Ok) return e;
  return l3model::reads_model_version(h.model_version) ? PackError::Ok : PackError::UnsupportedVersion;
}

std::string refusal_text(const ArchiveHeader& h) {
  if (h.format_version != FORMAT_VERSION && h.format_version != FORMAT_VERSION_PARTS &&
      h.format_version != FORMAT_VERSION_IMAGES)
    return "written in archive format version " + std::to_string(h.format_version) +
           (h.format_version > FORMAT_VERSION_IMAGES ? " by a newer l3pack" : "") +
           ", which this l3pack does not read (it reads " + std::to_string(FORMAT_VERSION) + ", " +
           std::to_string(FORMAT_VERSION_PARTS) + " and " + std::to_string(FORMAT_VERSION_IMAGES) + ")";
  if (!l3model::reads_model_version(h.model_version)) {
    const l3model::ReadableVersions r = l3model::readable_model_versions();
    std::string list;  // (a model version not yet released is read but not promised)
    for (size_t i = 0; i < r.count; ++i)
      if (l3model::model_version_released(r.versions[i]))
        list += (list.empty() ? "" : ", ") + std::to_string(r.versions[i]);
    // The last table entry stands for the highest readable version: only a number above it is
    // called newer, while an unlisted lower one is just reported as unread.
    return "written by model version " + std::to_string(h.model_version) +
           (h.model_version > r.versions[r.count - 1] ? " of a newer l3pack" : "") +
           ", which this l3pack does not read (it reads " + list + ")";
  }
  if (h.compressor != COMPRESSOR_ZSTD)
    return "written with literal compressor " + std::to_string(h.compressor) +
           ", which this l3pack does not read (it reads " + std::to_string(COMPRESSOR_ZSTD) + ")";
  if (h.flags != 0)
    return "written with archive flags " + std::to_string(h.flags) + ", which this l3pack does not read";
  // Reached when the four fields all fit; the text is then the name of whatever check_decodable
  // returns, Ok included.
  return error_name(check_decodable(h));
}

}  // namespace l3pack
