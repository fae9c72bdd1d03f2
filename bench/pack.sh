#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# l3pack benchmark over a folder of files (default ../corpus beside the
# checkout, as bench/make_corpus.sh makes it):
#   bench/pack.sh [FOLDER]     every file of FOLDER
#   bench/pack.sh --tiny       one small generated file (used by the tests)
# Per file: size, l3pack saving, xz -9 and zstd -19 savings, l3pack's
# compress MB/s (with verification, the default) and decompress MB/s, the
# compress MB/s of xz -9 and zstd -19 (MB of the original per second of wall
# time, one run each), peak RSS of l3pack's compress and decompress
# (/usr/bin/time -f %M), and whether the round trip gave identical bytes;
# then the average row (savings and speeds averaged over files).
# bench/plot_saving.py draws docs/saving.png from this table.
set -euo pipefail
cd "$(dirname "$0")/.."
tiny=0 dir=${1:-../corpus}
[ "${1:-}" = --tiny ] && tiny=1
scripts/deps.sh
. bench/l3pack_bin.sh
work=${L3_BENCH_DIR:-build/bench-pack}
mkdir -p "$work"
if [ $tiny = 1 ]; then
  dir=$work/in
  mkdir -p "$dir"
  sox -n -r 44100 -c 2 -b 16 "$work/t.wav" synth 2 sine 300-3000 2>/dev/null
  lame --quiet -b 128 "$work/t.wav" "$dir/tiny.mp3"
  rm -f "$work/t.wav"
fi
now() { date +%s.%N; }
mbps() { echo "scale=2; $1 / 1000000 / ($2)" | bc; }
saving() { echo "scale=2; 100 * ($1 - $2) / $1" | bc; }
printf '| file | bytes | l3pack saving %% | xz -9 %% | zstd -19 %% | compress MB/s | decompress MB/s | xz -9 MB/s | zstd -19 MB/s | RSS c/d MiB | identical |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
n=0 s_l=0 s_x=0 s_z=0 s_c=0 s_d=0 s_xc=0 s_zc=0 max_rss=0 all_ok=yes
for f in "$dir"/*; do
  [ -f "$f" ] || continue
  size=$(stat -c %s "$f")
  [ "$size" -gt 0 ] || continue
  a=$work/a.l3p b=$work/b.out
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss_c" "$bin" -c "$f" > "$a"
  t1=$(now)
  /usr/bin/time -f %M -o "$work/rss_d" "$bin" -dc "$a" > "$b"
  t2=$(now)
  ok=no; cmp -s "$f" "$b" && ok=yes
  [ $ok = yes ] || all_ok=no
  asz=$(stat -c %s "$a")
  t3=$(now)
  xz -9 -c "$f" > "$work/x.xz"
  t4=$(now)
  zstd -19 -q -c "$f" > "$work/z.zst"
  t5=$(now)
  xsz=$(stat -c %s "$work/x.xz") zsz=$(stat -c %s "$work/z.zst")
  rc=$(( $(tail -1 "$work/rss_c") / 1024 )) rd=$(( $(tail -1 "$work/rss_d") / 1024 ))
  sl=$(saving "$size" "$asz") sx=$(saving "$size" "$xsz") sz=$(saving "$size" "$zsz")
  c=$(mbps "$size" "$t1 - $t0") d=$(mbps "$size" "$t2 - $t1")
  xc=$(mbps "$size" "$t4 - $t3") zc=$(mbps "$size" "$t5 - $t4")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s | %s |\n' "$(basename "$f")" "$size" "$sl" "$sx" "$sz" "$c" "$d" "$xc" "$zc" "$rc" "$rd" "$ok"
  n=$((n + 1))
  s_l=$(echo "$s_l + $sl" | bc) s_x=$(echo "$s_x + $sx" | bc) s_z=$(echo "$s_z + $sz" | bc)
  s_c=$(echo "$s_c + $c" | bc) s_d=$(echo "$s_d + $d" | bc)
  s_xc=$(echo "$s_xc + $xc" | bc) s_zc=$(echo "$s_zc + $zc" | bc)
  for r in $rc $rd; do [ "$r" -gt "$max_rss" ] && max_rss=$r; done
done
[ $n -gt 0 ] || { echo "no files in $dir"; exit 1; }
avg() { echo "scale=2; $1 / $n" | bc; }
printf '| **average of %s** | | %s | %s | %s | %s | %s | %s | %s | max %s | %s |\n' "$n" "$(avg "$s_l")" "$(avg "$s_x")" "$(avg "$s_z")" "$(avg "$s_c")" "$(avg "$s_d")" "$(avg "$s_xc")" "$(avg "$s_zc")" "$max_rss" "$all_ok"
[ $all_ok = yes ]
