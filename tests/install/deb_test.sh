#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Debian package as a user gets it: builds it with `cpack -G DEB` from
# a build folder, checks its name, fields and files, installs it with
# apt-get, then builds the C examples of docs/library.md with pkg-config
# against the installed package alone (no build or source folder, no
# LD_LIBRARY_PATH), runs them, its Python example with Debian's /usr/bin/python3 and
# the installed programs, and removes the package again, which must leave
# nothing behind. Needs root and a Debian system without the l3split
# package installed; run by .ci/run after ./test.sh.
#   deb_test.sh [--private] BUILD_DIR SOURCE_DIR [MP3]
# --private installs into overlays of /usr, /etc and /var in a private mount
# namespace, so that the machine's own system is left as it was (for
# machines that others use at the same time).
set -euo pipefail
if [ "${1:-}" = --private ]; then
  shift
  top=$(mktemp -d "${TMPDIR:-/tmp}/l3split-deb-root-XXXXXX")
  trap 'rm -rf "$top"' EXIT
  status=0
  unshare --mount --propagation private bash -euo pipefail -c '
    top=$1; shift
    for d in usr etc var; do
      mkdir -p "$top/$d/upper" "$top/$d/work"
      mount -t overlay overlay -o "lowerdir=/$d,upperdir=$top/$d/upper,workdir=$top/$d/work" "/$d"
    done
    exec "$@"' _ "$top" "$0" "$@" || status=$?
  exit $status
fi
build=$(realpath "$1") source=$(realpath "$2") mp3=${3:-}
[ "$(id -u)" = 0 ] || { echo "deb_test.sh: needs root (it installs and removes a package)"; exit 1; }
if [ "$(dpkg-query -W -f='${Status}' l3split 2>/dev/null || true)" = "install ok installed" ]; then
  echo "deb_test.sh: the l3split package is installed already; remove it first"; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/l3split-deb-XXXXXX")
installed=0
cleanup() {
  [ $installed = 1 ] && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq l3split >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "deb_test.sh: $*"; exit 1; }

version=$(sed -n 's/^#define L3_VERSION_STRING "\(.*\)"/\1/p' "$build/include/l3split_version.h")
arch=$(dpkg --print-architecture)
deb=$work/pkg/l3split_${version}_${arch}.deb
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
[ -e "$deb" ] || fail "cpack made no $(basename "$deb")"

# Fields: name, version, dependencies from dpkg-shlibdeps and python3; the
# shlibs file and the ldconfig trigger of the shared libraries.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = l3split ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
for dep in python3 libc6 libstdc++6 libzstd1 libxxhash0; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$dep\( \|$\)" || fail "no $dep in Depends: $depends"
done
dpkg-deb -e "$deb" "$work/control"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"
for lib in libl3split libl3pack; do
  grep -q "^$lib 1 l3split" "$work/control/shlibs" || fail "no $lib in the shlibs file"
done
dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's|^\./|/|' -e 's|/$||' | grep . > "$work/files"
for f in /usr/bin/l3split /usr/bin/l3pack \
    /usr/lib/libl3split.so.1 /usr/lib/libl3split.so /usr/lib/libl3split.a \
    /usr/lib/libl3pack.so.1 /usr/lib/libl3pack.so /usr/lib/libl3pack.a \
    /usr/include/l3split.h /usr/include/l3pack.h /usr/include/l3split_version.h \
    /usr/lib/pkgconfig/l3split.pc /usr/lib/pkgconfig/l3pack.pc \
    /usr/lib/cmake/l3split/l3splitConfig.cmake /usr/lib/cmake/l3split/l3splitConfigVersion.cmake \
    /usr/share/man/man1/l3split.1 /usr/share/man/man1/l3pack.1 /usr/share/man/man3/l3split.3 \
    /usr/share/man/man3/l3pack.3 /usr/lib/python3/dist-packages/l3pack/__init__.py \
    /usr/share/doc/l3split/copyright; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done
# A prefix install's own files stay out of it.
! grep -q 'site-packages\|python3\.[0-9]*/\|/share/doc/l3split/LICENSE' "$work/files" \
  || fail "a prefix install's file in the package: $(grep 'site-packages\|python3\.[0-9]*/\|LICENSE' "$work/files")"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
dpkg-query -W -f='${Status}' l3split | grep -q 'install ok installed' || fail "not installed"
# The trigger ran ldconfig (/lib may be a link to /usr/lib).
ldconfig -p | grep -q 'libl3pack\.so\.1 .*=> \(/usr\)\?/lib/libl3pack\.so\.1$' || fail "libl3pack.so.1 not in the loader's cache"

mkdir "$work/user"
"$source/tests/install/library_examples.sh" "$source/docs/library.md" "$work/user"
if [ -z "$mp3" ] || [ ! -e "$mp3" ]; then
  sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 5 pinknoise 2>/dev/null
  lame --quiet -V 2 "$work/noise.wav" "$work/noise.mp3"
  mp3=$work/noise.mp3
fi
cp "$mp3" "$work/user/song.mp3"
# From here on nothing but the installed package: a fresh folder, the
# system's own paths, nothing that points into the build or source tree.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH LIBRARY_PATH CPATH C_INCLUDE_PATH PYTHONPATH L3PACK_LIBRARY CMAKE_PREFIX_PATH
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
cd "$work/user"
pkg-config --modversion l3split l3pack | sort -u | grep -qx "$version" || fail "pkg-config versions"
cc -std=c11 -Wall -Wextra -Werror -o example example.c $(pkg-config --cflags --libs l3split)
out=$(./example song.mp3)
echo "library.md example: $out"
bash -e pack_example.sh
used=$(ldd ./pack_example | awk '$1 == "libl3pack.so.1" {print $3}')
[ "$(realpath "$used")" = "$(realpath /usr/lib/libl3pack.so.1)" ] || fail "pack_example loads ${used:-no libl3pack.so.1}"
echo "library.md l3pack example: $(stat -c %s song.mp3) -> $(stat -c %s song.mp3.l3p) bytes, identical"
rm song.mp3.l3p
/usr/bin/python3 example.py
/usr/bin/python3 - "$version" <<'PY'
import importlib.util, sys
import l3pack
assert l3pack.__file__ == "/usr/lib/python3/dist-packages/l3pack/__init__.py", l3pack.__file__
assert l3pack._lib._name.startswith("/usr/lib/") and "libl3pack.so.1" in l3pack._lib._name, l3pack._lib._name
assert l3pack.__version__ == sys.argv[1], l3pack.__version__
print("library.md Python example: ran (l3pack %s from %s)" % (l3pack.__version__, l3pack._lib._name))
PY
# The programs, the CMake package (static libraries) and the man pages.
[ "$(l3pack -V | head -n 1)" = "l3pack $version" ] || fail "l3pack -V: $(l3pack -V)"
l3pack -dc song.mp3.l3p | cmp - song.mp3
l3split e song.mp3 f l && l3split d f l back.mp3 && cmp back.mp3 song.mp3
cmake -S "$source/tests/install/consumer" -B consumer -DUSE_PKG_CONFIG=OFF >/dev/null
cmake --build consumer >/dev/null
out=$(consumer/pack_round_trip song.mp3)
echo "CMake package: $out"
grep -q "^\.TH L3PACK 1 \"[0-9-]*\" \"l3pack $version\"" /usr/share/man/man1/l3pack.1 || fail "l3pack(1) footer"
cd "$work"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq l3split >/dev/null
installed=0
while read -r f; do
  [ -d "$f" ] && [ "$f" != /usr/lib/python3/dist-packages/l3pack ] && continue
  [ ! -e "$f" ] || fail "$f is left after the package was removed"
done < "$work/files"
! ldconfig -p | grep -q libl3pack || fail "libl3pack still in the loader's cache after removal"
echo "package $(basename "$deb"): built, installed, examples run, removed"
