#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs what building and testing need, when something is missing.
# Debian packages; needs root (or sudo) only when a package is missing.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v lame >/dev/null || need+=(lame)
command -v mpg123 >/dev/null || need+=(mpg123)
command -v sox >/dev/null || need+=(sox)
command -v bc >/dev/null || need+=(bc)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -x /usr/bin/time ] || need+=(time)
command -v hyperfine >/dev/null || need+=(hyperfine)
# l3pack: general compressors, the checksum, and the CLIs the benchmark compares with;
# pkg-config also for the install test.
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -e /usr/include/zstd.h ] || need+=(libzstd-dev)
[ -e /usr/include/lzma.h ] || need+=(liblzma-dev)
[ -e /usr/include/xxhash.h ] || need+=(libxxhash-dev)
# l3pack's cover art: libjxl (JPEG XL's lossless JPEG recompression; its
# development package brings brotli's and highway's).
[ -e /usr/include/jxl/encode.h ] || need+=(libjxl-dev)
[ -e /usr/include/brotli/encode.h ] || need+=(libbrotli-dev)
command -v zstd >/dev/null || need+=(zstd)
command -v xz >/dev/null || need+=(xz-utils)
# The Debian package (cpack -G DEB): dpkg-shlibdeps finds its dependencies,
# file tells cpack which files are programs and libraries.
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
# The Python module: its tests.
/usr/bin/python3 -c "import pytest" 2>/dev/null || need+=(python3-pytest)
# l3pack.batch: Dask distributed and the XXH3-128 of its manifest (Debian's Python).
/usr/bin/python3 -c "import distributed" 2>/dev/null || need+=(python3-distributed)
/usr/bin/python3 -c "import xxhash" 2>/dev/null || need+=(python3-xxhash)
if [ "${L3_FUZZ:-0}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
