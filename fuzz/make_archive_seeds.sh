#!/usr/bin/env bash
# Seeds for fuzz_archive: small archives of each kind made by l3pack.
#   fuzz/make_archive_seeds.sh L3PACK_BINARY SEED_FOLDER INPUT...
set -euo pipefail
bin=$1 out=$2
shift 2
mkdir -p "$out"
for f in "$@"; do
  b=$(basename "$f")
  for mode in model stored; do
    head -c 30000 "$f" | "$bin" -c --mode=$mode > "$out/$b.$mode.l3p"
  done
done
: | "$bin" -c > "$out/empty.l3p"
