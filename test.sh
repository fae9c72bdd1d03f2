#!/usr/bin/env bash
# Builds l3split twice (Release, and AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite on both builds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)
for kind in release asan; do
  opts=(-DCMAKE_BUILD_TYPE=Release)
  [ "$kind" = asan ] && opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DL3_SANITIZE=ON)
  cmake -S . -B "build/$kind" "${opts[@]}" >/dev/null
  cmake --build "build/$kind" -j "$jobs"
  echo "== tests: $kind build"
  (cd "build/$kind" && ctest --output-on-failure -j "$jobs")
done
