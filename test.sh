#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds l3split twice (Release, and AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite on both builds; then builds the tests of
# concurrent runs with ThreadSanitizer and runs them.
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
echo "== tests: concurrent runs under ThreadSanitizer"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DL3_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target l3tests_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/l3tests_threads --gtest_filter='ConcurrentRuns.*:PackApiThreads.*:WorkerPool.*:BytePipe.*:LockstepVerifier.*'
