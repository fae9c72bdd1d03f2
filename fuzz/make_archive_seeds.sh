#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Seeds for fuzz_archive: small archives of each kind made by l3pack.
#   fuzz/make_archive_seeds.sh L3PACK_BINARY SEED_FOLDER INPUT...
set -euo pipefail
bin=$1 out=$2
shift 2
mkdir -p "$out"
# The first 8000 bytes of each input (a few to some hundred frames): a
# mutated archive decodes its coded frames until the damage shows, so the
# seeds' length sets the cost of an execution; from 20000 bytes to 8000,
# fuzz_archive ran 63 executions a second against 47 (side by side), at the
# same coverage.
for f in "$@"; do
  b=$(basename "$f")
  for mode in model stored; do
    head -c 8000 "$f" | "$bin" -c --mode=$mode > "$out/$b.$mode.l3p"
  done
done
: | "$bin" -c > "$out/empty.l3p"
