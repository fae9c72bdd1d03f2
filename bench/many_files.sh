#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# l3pack on many files in one run: 100 copies of a 3.3 KB MP3 (0.15 s of a
# tone, lame -b 128) and 20 files of 300 KB (heads of a 20 s lame -V 5
# file), each set compressed (with verification) and decompressed by one
# l3pack process, timed by hyperfine (mean of 5 runs). Prints milliseconds
# per file; with L3PACK_BASE set, the same for that binary, run after run.
#   bench/many_files.sh            (L3PACK_BIN: the binary; default the release build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
. bench/l3pack_bin.sh
work=${L3_BENCH_DIR:-build/bench-many}
rm -rf "$work" && mkdir -p "$work/small" "$work/medium"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 0.15 sine 440 2>/dev/null
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth 20 pluck C3 pluck E3 pluck G3 tremolo 3 40 2>/dev/null
lame --quiet -V 5 "$work/music.wav" "$work/music.mp3"
for i in $(seq 1 100); do cp "$work/tone.mp3" "$work/small/s$i.mp3"; done
for i in $(seq 1 20); do head -c 300000 "$work/music.mp3" > "$work/medium/m$i.mp3"; done
"$bin" -q -k "$work"/small/*.mp3 "$work"/medium/*.mp3
mean() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"; }
row() {  # binary, set, files: ms per file compressing and decompressing
  local b=$1 set=$2 n=$3 c d
  c=$(hyperfine -N -w 1 -r 5 --output=null --export-json "$work/c.json" \
        "$b -q -c -f $(echo "$work/$set"/*.mp3)" >/dev/null && mean "$work/c.json")
  d=$(hyperfine -N -w 1 -r 5 --output=null --export-json "$work/d.json" \
        "$b -q -d -c $(echo "$work/$set"/*.l3p)" >/dev/null && mean "$work/d.json")
  printf '%-10s %-7s %4d files  compress %7.2f ms/file  decompress %7.2f ms/file\n' "$4" "$set" "$n" \
    "$(echo "$c * 1000 / $n" | bc -l)" "$(echo "$d * 1000 / $n" | bc -l)"
}
for set in small medium; do
  n=$(ls "$work/$set"/*.mp3 | wc -l)
  row "$bin" $set "$n" this
  if [ -n "${L3PACK_BASE:-}" ]; then row "$L3PACK_BASE" $set "$n" base; fi
done
