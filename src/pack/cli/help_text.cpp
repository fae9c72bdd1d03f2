// SPDX-License-Identifier: BSD-3-Clause
// help_text.cpp - the text of `l3pack --help`.
#include "pack/cli/help_text.h"

#include "pack/engine/pack_levels.h"

namespace l3pack {

namespace {

// "levels 4-9: the strong model (model version 10)"
std::string range_line(const LevelRange& r) {
  // Span, name and version all come from the LevelRange, so the line follows a change to the range
  // without an edit here. It has no indent or newline; level_help adds both.
  return "levels " + level_span(r) + ": the " + r.name + " model (model version " +
         std::to_string(r.model_version) + ")";
}

}  // namespace

// Builds the part of the help that depends on the level tables. The release state is a parameter,
// so either wording can be produced whatever the build's own setting is; help_text passes
// FAST_MODEL_RELEASED.
std::string level_help(bool fast_released) {
  // A range is looked up through one level inside it. This covers two ranges, one holding
  // LEVEL_FAST and one holding LEVEL_BEST; a further range would need its own lookup and line.
  const LevelRange& fast = level_range(LEVEL_FAST);
  const LevelRange& strong = level_range(LEVEL_BEST);
  // The descriptions start after 21 characters, as in the rest of the help, hence the 21 spaces
  // before the range line. The default is taken from LEVEL_DEFAULT, but "-1 .. -9" is typed out
  // and has to be edited if the span of levels changes.
  std::string s = "  -1 .. -9           compression level (default " + std::to_string(LEVEL_DEFAULT) + "):\n" +
                  "                     " + range_line(strong) + "\n";
  // range_line would name the fast range's own model version. While that model is not released the
  // text instead gives the version level_model_version returns for LEVEL_FAST, with false standing
  // for the same release state as this branch.
  if (fast_released)
    s += "                     " + range_line(fast) + "\n";
  else
    s += "                     levels " + level_span(fast) + ": the " + fast.name +
         " model, which this l3pack does\n"
         "                     not write yet: model version " +
         std::to_string(level_model_version(LEVEL_FAST, false)) + " (with a note)\n";
  // Here the levels behind --fast and --best come from the constants parse_args assigns for them,
  // so help and parser agree.
  s += "      --fast         level " + std::to_string(LEVEL_FAST) + "\n" + "      --best         level " +
       std::to_string(LEVEL_BEST) + "\n";
  // The text ends with a newline, which help_text needs: its next literal starts directly with the
  // -T line.
  return s;
}

// Joins two blocks of literal text around level_help's result. Neighbouring literals merge into
// one, and the std::string between the blocks is what makes the + operators valid. Each literal
// carries its own line ends, so a line added without "\n" runs into the next.
std::string help_text() {
  // Apart from the level section, the figures are typed by hand and must be kept in step with the
  // code. "0 to 256" describes MAX_THREADS and is repeated in parse_args's error messages, "4K to
  // 63M" describes PART_BYTES_MIN and PART_BYTES_MAX, and the exit statuses at the end restate the
  // ExitCode values.
  return "Usage: l3pack [OPTION]... [FILE]...\n"
         "Compress MP3 files losslessly into FILE.l3p (or decompress them).\n"
         "With no FILE, or when FILE is -, read standard input and write standard output.\n\n"
         "  -z, --compress     compress (the default)\n"
         "  -d, --decompress   decompress FILE.l3p into FILE\n"
         "  -t, --test         test the integrity of archives\n"
         "  -l, --list         list each archive: original and archive size (KiB,\n"
         "                     MiB, ... as xz -l), saving, frames, raw frames,\n"
         "                     literal bytes, the level it was written at (fast or\n"
         "                     strong, by its model); with -v also exact bytes,\n"
         "                     archive format, model version and parts, and each\n"
         "                     archive of concatenated ones\n"
         "  -c, --stdout       write to standard output and keep the input\n"
         "  -o FILE            write to FILE (one input only; - is standard output); a\n"
         "                     FIFO or device is written into, never replaced\n"
         "  -r, --recursive    take the regular files below each folder FILE, in\n"
         "                     sorted order; symbolic links below it are not\n"
         "                     followed; skipped there: .l3p files when compressing,\n"
         "                     files without .l3p otherwise (a note each with -v)\n"
         "  -k, --keep         keep the input (the default; cancels an earlier --rm)\n"
         "      --rm           remove each input once its output file is complete\n"
         "                     (verified when compressing); kept on any failure,\n"
         "                     with -c, -t, -l and for standard input\n"
         "  -f, --force        overwrite outputs; read compressed data from a terminal\n"
         "                     and write it to one\n" +
         level_help(l3model::FAST_MODEL_RELEASED) +
         "  -T N, --threads=N  use N threads in all, verifiers included (default 1,\n"
         "                     0 to 256; 0: one per core); with N >= 2 or 0, inputs\n"
         "                     longer than a section are cut into sections (archive\n"
         "                     format 2), the same archive for every such N, with or\n"
         "                     without verification; files and sections at once\n"
         "                     share the N threads (a verified section takes two);\n"
         "                     decompression runs N sections at once\n"
         "      --section-size=SIZE  original bytes per section with -T N, N >= 2 or 0\n"
         "                     (default 3M; suffixes K, M; 4K to 63M)\n"
         "  -v, --verbose      a summary per file; on a terminal, for inputs over\n"
         "                     8 MiB, a progress line (percent, bytes, rate, time\n"
         "                     left; one for all files in flight); totals (files\n"
         "                     done, failed, skipped) after more than one file\n"
         "                     done or failed (also -l)\n"
         "  -q, --quiet        no warnings\n"
         "      --no-verify    do not decode each new archive to check it\n"
         "      --mode=MODE    auto (default), model or stored\n"
         "      --robot        -l as tab-separated fields for programs: per archive\n"
         "                     file, original, archive, saving, frames, raw,\n"
         "                     literals, format, model, parts, level, name; then\n"
         "                     totals, the sums, done, failed, skipped\n"
         "  -h, --help         this help\n"
         "  -V, --version      the version, and the model versions and archive formats\n"
         "                     written and read\n\n"
         "Outputs keep the input's mode, access and modification times (and, for\n"
         "root, its owner). SIGINT, SIGTERM and SIGHUP remove the temporary outputs\n"
         "of the files in flight (finished outputs stay) and end l3pack by that\n"
         "signal (a shell shows 130, 143, 129), as xz does.\n"
         "Concatenated archives (cat a.l3p b.l3p) decompress to the concatenated files.\n"
         "Compressed data is not read from or written to a terminal without -f.\n"
         "Exit status: 0 success, 1 usage error (or a terminal refused), 2 a file\n"
         "failed or a named file was skipped, 3 an archive is damaged.\n";
}

}  // namespace l3pack
