// SPDX-License-Identifier: BSD-3-Clause
// list_rows.cpp - formatting the rows, blocks and robot lines of -l.
#include "pack/cli/list_rows.h"

#include <cinttypes>
#include <cstdio>

#include "pack/archive/archive_facts.h"
#include "pack/cli/job_console.h"
#include "pack/engine/pack_levels.h"

namespace l3pack {

namespace {

constexpr char ROW_FORMAT[] = "%12s %12s %8s %10s %8s %12s %7s  %s";

// The level an archive was written at, by the model its header names:
// "fast", "strong" ("-" for a model no level writes).
std::string level_name(const ArchiveHeader& h) {
  const LevelRange* r = level_range_of_model(h.model_version);
  return r ? r->name : "-";
}

// -lv: "strong (levels 4-9)"; "fast (a model not released)" for an archive
// of the fast model written before its release (by a test or a development
// build: no level writes it).
std::string level_text(const ArchiveHeader& h) {
  const LevelRange* r = level_range_of_model(h.model_version);
  if (!r) return "-";
  if (!l3model::model_version_released(r->model_version)) return std::string(r->name) + " (a model not released)";
  return std::string(r->name) + " (levels " + level_span(*r) + ")";
}

std::string saving_text(const ArchiveFacts& facts, uint64_t archive) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", percent_saved(facts.original_size, archive));
  return buf;
}

// "47.8 KiB (48900 B)", as xz -lv.
std::string exact(uint64_t bytes) {
  std::string s = human_bytes(bytes);
  if (bytes >= 10000) s += " (" + std::to_string(bytes) + " B)";
  return s;
}

// The lines of a block shared by an archive and the totals.
std::string figures_block(const ArchiveFacts& facts, uint64_t archive) {
  return "  Original size:   " + exact(facts.original_size) + "\n" +
         "  Archive size:    " + exact(archive) + "\n" +
         "  Saving:          " + saving_text(facts, archive) + "\n" +
         "  Frames:          " + std::to_string(facts.frames) + " (" + std::to_string(facts.raw_frames) + " raw)\n" +
         "  Literal stream:  " + exact(facts.literal_bytes);
}

std::string robot_figures(const ArchiveFacts& facts, uint64_t archive) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%" PRIu64 "\t%" PRIu64 "\t%.2f\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64,
                facts.original_size, archive, percent_saved(facts.original_size, archive), facts.frames,
                facts.raw_frames, facts.literal_bytes);
  return buf;
}

// An archive of format 1 is one part.
uint64_t parts_of(const MemberFacts& f) { return f.header.format_version == FORMAT_VERSION_PARTS ? f.parts : 1; }

// `level` is empty on the totals' row.
std::string table_row(const ArchiveFacts& facts, uint64_t archive, const std::string& level, const std::string& name) {
  char buf[512];
  std::snprintf(buf, sizeof buf, ROW_FORMAT, human_bytes(facts.original_size).c_str(), human_bytes(archive).c_str(),
                saving_text(facts, archive).c_str(), std::to_string(facts.frames).c_str(),
                std::to_string(facts.raw_frames).c_str(), human_bytes(facts.literal_bytes).c_str(), level.c_str(),
                name.c_str());
  return buf;
}

}  // namespace

std::string list_header() {
  char buf[256];
  std::snprintf(buf, sizeof buf, ROW_FORMAT, "original", "archive", "saving", "frames", "raw", "literals", "level", "name");
  return buf;
}

std::string list_row(const MemberFacts& f, const std::string& name) {
  return table_row(f.trailer.facts, f.archive_size, level_name(f.header), name);
}

std::string list_block(const MemberFacts& f, const std::string& name) {
  return name + "\n" + figures_block(f.trailer.facts, f.archive_size) + "\n" +
         "  Archive format:  " + std::to_string(f.header.format_version) + "\n" +
         "  Model version:   " + std::to_string(f.header.model_version) + "\n" +
         "  Level:           " + level_text(f.header) + "\n" +
         "  Parts:           " + std::to_string(parts_of(f)) +
         (f.images == 0 ? std::string()
                        : "\n  Images:          " + std::to_string(f.images) + " (" +
                              std::to_string(f.image_bytes - std::min(f.image_bytes, f.image_record_bytes)) +
                              " bytes saved)");
}

std::string list_robot_line(const MemberFacts& f, const std::string& name) {
  return "file\t" + robot_figures(f.trailer.facts, f.archive_size) + "\t" + std::to_string(f.header.format_version) +
         "\t" + std::to_string(f.header.model_version) + "\t" + std::to_string(parts_of(f)) + "\t" + name;
}

std::string list_totals(const JobFigures& sum, const RunCounts& counts, const std::string& label,
                        const JobOptions& o) {
  if (o.robot)
    return "totals\t" + robot_figures(sum.facts, sum.archive) + "\t" + std::to_string(counts.done) + "\t" +
           std::to_string(counts.failed) + "\t" + std::to_string(counts.skipped);
  if (o.verbose) return label + "\n" + figures_block(sum.facts, sum.archive);
  return table_row(sum.facts, sum.archive, "", label);
}

}  // namespace l3pack
