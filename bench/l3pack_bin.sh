# SPDX-License-Identifier: BSD-3-Clause
# l3pack_bin.sh - sourced by the l3pack benchmarks (from the checkout's
# root): sets `bin` to $L3PACK_BIN when given, else to the release build's
# l3pack, built first.
if [ -n "${L3PACK_BIN:-}" ]; then
  bin=$L3PACK_BIN
else
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j 2 --target l3pack >/dev/null
  bin=$PWD/build/release/src/pack/l3pack
fi
