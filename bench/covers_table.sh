#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The cover-art table over the set bench/make_covers.sh makes: for each
# cover, its size and kind, its bytes, what it adds to the archive (the
# archive of the file with it minus that of the same remux without it),
# compression and decompression wall times with -T1 and -T4, and whether
# every round trip gave the file back; then the totals and the time to
# decompress all archives with images against all without (paired rounds,
# alternating which set goes first; the median ratio).
#   bench/covers_table.sh [COVERS] [ROUNDS]     (default covers, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/l3pack_bin.sh
covers=$(realpath "${1:-covers}")
rounds=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
secs() { echo "$2 - $1" | bc -l | xargs printf '%.2f'; }
printf '| cover | pixels | kind | q | image bytes | archive without | archive with | growth | growth/image | -c T1 s | -c T4 s | -dc T1 s | -dc T4 s | round trips |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
total_image=0 total_growth=0
mkdir -p "$work/with" "$work/without"
tail -n +2 "$covers/covers.tsv" | while IFS=$'\t' read -r name music pixels kind quality image_bytes; do
  w=$covers/with/$name.mp3 wo=$covers/without/$name.mp3
  t0=$(now); "$bin" -T1 -c "$w" > "$work/with/$name.l3p"; t1=$(now)
  "$bin" -T4 -c "$w" > "$work/$name.t4.l3p"; t2=$(now)
  "$bin" -T1 -c "$wo" > "$work/without/$name.l3p"
  t3=$(now); "$bin" -T1 -dc "$work/with/$name.l3p" > "$work/back1"; t4=$(now)
  "$bin" -T4 -dc "$work/$name.t4.l3p" > "$work/back4"; t5=$(now)
  ok=identical
  for b in "$work/back1" "$work/back4"; do cmp -s "$b" "$w" || ok=DIFFERENT; done
  "$bin" -T4 -dc "$work/with/$name.l3p" | cmp -s - "$w" || ok=DIFFERENT
  "$bin" -T1 -dc "$work/$name.t4.l3p" | cmp -s - "$w" || ok=DIFFERENT
  a=$(stat -c %s "$work/with/$name.l3p") b=$(stat -c %s "$work/without/$name.l3p")
  g=$((a - b))
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %.3f | %s | %s | %s | %s | %s |\n' "$name" "$pixels" "$kind" \
    "$quality" "$image_bytes" "$b" "$a" "$g" "$(echo "$g / $image_bytes" | bc -l)" "$(secs "$t0" "$t1")" \
    "$(secs "$t1" "$t2")" "$(secs "$t3" "$t4")" "$(secs "$t4" "$t5")" "$ok"
  echo "$image_bytes $g" >> "$work/sums"
done
read -r ti tg <<< "$(awk '{i += $1; g += $2} END {print i, g}' "$work/sums")"
printf '\nall covers: %s image bytes, archives grew by %s bytes: %.3f of the images'"'"' bytes\n' "$ti" "$tg" \
  "$(echo "$tg / $ti" | bc -l)"
# Decompressing every archive of a set, one after another, -T1.
dc_set() { local t0; t0=$(now); for a in "$work/$1"/*.l3p; do "$bin" -T1 -dc "$a" > /dev/null; done; secs "$t0" "$(now)"; }
ratios=()
for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then w=$(dc_set with); o=$(dc_set without); else o=$(dc_set without); w=$(dc_set with); fi
  ratios+=("$(echo "$w / $o" | bc -l | xargs printf '%.3f')")
  echo "round $r: -dc -T1 of all: with images $w s, without $o s"
done
printf 'decompression with/without images, median of %s paired rounds: %s\n' "$rounds" \
  "$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')"
