#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# l3pack benchmark over a folder of files (default ../corpus beside the
# checkout, as bench/make_corpus.sh makes it):
#   bench/pack.sh [FOLDER]     every file of FOLDER
#   bench/pack.sh --tiny       one small generated file (used by the tests)
# Per file: size; the savings of l3pack at level 1 (the fast level) and at
# the default level 6, of xz -9 and of zstd -19; l3pack's compress MB/s
# (with verification, the default) and decompress MB/s at each level; the
# compress MB/s of xz -9 and zstd -19 (MB of the original per second of wall
# time of the whole process, one run each); peak RSS of l3pack's compress and
# decompress at each level (/usr/bin/time -f %M); and whether both round
# trips gave identical bytes. Then the average row (savings and speeds
# averaged over files). Every process runs on one core: l3pack with -T1
# (a file whole; its coder and its verifier, two threads, share the core),
# xz and zstd single-threaded, all pinned by taskset to core $L3_BENCH_CPU
# (default the last one). The
# command, the machine and the model version each level wrote come first.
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
cpu=${L3_BENCH_CPU:-$(($(nproc) - 1))}
pin=(taskset -c "$cpu")
now() { date +%s.%N; }
mbps() { echo "scale=2; $1 / 1000000 / ($2)" | bc; }
saving() { echo "scale=2; 100 * ($1 - $2) / $1" | bc; }
model_of() { od -An -tu1 -j5 -N1 "$1" | tr -d ' '; }
echo "# bench/pack.sh $*"
echo "- l3pack: $bin ($("$bin" -V | head -1); commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ', with changes')); $(xz --version | head -1); $(zstd --version | sed 's/^[* ]*//; s/, by .*//')"
echo "- machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(uname -sr); load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "- one core: \`taskset -c $cpu\` for every process: \`l3pack -T1 -1|-6 -q -c FILE\`, \`l3pack -T1 -dc ARCHIVE\`, \`xz -9 -c FILE\`, \`zstd -19 -q -c FILE\`; one run each"
echo
printf '| file | bytes | -1 saving %% | -6 saving %% | xz -9 %% | zstd -19 %% | -1 compress MB/s | -1 decompress MB/s | -6 compress MB/s | -6 decompress MB/s | xz -9 MB/s | zstd -19 MB/s | -1 RSS c/d MiB | -6 RSS c/d MiB | identical |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
n=0 all_ok=yes max_rss=0 models=
declare -A sum=()
add() { sum[$1]=$(echo "${sum[$1]:-0} + $2" | bc); }
for f in "$dir"/*; do
  [ -f "$f" ] || continue
  size=$(stat -c %s "$f")
  [ "$size" -gt 0 ] || continue
  row=("$(basename "$f")" "$size") ok=yes
  declare -A sv=() cs=() ds=() rss=()
  for level in 1 6; do
    a=$work/a$level.l3p b=$work/b.out
    t0=$(now)
    /usr/bin/time -f %M -o "$work/rss_c" "${pin[@]}" "$bin" -T1 -$level -q -c "$f" > "$a"
    t1=$(now)
    /usr/bin/time -f %M -o "$work/rss_d" "${pin[@]}" "$bin" -T1 -dc "$a" > "$b"
    t2=$(now)
    cmp -s "$f" "$b" || ok=no
    models="$models $level:$(model_of "$a")"
    sv[$level]=$(saving "$size" "$(stat -c %s "$a")")
    cs[$level]=$(mbps "$size" "$t1 - $t0") ds[$level]=$(mbps "$size" "$t2 - $t1")
    rc=$(( $(tail -1 "$work/rss_c") / 1024 )) rd=$(( $(tail -1 "$work/rss_d") / 1024 ))
    rss[$level]="$rc / $rd"
    for r in $rc $rd; do [ "$r" -gt "$max_rss" ] && max_rss=$r; done
  done
  [ $ok = yes ] || all_ok=no
  t3=$(now)
  "${pin[@]}" xz -9 -c "$f" > "$work/x.xz"
  t4=$(now)
  "${pin[@]}" zstd -19 -q -c "$f" > "$work/z.zst"
  t5=$(now)
  sx=$(saving "$size" "$(stat -c %s "$work/x.xz")") sz=$(saving "$size" "$(stat -c %s "$work/z.zst")")
  xc=$(mbps "$size" "$t4 - $t3") zc=$(mbps "$size" "$t5 - $t4")
  row+=("${sv[1]}" "${sv[6]}" "$sx" "$sz" "${cs[1]}" "${ds[1]}" "${cs[6]}" "${ds[6]}" "$xc" "$zc" "${rss[1]}" "${rss[6]}" "$ok")
  printf '| %s ' "${row[@]}"
  printf '|\n'
  n=$((n + 1))
  i=0
  for v in "${row[@]:2:10}"; do add $i "$v"; i=$((i + 1)); done
done
[ $n -gt 0 ] || { echo "no files in $dir"; exit 1; }
avg() { echo "scale=2; ${sum[$1]} / $n" | bc; }
printf '| **average of %s** | ' "$n"
for i in $(seq 0 9); do printf '| %s ' "$(avg $i)"; done
printf '| max %s | | %s |\n' "$max_rss" "$all_ok"
echo
written() { tr ' ' '\n' <<<"$models" | sed -n "s/^$1://p" | sort -u | paste -sd, -; }
echo "Model version of the archives: level 1 $(written 1), level 6 $(written 6) (the fast model is 11, the strong one 10); load $(cut -d' ' -f1-3 /proc/loadavg) at the end."
[ $all_ok = yes ]
