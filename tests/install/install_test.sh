#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build tree into a fresh prefix, then builds the consumer
# program outside the source tree twice (pkg-config and the shared library;
# find_package and the static library) and round-trips an MP3 with each.
# The same for l3pack (compressing and decompressing the MP3 in memory in
# pieces of odd sizes), and a Python script through the installed module.
# The examples of docs/library.md (tests/install/library_examples.sh) are built with
# pkg-config's flags alone and run without LD_LIBRARY_PATH.
#   install_test.sh BUILD_DIR SOURCE_DIR MP3 [EXTRA_C_FLAGS [PYTHON]]
set -euo pipefail
build=$1 source=$2 mp3=$3 flags=${4:-} python=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/l3split-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if [ ! -e "$mp3" ]; then
  echo "no $mp3: using a lame-made MP3"
  sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 5 pinknoise 2>/dev/null
  lame --quiet -V 2 "$work/noise.wav" "$work/noise.mp3"
  mp3=$work/noise.mp3
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name l3split.pc)")/..
for f in bin/l3split bin/l3pack include/l3split.h include/l3pack.h; do [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }; done
for f in libl3split.a libl3split.so libl3split.so.1 libl3pack.a libl3pack.so libl3pack.so.1 pkgconfig/l3pack.pc; do [ -e "$libdir/$f" ] || { echo "missing lib/$f"; exit 1; }; done
for f in man1/l3split.1 man3/l3split.3 man1/l3pack.1 man3/l3pack.3; do
  [ -e "$prefix/share/man/$f" ] || { echo "missing man page $f"; exit 1; }
done
# Only the public symbols leave the shared library.
if nm -D --defined-only "$libdir/libl3split.so" | awk '{print $3}' | grep -v '^l3_'; then
  echo "symbols other than l3_* exported"; exit 1
fi
# Neither library holds the development kit (src/devkit: in-memory runs and
# the per-thread context of tests, fuzz targets, benchmarks and tools): no
# object of it in the archive, none of its functions in either library.
ar t "$libdir/libl3split.a" > "$work/members"
[ -s "$work/members" ] || { echo "cannot list libl3split.a"; exit 1; }
for src in "$source"/src/devkit/*.cpp; do
  if grep -qx "$(basename "$src").o" "$work/members"; then
    echo "libl3split.a holds $(basename "$src").o of the development kit"; exit 1
  fi
done
if nm -C "$libdir/libl3split.a" "$libdir/libl3split.so" 2>/dev/null \
    | grep -E ' [TtWw] (encode_memory|decode_memory|thread_context)\('; then
  echo "development-kit functions in a shipped library"; exit 1
fi
if nm -D --defined-only "$libdir/libl3pack.so" | awk '{print $3}' | grep -v '^l3pack_'; then
  echo "symbols other than l3pack_* exported by libl3pack"; exit 1
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig
# One version everywhere: the build's (CMake's project version, written
# into l3split_version.h), the .pc files and the installed program.
version=$(sed -n 's/^#define L3_VERSION_STRING "\(.*\)"/\1/p' "$build/include/l3split_version.h")
[ -n "$version" ] || { echo "no version in $build/include/l3split_version.h"; exit 1; }
for pc in l3split l3pack; do
  [ "$(pkg-config --modversion $pc)" = "$version" ] || { echo "$pc.pc says $(pkg-config --modversion $pc), not $version"; exit 1; }
done
[ "$("$prefix/bin/l3pack" -V | head -n 1)" = "l3pack $version" ] || { echo "l3pack -V does not say $version"; exit 1; }
[ -e "$prefix/include/l3split_version.h" ] || { echo "missing include/l3split_version.h"; exit 1; }
[ -e "$prefix/share/doc/l3split/LICENSE" ] || { echo "missing share/doc/l3split/LICENSE"; exit 1; }
# Nothing of the Debian package's own layout (cpack's component `debian`).
[ ! -e "$prefix/share/doc/l3split/copyright" ] || { echo "the Debian copyright file in a prefix install"; exit 1; }
# The installed tool works from its new place.
"$prefix/bin/l3split" e "$mp3" "$work/f" "$work/l"
"$prefix/bin/l3split" d "$work/f" "$work/l" "$work/back"
cmp "$mp3" "$work/back"
# The C examples of docs/library.md, built with the flags pkg-config gives and no
# others: they must run from the prefix without LD_LIBRARY_PATH (the .pc
# files give the linker an RPATH of the prefix's lib folder).
"$source/tests/install/library_examples.sh" "$source/docs/library.md" "$work"
cc -std=c11 -Wall -Wextra -Werror $flags -o "$work/example" "$work/example.c" $(pkg-config --cflags --libs l3split)
# (Its output is taken first, so that a failing run, a leak under the
# sanitizers included, fails the test.)
out=$(env -u LD_LIBRARY_PATH "$work/example" "$mp3")
echo "library.md example: $out"
cc -std=c11 -Wall -Wextra -Werror $flags -o "$work/pack_example" "$work/pack_example.c" $(pkg-config --cflags --libs l3pack)
env -u LD_LIBRARY_PATH "$work/pack_example" "$mp3" "$work/example.l3p" "$work/example.back"
cmp "$mp3" "$work/example.back"
"$prefix/bin/l3pack" -dc "$work/example.l3p" | cmp - "$mp3"
echo "library.md l3pack example: $(stat -c %s "$mp3") -> $(stat -c %s "$work/example.l3p") bytes, identical"
# The shell lines docs/library.md gives for it, as they stand, on a copy of the
# MP3 named as they expect (not in a sanitizer build: they add no flags).
if [ -z "$flags" ]; then
  mkdir "$work/sh" && cp "$mp3" "$work/sh/song.mp3" && cp "$work/pack_example.c" "$work/sh/"
  (cd "$work/sh" && env -u LD_LIBRARY_PATH bash -e "$work/pack_example.sh")
  echo "library.md l3pack shell lines: ran"
fi
for kind in pkgconfig cmake; do
  use=ON; [ $kind = cmake ] && use=OFF
  cmake -S "$source/tests/install/consumer" -B "$work/consumer-$kind" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DUSE_PKG_CONFIG=$use -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  out=$("$work/consumer-$kind/round_trip" "$mp3")
  echo "$kind: $out"
  out=$("$work/consumer-$kind/pack_round_trip" "$mp3")
  echo "$kind l3pack: $out"
  out=$("$work/consumer-$kind/pack_round_trip" "$source/tests/golden/vbr_v2_short_blocks.mp3")
  echo "$kind l3pack, VBR lame MP3: $out"
done
# The Python module as installed: found under the prefix, it finds the
# installed shared library (not the build tree's), and round-trips the MP3.
if [ -n "$python" ]; then
  pydir=$(dirname "$(find "$prefix" -path '*/l3pack/__init__.py')")/..
  env -u L3PACK_LIBRARY PYTHONPATH="$pydir" "$python" - "$mp3" "$prefix" <<'PY'
import os, sys
import l3pack
mp3, prefix = sys.argv[1], os.path.realpath(sys.argv[2])
assert os.path.realpath(l3pack._lib._name).startswith(prefix), l3pack._lib._name
data = open(mp3, "rb").read()
archive = l3pack.compress(data)
assert l3pack.decompress(archive) == data
c = l3pack.Compressor()
streamed = b"".join(c.compress(data[i:i + 4093]) for i in range(0, len(data), 4093)) + c.flush()
d = l3pack.Decompressor()
assert d.decompress(streamed) + d.flush() == data
print("python: %d -> %d bytes, identical (l3pack %s)" % (len(data), len(archive), l3pack.__version__))
PY
  # The Python example of docs/library.md, on a copy of the MP3 named as it expects.
  mkdir "$work/py" && cp "$mp3" "$work/py/song.mp3"
  (cd "$work/py" && env -u L3PACK_LIBRARY PYTHONPATH="$pydir" "$python" "$work/example.py")
  echo "library.md Python example: ran"
fi
