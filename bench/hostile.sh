#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Encoder throughput on hostile inputs next to a normal MP3: the cost per
# byte must stay linear whatever the input holds.
#   bench/hostile.sh [MB]     (default 20 MB per input)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-20}
scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target l3split >/dev/null
bin=$PWD/build/release/l3split
work=build/hostile
mkdir -p "$work"
python3 - "$work" "$mb" <<'PY'
import os, random, sys
work, mb = sys.argv[1], int(sys.argv[2])
n = mb * 1000000
random.seed(1)
def save(name, data):
    with open(os.path.join(work, name), 'wb') as f:
        f.write(data[:n])
save('all_ff.bin', b'\xff' * n)
# Every fourth byte starts an acceptable MPEG-1 stereo header whose side
# information is refused only at its end (big_values 511), after 36 bytes.
cand = bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes([0xFF] * 32)
save('refused_late.bin', cand * (n // len(cand) + 1))
# Protected headers whose CRC never matches: 38 bytes read, CRC computed.
crc = bytes([0xFF, 0xFA, 0x90, 0x64, 0x12, 0x34]) + bytes(random.getrandbits(8) for _ in range(32))
save('crc_refused.bin', crc * (n // len(crc) + 1))
save('random.bin', random.randbytes(n))
PY
# Tiny MPEG-2 frames, and frames whose reservoir points into junk.
if [ ! -s "$work/tiny_frames.bin" ]; then
  sox -n -r 24000 -c 2 -b 16 "$work/t.wav" synth 600 sine 300-3000 synth 600 whitenoise amod 0.1 vol 0.5 2>/dev/null
  lame --quiet -b 8 -t "$work/t.wav" "$work/t.mp3"
  while [ "$(stat -c %s "$work/tiny_frames.bin" 2>/dev/null || echo 0)" -lt $((mb * 1000000)) ]; do cat "$work/t.mp3" >> "$work/tiny_frames.bin"; done
  sox -n -r 44100 -c 2 -b 16 "$work/v.wav" synth 120 sine 200-6000 synth 120 whitenoise amod 0.07 vol 0.7 2>/dev/null
  lame --quiet -V 0 -t "$work/v.wav" "$work/normal.mp3"
  python3 - "$work" "$mb" <<'PY'
import os, sys
work, mb = sys.argv[1], int(sys.argv[2])
data = open(os.path.join(work, 'normal.mp3'), 'rb').read()
# Split into frames and put one junk byte between every two: each frame's
# main_data_begin then points into bytes that are not main data.
out, pos = bytearray(), 0
rates = [0,32,40,48,56,64,80,96,112,128,160,192,224,256,320]
while pos + 4 <= len(data) and len(out) < mb * 1000000:
    h = int.from_bytes(data[pos:pos+4], 'big')
    size = 144000 * rates[(h >> 12) & 15] // 44100 + ((h >> 9) & 1)
    out += data[pos:pos+size] + b'\x00'
    pos += size
    if pos + 4 > len(data): pos = 0
open(os.path.join(work, 'reservoir_junk.bin'), 'wb').write(out)
PY
  rm -f "$work/t.wav" "$work/v.wav"
fi
printf '%-18s %8s %10s\n' input MB 'encode MB/s'
for f in normal.mp3 all_ff.bin refused_late.bin crc_refused.bin random.bin tiny_frames.bin reservoir_junk.bin; do
  json=$work/$f.json
  hyperfine -N --style none --warmup 1 --runs 3 --export-json "$json" \
    "$bin e $work/$f $work/out.frames $work/out.lits" >/dev/null 2>&1
  python3 -c "
import json,os
t=json.load(open('$json'))['results'][0]['median']
mb=os.path.getsize('$work/$f')/1e6
print('%-18s %8.1f %10.1f' % ('$f', mb, mb/t))"
done
rm -f "$work/out.frames" "$work/out.lits"
