#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# levels.sh - the fast level against the default, per encoder class:
#   bench/levels.sh [FOLDER] [ROUNDS]   the music files of FOLDER (default
#                                       ../corpus), ROUNDS timing rounds (5)
#   bench/levels.sh --tiny              one small generated file, one round
#                                       (used by the tests)
# Per class (from the file name: *_cbr320.mp3, _cbr192, _cbr128, _v0, _v2,
# _v5, _lsf; other files are left out) and for all of them: the MP3 bytes,
# the archives of `l3pack -6` (the default, model 10) and `l3pack -1` (the
# fast model) with their savings and the difference in points, and the
# speed of level 1 against level 6 for decompression (`-dc`) and for
# compression with verification (`-c`, the default): whole processes of
# `l3pack -T1` (a file whole; compressing, its coder and its verifier are two
# threads that share the core) pinned to one core
# (`taskset -c $L3_BENCH_CPU`, default the last core), in ROUNDS rounds;
# each round times every file at both levels, one right after the other,
# level 6 first in odd rounds and level 1 first in even ones. A class's
# time in a round is the sum over its files; the ratio is level 6's median
# over level 1's (above 1: level 1 is faster). Every archive is checked to
# decode to its input and to name the model its level writes.
# It needs a build in which level 1 writes the fast model (it is released);
# with another it says so and stops (exit 3).
set -euo pipefail
cd "$(dirname "$0")/.."
tiny=0
[ "${1:-}" = --tiny ] && tiny=1
scripts/deps.sh
. bench/l3pack_bin.sh
command -v taskset >/dev/null || { echo "levels.sh: needs taskset (util-linux)" >&2; exit 1; }
work=$(realpath -m "${L3_BENCH_DIR:-build/bench-levels}")
rm -rf "$work"
mkdir -p "$work"
if [ $tiny = 1 ]; then
  dir=$work/in rounds=1
  mkdir -p "$dir"
  sox -n -r 44100 -c 2 -b 16 "$work/t.wav" synth 2 sine 300-3000 2>/dev/null
  lame --quiet -b 128 "$work/t.wav" "$dir/tiny_cbr128.mp3"
  rm -f "$work/t.wav"
else
  dir=$(realpath "${1:-../corpus}") rounds=${2:-5}
fi
cpu=${L3_BENCH_CPU:-$(($(nproc) - 1))}
files=()
for f in "$dir"/*; do
  [[ -f $f && $(basename "$f") =~ _(cbr320|cbr192|cbr128|v0|v2|v5|lsf)\.mp3$ ]] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "levels.sh: no music files (*_cbr128.mp3 ... *_lsf.mp3) in $dir" >&2; exit 1; }

model_of() { od -An -tu1 -j5 -N1 "$1" | tr -d ' '; }
fast=$(sed -n 's/^constexpr uint8_t FAST_MODEL_VERSION = \([0-9]*\);$/\1/p' src/model/model_version.h)
strong=$(sed -n 's/^constexpr uint8_t MODEL_VERSION = \([0-9]*\);$/\1/p' src/model/model_version.h)
head -c 200000 "${files[0]}" >"$work/probe.mp3"
"$bin" -q -1 -c "$work/probe.mp3" >"$work/probe.l3p"
if [ "$(model_of "$work/probe.l3p")" != "$fast" ]; then
  echo "levels.sh: $bin writes model version $(model_of "$work/probe.l3p") at level 1: the fast model" \
    "(model version $fast) is not released in this build, so there is no fast level to measure" >&2
  exit 3
fi

echo "# bench/levels.sh $*"
echo "- l3pack: $bin ($("$bin" -V | head -1); commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet HEAD 2>/dev/null || echo ', with changes'))"
echo "- machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores, $(uname -sr); load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "- timed: \`taskset -c $cpu $bin -T1 -6|-1 -c FILE\` and \`... -T1 -dc ARCHIVE\`, $rounds rounds"
echo

# Archives, sizes and round trips.
sizes=$work/sizes times=$work/times
: >"$sizes"
: >"$times"
for f in "${files[@]}"; do
  n=$(basename "$f")
  for level in 6 1; do
    a=$work/$n.$level.l3p
    taskset -c "$cpu" "$bin" -T1 -$level -c "$f" >"$a"
    want=$strong
    [ $level = 1 ] && want=$fast
    [ "$(model_of "$a")" = "$want" ] || { echo "levels.sh: $n at level $level: model $(model_of "$a"), not $want" >&2; exit 1; }
    taskset -c "$cpu" "$bin" -T1 -dc "$a" | cmp -s - "$f" || { echo "levels.sh: $n at level $level: round trip differs" >&2; exit 1; }
  done
  echo "$n $(stat -c %s "$f") $(stat -c %s "$work/$n.6.l3p") $(stat -c %s "$work/$n.1.l3p")" >>"$sizes"
done

# Timing: seconds of wall time of one whole process.
run_time() {  # OUT CMD...: runs CMD with standard output to OUT, prints its seconds
  local out=$1 t0 t1
  shift
  t0=$(date +%s%N)
  "$@" >"$out"
  t1=$(date +%s%N)
  echo "scale=6; ($t1 - $t0) / 1000000000" | bc
}
for ((r = 1; r <= rounds; r++)); do
  order="6 1"
  [ $((r % 2)) = 0 ] && order="1 6"
  for f in "${files[@]}"; do
    n=$(basename "$f")
    for job in compress decompress; do
      for level in $order; do
        if [ $job = compress ]; then
          s=$(run_time "$work/again.l3p" taskset -c "$cpu" "$bin" -T1 -$level -c "$f")
        else
          s=$(run_time /dev/null taskset -c "$cpu" "$bin" -T1 -dc "$work/$n.$level.l3p")
        fi
        echo "$r $n $job $level $s" >>"$times"
      done
    done
  done
done

python3 - "$sizes" "$times" "$rounds" <<'EOF'
import re
import statistics
import sys

sizes_path, times_path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
CLASSES = [("cbr320", "CBR 320k"), ("cbr192", "CBR 192k"), ("cbr128", "CBR 128k"), ("v0", "VBR V0"),
           ("v2", "VBR V2"), ("v5", "VBR V5"), ("lsf", "MPEG-2 22/24 kHz 64k (lsf)")]
cls = lambda name: re.search(r"_(cbr320|cbr192|cbr128|v0|v2|v5|lsf)\.mp3$", name).group(1)
sizes = {}
for line in open(sizes_path):
    n, mp3, strong, fast = line.split()
    sizes[n] = (int(mp3), int(strong), int(fast))
times = {}  # (round, file, job, level) -> seconds
for line in open(times_path):
    r, n, job, level, s = line.split()
    times[(int(r), n, job, level)] = float(s)


def median_time(names, job, level):
    return statistics.median(sum(times[(r, n, job, level)] for n in names) for r in range(1, rounds + 1))


print("| class | files | MP3 bytes | -6 (model 10) packed | saving | -1 (fast model) packed | saving | points "
      "| decompress speed -1/-6 | compress+verify speed -1/-6 |")
print("|---|---|---|---|---|---|---|---|---|---|")
groups = [(label, [n for n in sizes if cls(n) == k]) for k, label in CLASSES]
groups = [(label, names) for label, names in groups if names] + [("all files", list(sizes))]
for label, names in groups:
    mp3 = sum(sizes[n][0] for n in names)
    strong = sum(sizes[n][1] for n in names)
    fast = sum(sizes[n][2] for n in names)
    s6, s1 = 100 * (mp3 - strong) / mp3, 100 * (mp3 - fast) / mp3
    d = median_time(names, "decompress", "6") / median_time(names, "decompress", "1")
    c = median_time(names, "compress", "6") / median_time(names, "compress", "1")
    bold = "**" if label == "all files" else ""
    print(f"| {bold}{label}{bold} | {len(names)} | {mp3:,} | {strong:,} | {s6:.2f}% | {fast:,} | {s1:.2f}% "
          f"| {s1 - s6:+.2f} | {d:.2f} | {c:.2f} |")
names = list(sizes)
mb = sum(sizes[n][0] for n in names) / 1e6
print()
print(f"All files, MB of MP3 per second (median round): level 6 decompress {mb / median_time(names, 'decompress', '6'):.2f}, "
      f"compress with verification {mb / median_time(names, 'compress', '6'):.2f}; level 1 decompress "
      f"{mb / median_time(names, 'decompress', '1'):.2f}, compress with verification {mb / median_time(names, 'compress', '1'):.2f}.")
pairs = {job: sorted(times[(r, n, job, "6")] / times[(r, n, job, "1")] for r in range(1, rounds + 1) for n in names)
         for job in ("decompress", "compress")}
print("Per-file pairs, -6/-1 time: " + "; ".join(
    f"{job} min {v[0]:.2f}, median {statistics.median(v):.2f}, max {v[-1]:.2f}" for job, v in pairs.items()) + ".")
EOF
echo
echo "(load $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
