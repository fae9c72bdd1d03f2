#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Paired timing of two l3pack builds over the music files of a folder (the
# measurement set made by bench/make_corpus.sh):
#   bench/paired.sh REFERENCE_L3PACK [FOLDER] [PAIRS]
#   bench/paired.sh --tiny    the build against itself on one small generated
#                             file, one pair (used by the tests)
# A is $L3PACK_BIN (else the release build, built first), B the reference.
# Each build compresses every t*.mp3 of FOLDER (default ../corpus) into
# archives of its own; then A and B run in turn, PAIRS times each (default
# 10): "decompress" decodes all of a build's archives one after another,
# "compress" compresses all the files (with verification, the default).
# Printed per job: B's median wall time and the min / median / max of the
# pairs' A/B wall-time ratios. Single runs on shared machines vary by 15 %
# and more; pairing keeps the ratio meaningful while the machine's speed
# drifts. A pair runs A then B, the next one B then A, after one pair that
# is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/paired.sh REFERENCE_L3PACK [FOLDER] [PAIRS] | --tiny" >&2; exit 2; }
scripts/deps.sh
. bench/l3pack_bin.sh
work=$(realpath -m "${L3_BENCH_DIR:-build/bench-paired}")
rm -rf "$work/a" "$work/b"
mkdir -p "$work/a" "$work/b"
if [ "$1" = --tiny ]; then
  ref=$bin dir=$work/in pairs=1
  mkdir -p "$dir"
  sox -n -r 44100 -c 2 -b 16 "$work/t.wav" synth 1 sine 300-3000 2>/dev/null
  lame --quiet -b 128 "$work/t.wav" "$dir/t_tiny.mp3"
  rm -f "$work/t.wav"
else
  ref=$(realpath "$1") dir=$(realpath "${2:-../corpus}") pairs=${3:-10}
fi
set -- "$dir"/t*.mp3
[ -f "$1" ] || { echo "no t*.mp3 files in $dir" >&2; exit 1; }
for f in "$@"; do
  n=$(basename "$f")
  "$bin" -c <"$f" >"$work/a/$n.l3p"
  "$ref" -c <"$f" >"$work/b/$n.l3p"
done
# One job over every file: decompress (d) or compress (c) with one build.
cat >"$work/job.sh" <<'EOF'
#!/bin/sh
# job.sh BINARY d|c ARCHIVES_OR_INPUT_FOLDER
if [ "$2" = d ]; then
  for a in "$3"/*.l3p; do "$1" -dc "$a" >/dev/null || exit 1; done
else
  for f in "$3"/t*.mp3; do "$1" -c <"$f" >/dev/null || exit 1; done
fi
EOF
chmod +x "$work/job.sh"
echo "A: $bin"
echo "B: $ref"
echo "files: $# from $dir; pairs: $pairs"
now_ns() { date +%s%N; }
# Wall nanoseconds of one run of job.sh; a failed run stops the script.
timed() {
  local t0 t1
  t0=$(now_ns)
  "$work/job.sh" "$@" || { echo "job failed: $*" >&2; exit 1; }
  t1=$(now_ns)
  echo "$(( t1 - t0 ))"
}
# The min, median and max of the numbers on standard input, one a line.
spread() {
  sort -g | awk '{v[NR] = $1} END {print v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR]}'
}
for job in d c; do
  if [ $job = d ]; then in_a=$work/a in_b=$work/b what=decompress; else in_a=$dir in_b=$dir what=compress; fi
  : >"$work/$job.txt"
  for p in $(seq 0 "$pairs"); do
    # (One assignment a line: in a line of several, a failed run before the
    # last would not stop the script.)
    if [ $((p % 2)) = 0 ]; then
      ta=$(timed "$bin" $job "$in_a")
      tb=$(timed "$ref" $job "$in_b")
    else
      tb=$(timed "$ref" $job "$in_b")
      ta=$(timed "$bin" $job "$in_a")
    fi
    [ "$p" = 0 ] || echo "$ta $tb" >>"$work/$job.txt"  # pair 0 warms the caches
  done
  [ -s "$work/$job.txt" ] || { echo "no pairs timed" >&2; exit 1; }
  b=$(awk '{print $2 / 1e9}' "$work/$job.txt" | spread | awk '{print $2}')
  read -r lo mid hi < <(awk '{print $1 / $2}' "$work/$job.txt" | spread)
  echo "$what: B median ${b} s, A/B wall min / median / max $(printf '%.4f / %.4f / %.4f' "$lo" "$mid" "$hi")"
done
