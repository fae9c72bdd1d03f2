#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds the consumer
# program outside the source tree twice (pkg-config and the shared library;
# find_package and the static library) and round-trips an MP3 with each.
#   install_test.sh BUILD_DIR SOURCE_DIR MP3 [EXTRA_C_FLAGS]
set -euo pipefail
build=$1 source=$2 mp3=$3 flags=${4:-}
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
for f in bin/l3split include/l3split.h; do [ -e "$prefix/$f" ] || { echo "missing $f"; exit 1; }; done
for f in libl3split.a libl3split.so libl3split.so.1; do [ -e "$libdir/$f" ] || { echo "missing lib/$f"; exit 1; }; done
[ -e "$prefix/share/man/man1/l3split.1" ] && [ -e "$prefix/share/man/man3/l3split.3" ] || { echo "missing man pages"; exit 1; }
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
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion l3split)" = "$(sed -n 's/^#define L3_VERSION_STRING "\(.*\)"/\1/p' "$source/include/l3split.h")" ] \
  || { echo "pkg-config version differs from the header"; exit 1; }
# The installed tool works from its new place.
"$prefix/bin/l3split" e "$mp3" "$work/f" "$work/l"
"$prefix/bin/l3split" d "$work/f" "$work/l" "$work/back"
cmp "$mp3" "$work/back"
# The README's example, built with the flags pkg-config gives.
awk '/^```c$/ {on = 1; next} on && /^```$/ {exit} on' "$source/README.md" > "$work/example.c"
cc -std=c11 -Wall -Wextra -Werror $flags -o "$work/example" "$work/example.c" \
  $(pkg-config --cflags --libs l3split) -Wl,-rpath,"$libdir"
echo "README example: $("$work/example" "$mp3")"
for kind in pkgconfig cmake; do
  use=ON; [ $kind = cmake ] && use=OFF
  cmake -S "$source/tests/install/consumer" -B "$work/consumer-$kind" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DUSE_PKG_CONFIG=$use -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  echo "$kind: $("$work/consumer-$kind/round_trip" "$mp3")"
done
