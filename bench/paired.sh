#!/usr/bin/env bash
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
# Printed per job: B's median wall time and the medians of the pairs' A/B
# ratios. Single runs on shared machines vary by 15 % and more; pairing
# keeps the ratio meaningful while the machine's speed drifts. Needs
# farm-bench (the build farm's timer); without it, hyperfine times A and B
# one after the other (means, not paired).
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
for job in d c; do
  if [ $job = d ]; then in_a=$work/a in_b=$work/b what=decompress; else in_a=$dir in_b=$dir what=compress; fi
  if command -v farm-bench >/dev/null; then
    farm-bench -n "$pairs" --warmup 1 --timeout 3600 --vs "$work/job.sh $ref $job $in_b" -- \
      "$work/job.sh" "$bin" $job "$in_a" >"$work/$job.txt" 2>&1
    b=$(awk '/^B wall s/ {print $5}' "$work/$job.txt")
    r=$(awk '/^A\/B wall/ {print $3 " / " $4 " / " $5}' "$work/$job.txt")
    [ -n "$b" ] && [ -n "$r" ] || { cat "$work/$job.txt" >&2; exit 1; }
    echo "$what: B median ${b} s, A/B wall min / median / max ${r}"
  else
    hyperfine -N -r "$pairs" -n A "$work/job.sh $bin $job $in_a" -n B "$work/job.sh $ref $job $in_b" | \
      sed "s/^/$what: /"
  fi
done
