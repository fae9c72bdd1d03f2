#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the libFuzzer targets with clang (address + undefined sanitizers),
# seeds their corpora from the conformance streams, small lame files and the
# test suite's stream generator, and
# runs each for SECONDS seconds (default 60).
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
L3_FUZZ=1 scripts/deps.sh
build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DL3_SANITIZE=ON -DL3_FUZZ=ON -DL3_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target l3split make_seeds fuzz_round_trip fuzz_decode fuzz_record_fields l3pack fuzz_archive fuzz_unpack fuzz_image image_seeds
corpus=$build/corpus
mkdir -p "$corpus/seeds" "$corpus/pairs"
vectors=${L3_VECTORS_DIR:-../shared/vectors}
if [ -d "$vectors" ]; then
  for f in "$vectors"/*.bit; do head -c 20000 "$f" > "$corpus/seeds/$(basename "$f")"; done
else
  echo "conformance streams not found in $vectors; seeding from lame files only"
fi
if command -v lame >/dev/null && command -v sox >/dev/null; then
  sox -n -r 24000 -c 1 -b 16 "$corpus/tone.wav" synth 0.3 sine 440 2>/dev/null
  lame --quiet -b 8 "$corpus/tone.wav" "$corpus/seeds/lame8k.mp3"
  lame --quiet -p -b 32 "$corpus/tone.wav" "$corpus/seeds/lame32crc.mp3"
fi
"$build/fuzz/make_seeds" "$corpus/seeds" 24
# Decoder pairs: two length bytes, then a frame stream and a literal stream.
for f in "$corpus"/seeds/*; do
  "$build/l3split" e "$f" "$corpus/x.frames" "$corpus/x.lits" 2>/dev/null
  n=$(stat -c %s "$corpus/x.frames")
  { printf "\\x$(printf %02x $((n >> 8 & 255)))\\x$(printf %02x $((n & 255)))"; cat "$corpus/x.frames" "$corpus/x.lits"; } > "$corpus/pairs/$(basename "$f")"
done
# Archives: small l3pack archives of the seeds, in both modes.
fuzz/make_archive_seeds.sh "$build/src/pack/l3pack" "$corpus/archives" "$corpus"/seeds/*
# Coded frame data: the payload that follows an archive's 8-byte header and
# first chunk head (the frame coder's output in a model archive).
mkdir -p "$corpus/coded"
for a in "$corpus"/archives/*; do
  [ -f "$a" ] && tail -c +14 "$a" > "$corpus/coded/$(basename "$a")"
done
# Coded images: the test fixtures coded by the recompressor, each behind
# its recorded JPEG size; and the fixtures themselves for the finder.
mkdir -p "$corpus/images"
"$build/fuzz/image_seeds" "$corpus/images" tests/image/fixtures/*.jpg
export ASAN_OPTIONS=detect_leaks=0
status=0
run_target() {  # target max_len seed-folder
  local target=$1 log=$build/$1.log
  mkdir -p "$corpus/$target"
  if "$build/fuzz/$target" -max_total_time="$secs" -max_len="$2" -rss_limit_mb=4096 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$build/$target-" "$corpus/$target" "$3" >"$log" 2>&1; then
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no failure"
  else
    echo "$target: FAILED"; grep -vE 'WARNING: ASan doesn.t fully support' "$log" | tail -40
    status=1
  fi
}
run_target fuzz_round_trip 65536 "$corpus/seeds"
run_target fuzz_record_fields 65536 "$corpus/seeds"
run_target fuzz_decode 200000 "$corpus/pairs"
run_target fuzz_archive 200000 "$corpus/archives"
run_target fuzz_unpack 200000 "$corpus/coded"
run_target fuzz_image 65536 "$corpus/images"
exit $status
