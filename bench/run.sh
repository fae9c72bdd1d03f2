#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Throughput benchmark: encode and decode against a full MP3 decoder
# (mpg123 -t) and the I/O floor (cat of the same bytes), side by side.
#   bench/run.sh          about two minutes of audio per file, plus a >= 100 MB file
#   bench/run.sh --tiny   a few seconds of audio, one run each (used by the tests)
# Prints MB/s of MP3 for each command, the ratios, and peak RSS.
set -euo pipefail
cd "$(dirname "$0")/.."
tiny=0
[ "${1:-}" = --tiny ] && tiny=1
scripts/deps.sh
if [ -n "${L3_BIN:-}" ]; then
  bin=$L3_BIN  # a binary built elsewhere (the test suite passes its own)
else
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j "$(nproc)" --target l3split >/dev/null
  bin=$PWD/build/release/l3split
fi
work=${L3_BENCH_DIR:-build/bench$([ $tiny = 1 ] && echo -tiny || true)}
mkdir -p "$work"
secs=120; runs=5; big_mb=100
if [ $tiny = 1 ]; then secs=3; runs=1; big_mb=1; fi

make_mp3() {  # name rate lame-args
  local out="$work/$1.mp3"
  [ -s "$out" ] && return
  sox -n -r "$2" -c 2 -b 16 "$work/$1.wav" synth "$secs" sine 200-6000 sine 330-2500 \
    synth "$secs" whitenoise amod 0.07 vol 0.7 2>/dev/null
  lame --quiet $3 "$work/$1.wav" "$out"
  rm -f "$work/$1.wav"
}
make_mp3 cbr128 44100 "-b 128 -m j"
make_mp3 cbr320 44100 "-b 320 -m s"
make_mp3 vbr_v2 44100 "-V 2"
make_mp3 mpeg2_24k 24000 "-b 64"
if [ ! -s "$work/big.mp3" ]; then
  : > "$work/big.mp3"
  while [ "$(stat -c %s "$work/big.mp3")" -lt $((big_mb * 1000000)) ]; do cat "$work/cbr320.mp3" >> "$work/big.mp3"; done
fi

rss_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
printf '%-10s %9s | %9s %9s %9s %9s | %7s %7s %7s %7s | %8s %8s\n' file MB encode decode mpg123 io_floor \
  enc/mpg dec/mpg enc/cat dec/cat rss_enc rss_dec
for name in cbr128 cbr320 vbr_v2 mpeg2_24k big; do
  mp3=$work/$name.mp3
  "$bin" e "$mp3" "$work/$name.frames" "$work/$name.lits"
  json=$work/$name.json
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json" \
    -n encode "$bin e $mp3 $work/$name.f2 $work/$name.l2" \
    -n decode "$bin d $work/$name.frames $work/$name.lits $work/$name.back" \
    -n mpg123 "mpg123 -t -q $mp3" \
    -n io_floor "cat $mp3 > $work/$name.catin; cat $work/$name.frames $work/$name.lits > $work/$name.catout" \
    >/dev/null 2>&1
  cmp -s "$mp3" "$work/$name.back" || { echo "round trip of $name FAILED"; exit 1; }
  read -r enc dec mpg cenc cdec < <(python3 -c "
import json,sys
r={x['command']:x['median'] for x in json.load(open('$json'))['results']}
print(r['encode'],r['decode'],r['mpg123'],r['io_floor'],r['io_floor'])")
  mb=$(python3 -c "print($(stat -c %s "$mp3")/1e6)")
  re=$(rss_kb "$bin" e "$mp3" "$work/$name.f2" "$work/$name.l2")
  rd=$(rss_kb "$bin" d "$work/$name.frames" "$work/$name.lits" "$work/$name.back")
  python3 -c "
mb=$mb; e=$enc; d=$dec; m=$mpg; ce=$cenc; cd=$cdec
# A median can round to 0 s on the tiny inputs of the test run: show inf, never fail.
q=lambda a, b: a / b if b > 0 else float('inf')
print('%-10s %9.1f | %9.1f %9.1f %9.1f %9.1f | %7.2f %7.2f %7.2f %7.2f | %6d K %6d K' % ('$name', mb, q(mb, e), q(mb, d), q(mb, m), q(mb, ce),
  q(m, e), q(m, d), q(e, ce), q(d, cd), $re, $rd))"
  rm -f "$work/$name.f2" "$work/$name.l2" "$work/$name.back" "$work/$name.catin" "$work/$name.catout"
done
echo "MB/s of MP3 (medians of $runs runs); enc/mpg = mpg123 time / encode time (target >= 4);"
echo "io_floor: cat of the MP3 and of the frame and literal streams into files of the same folder, i.e. the"
echo "bytes that encode and decode each read and write; enc/cat = encode time / io_floor time (target <= 2),"
echo "dec/cat likewise. MB/s columns are MB of MP3 per second; rss in KiB (peak, /usr/bin/time)."
