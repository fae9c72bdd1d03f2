#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# make_fast_goldens.sh - the fast model's release step: writes its golden
# archives and prints (or pins) the digest of its coded form, from a build
# in which it is released (FAST_MODEL_RELEASED true in
# src/model/model_version.h).
#   tests/golden/make_fast_goldens.sh BUILD_DIR          write, print the digest
#   tests/golden/make_fast_goldens.sh BUILD_DIR --pin    ... and write it into
#                                                        src/model/model_version.h
#   tests/golden/make_fast_goldens.sh BUILD_DIR --to DIR write DIR/model<N>/
#                                                        instead (for a check)
# Writes tests/golden/model<N>/ (N the fast model's version) as model10/ is
# made: `l3pack -1 -c` of every input of l3split_streams.xxh128, and
# parts/ (`-1 -T4 --section-size=8K -c`) of cbr128_joint.mp3 and
# cover_art.mp3; each archive is decoded back and compared with its input.
# The archives and the digest hold for the coded form of the build they
# were made with: run it again (and rebuild after --pin) whenever that form
# changes before the release. After a release, never: archives are forever.
set -euo pipefail
cd "$(dirname "$0")/../.."
usage() { echo "usage: tests/golden/make_fast_goldens.sh BUILD_DIR [--pin | --to DIR]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$(realpath "$1") pin=${2:-} to=tests/golden
case "$pin" in
  "" | --pin) [ $# -le 2 ] || usage ;;
  --to) [ $# = 3 ] || usage; to=$3 pin= ;;
  *) usage ;;
esac
bin=$build/src/pack/l3pack tests=$build/tests/l3tests
for f in "$bin" "$tests"; do [ -x "$f" ] || { echo "no $f: build it first" >&2; exit 1; }; done
version=$(sed -n 's/^constexpr uint8_t FAST_MODEL_VERSION = \([0-9]*\);$/\1/p' src/model/model_version.h)
[ -n "$version" ] || { echo "no FAST_MODEL_VERSION in src/model/model_version.h" >&2; exit 1; }
golden=tests/golden out=$to/model$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The build must write the fast model at level 1 (it does once released).
"$bin" -1 -c <"$golden/cbr128_joint.mp3" >"$work/probe.l3p" 2>"$work/probe.err"
written=$(od -An -tu1 -j5 -N1 "$work/probe.l3p" | tr -d ' ')
if [ "$written" != "$version" ]; then
  echo "$bin writes model version $written at level 1, not $version: set FAST_MODEL_RELEASED to true in" >&2
  echo "src/model/model_version.h and rebuild" >&2
  exit 1
fi

mkdir -p "$out/parts"
check() {  # ARCHIVE INPUT: decodes back to INPUT, and is of the fast model
  "$bin" -dc "$1" >"$work/back"
  cmp -s "$work/back" "$2" || { echo "$1 does not decode to $2" >&2; exit 1; }
  [ "$(od -An -tu1 -j5 -N1 "$1" | tr -d ' ')" = "$version" ] || { echo "$1: not model $version" >&2; exit 1; }
}
while read -r input _; do
  "$bin" -1 -c <"$golden/$input" >"$out/$input.l3p"
  check "$out/$input.l3p" "$golden/$input"
  echo "wrote $out/$input.l3p ($(stat -c %s "$out/$input.l3p") bytes)"
done <"$golden/l3split_streams.xxh128"
for input in cbr128_joint.mp3 cover_art.mp3; do
  "$bin" -1 -T4 --section-size=8K -c <"$golden/$input" >"$out/parts/$input.l3p"
  check "$out/parts/$input.l3p" "$golden/$input"
  echo "wrote $out/parts/$input.l3p ($(stat -c %s "$out/parts/$input.l3p") bytes)"
done

# The digest: the model-version test prints it (and fails while another one
# is pinned; that failure is expected here).
line=$({ "$tests" --gtest_filter='ModelVersion.FastModelsCodedForm*' 2>&1 || true; } | sed -n 's/^fast model coded form: //p')
read -r high low <<<"$line"
[ -n "${low:-}" ] || { echo "the model-version test printed no digest" >&2; exit 1; }
high_line="constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_HIGH = 0x$high;"
low_line="constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_LOW = 0x$low;"
if [ "$pin" = --pin ]; then
  sed -i -e "s/^constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_HIGH = .*;$/$high_line/" \
    -e "s/^constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_LOW = .*;$/$low_line/" src/model/model_version.h
  grep -qxF "$high_line" src/model/model_version.h && grep -qxF "$low_line" src/model/model_version.h ||
    { echo "could not pin the digest in src/model/model_version.h" >&2; exit 1; }
  echo "pinned in src/model/model_version.h (rebuild and run the tests):"
else
  echo "the digest to pin in src/model/model_version.h:"
fi
echo "$high_line"
echo "$low_line"
