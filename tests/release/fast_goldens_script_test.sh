#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# fast_goldens_script_test.sh - tests/golden/make_fast_goldens.sh, the fast
# model's release step: with a build in which the fast model is released it
# writes (into a scratch folder, --to) exactly the golden archives of
# tests/golden/model<N>/ and prints exactly the digest pinned in
# src/model/model_version.h; with one where it is not released it refuses,
# naming the switch, and writes nothing.
#   tests/release/fast_goldens_script_test.sh BUILD_DIR WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
out=$(tests/golden/make_fast_goldens.sh "$build" --to "$work" 2>&1)
rc=$?
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
version=$(sed -n 's/^constexpr uint8_t FAST_MODEL_VERSION = \([0-9]*\);$/\1/p' src/model/model_version.h)
if grep -qx 'constexpr bool FAST_MODEL_RELEASED = true;' src/model/model_version.h; then
  [ $rc = 0 ] || fail "exit $rc with the fast model released"
  diff -r "$work/model$version" "tests/golden/model$version" || fail "archives other than the golden ones"
  for half in HIGH LOW; do
    line=$(grep "^constexpr uint64_t FAST_MODEL_CODED_FORM_XXH3_$half = " src/model/model_version.h)
    grep -qxF "$line" <<<"$out" || fail "the printed digest is not the pinned one ($line)"
  done
else
  [ $rc = 1 ] || fail "exit $rc, not 1, with the fast model not released"
  grep -q 'set FAST_MODEL_RELEASED to true' <<<"$out" || fail "no word of the switch"
  [ -z "$(ls -A "$work")" ] || fail "wrote something"
fi
echo "make_fast_goldens.sh: exit $rc as expected"
