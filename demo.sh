#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds l3split and l3pack, makes a sample MP3 with lame (or takes the file
# given as the first argument), splits it into a frame stream and a literal
# stream, rebuilds it, then compresses it with l3pack and decompresses it, and
# reports the sizes and whether each rebuilt file is identical.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target l3split l3pack >/dev/null
work=build/demo
mkdir -p "$work"
input=${1:-}
if [ -z "$input" ]; then
  input=$work/sample.mp3
  if [ ! -s "$input" ]; then
    # Ten seconds of two tone sweeps with a little noise, joint stereo at 128 kbit/s.
    sox -V1 -n -r 44100 -c 2 -b 16 "$work/sample.wav" synth 10 sine 200-4000 sine 300-3000 \
      synth 10 whitenoise amod 0.05 vol 0.5
    lame --quiet -b 128 "$work/sample.wav" "$input"
  fi
fi
bin=build/release/l3split
start=$(date +%s.%N)
"$bin" e "$input" "$work/sample.frames" "$work/sample.lits"
mid=$(date +%s.%N)
"$bin" d "$work/sample.frames" "$work/sample.lits" "$work/sample.back.mp3"
end=$(date +%s.%N)
size() { stat -c %s "$1"; }
printf 'input           %s: %d bytes\n' "$input" "$(size "$input")"
printf 'frame stream    %s: %d bytes\n' "$work/sample.frames" "$(size "$work/sample.frames")"
printf 'literal stream  %s: %d bytes\n' "$work/sample.lits" "$(size "$work/sample.lits")"
printf 'encode %.3f s, decode %.3f s\n' "$(echo "$mid - $start" | bc)" "$(echo "$end - $mid" | bc)"
if cmp -s "$input" "$work/sample.back.mp3"; then
  echo "rebuilt file is identical to the input"
else
  echo "rebuilt file DIFFERS from the input" >&2
  exit 1
fi
pack=build/release/src/pack/l3pack
start=$(date +%s.%N)
"$pack" -c -f "$input" > "$work/sample.l3p"
mid=$(date +%s.%N)
"$pack" -dc "$work/sample.l3p" > "$work/sample.unpacked.mp3"
end=$(date +%s.%N)
printf 'l3pack archive  %s: %d bytes (%.2f %% smaller than the input)\n' "$work/sample.l3p" \
  "$(size "$work/sample.l3p")" "$(echo "100 * ($(size "$input") - $(size "$work/sample.l3p")) / $(size "$input")" | bc -l)"
printf 'compress (verified) %.3f s, decompress %.3f s\n' "$(echo "$mid - $start" | bc)" "$(echo "$end - $mid" | bc)"
if cmp -s "$input" "$work/sample.unpacked.mp3"; then
  echo "decompressed file is identical to the input"
else
  echo "decompressed file DIFFERS from the input" >&2
  exit 1
fi
