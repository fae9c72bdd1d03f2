#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# levels_bench_test.sh - bench/levels.sh on its one small generated file:
# with an l3pack whose level 1 writes the fast model (released), a table
# with the file's class row and the all-files row, every figure filled in;
# with one where the fast model is not released, a line saying so and exit 3.
#   tests/release/levels_bench_test.sh L3PACK WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
bin=$1 work=$2
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
out=$(L3PACK_BIN=$bin L3_BENCH_DIR=$work bench/levels.sh --tiny 2>&1)
rc=$?
num='[0-9][0-9,]*' pct='[0-9]+\.[0-9]{2}%' ratio='[0-9]+\.[0-9]{2}'
row="\\| $num \\| $num \\| $num \\| $pct \\| $num \\| $pct \\| [-+][0-9]+\\.[0-9]{2} \\| $ratio \\| $ratio \\|\$"
if "$bin" -V | grep -q '^writes model versions 10 and 11,'; then
  [ $rc = 0 ] || fail "exit $rc with a released fast model"
  grep -Eq "^\\| CBR 128k $row" <<<"$out" || fail "no CBR 128k row"
  grep -Eq "^\\| \\*\\*all files\\*\\* $row" <<<"$out" || fail "no all-files row"
  [ "$(grep -c '^|' <<<"$out")" = 4 ] || fail "not a head, a rule and two rows"
else
  [ $rc = 3 ] || fail "exit $rc, not 3, with the fast model not released"
  grep -q 'is not released in this build' <<<"$out" || fail "no word of the fast model"
  grep -q '^| ' <<<"$out" && fail "a table without a fast level"
fi
echo "levels.sh --tiny: exit $rc as expected"
