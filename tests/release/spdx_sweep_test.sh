#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# spdx_sweep_test.sh - scripts/spdx_sweep.sh on a small tree of every kind
# of source file: each gets the SPDX line in its own comment syntax, after a
# #! line and a Python coding line; the files still build and run, keep
# their mode, a second sweep changes nothing, files outside the source
# folders are left alone; and tests/release/spdx_check.sh fails on the tree
# before the sweep and after a line is taken out again, and passes after it.
#   spdx_sweep_test.sh SOURCE_DIR
set -euo pipefail
source=$1
t=$(mktemp -d "${TMPDIR:-/tmp}/l3split-spdx-XXXXXX")
trap 'rm -rf "$t"' EXIT
id='SPDX-License-Identifier: BSD-3-Clause'
fail() { echo "spdx_sweep_test.sh: $*"; exit 1; }
mkdir -p "$t"/{src,include,tests/install,scripts,python/pkg,bench,cmake,tools,build,.ci}
printf '// a.cpp - a function.\nint f() { return 1; }\n' > "$t/src/a.cpp"
printf '// b.h - a declaration.\n#pragma once\nint f();\n' > "$t/src/b.h"
printf '/* c.h - a public C header. */\nint c(void);\n' > "$t/include/c.h"
printf '/* v.h.in - a configured header. */\n#define V "@V@"\n' > "$t/include/v.h.in"
printf '/* d.c - a C program. */\nint main(void) { return 0; }\n' > "$t/tests/install/d.c"
printf '#!/bin/sh\n# e.sh - a script.\necho ran\n' > "$t/scripts/e.sh"
chmod 755 "$t/scripts/e.sh"
printf '# n.sh - sourced, no #! line.\nx=1\n' > "$t/scripts/n.sh"
printf '#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n"""f.py - a script."""\nprint("ran")\n' > "$t/python/f.py"
printf '"""g - a module."""\n' > "$t/python/pkg/__init__.py"
printf 'cmake_minimum_required(VERSION 3.20)\n' > "$t/bench/CMakeLists.txt"
printf 'set(X 1)\n' > "$t/cmake/h.cmake"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(x NONE)\n' > "$t/CMakeLists.txt"
printf '#!/usr/bin/env bash\necho top\n' > "$t/top.sh"
printf '#!/usr/bin/env bash\n# run - CI.\n' > "$t/.ci/run"
printf '// %s\n// done.cpp - swept before.\n' "$id" > "$t/tools/done.cpp"
printf '#!/bin/sh\n# prose.sh - mentions %s in its header.\n' "$id" > "$t/tools/prose.sh"
printf 'int outside_the_source_folders;\n' > "$t/build/x.cpp"
printf 'notes\n' > "$t/src/notes.md"
empty=$t/src/empty.cpp
: > "$empty"

if "$source/tests/release/spdx_check.sh" "$t" > "$t/check.out"; then
  fail "spdx_check.sh passed a tree without SPDX lines"
fi
# The tree's own copy of the sweep does the first sweep: it rewrites itself
# as it runs, and must still finish cleanly.
# (Without its own SPDX line, should it have one.)
grep -vx "# $id" "$source/scripts/spdx_sweep.sh" > "$t/scripts/spdx_sweep.sh"
chmod 755 "$t/scripts/spdx_sweep.sh"
"$t/scripts/spdx_sweep.sh" "$t" > "$t/swept" 2> "$t/swept.err" || fail "the sweep failed: $(cat "$t/swept.err")"
[ ! -s "$t/swept.err" ] || fail "the sweep wrote errors: $(cat "$t/swept.err")"
line() { sed -n "$2p" "$t/$1"; }
expect() { [ "$(line "$1" "$2")" = "$3" ] || fail "$1 line $2: '$(line "$1" "$2")', not '$3'"; }
expect src/a.cpp 1 "// $id"
expect src/a.cpp 2 "// a.cpp - a function."
expect src/b.h 1 "// $id"
expect include/c.h 1 "/* $id */"
expect include/v.h.in 1 "/* $id */"
expect tests/install/d.c 1 "/* $id */"
expect scripts/e.sh 1 '#!/bin/sh'
expect scripts/e.sh 2 "# $id"
expect scripts/n.sh 1 "# $id"
expect python/f.py 1 '#!/usr/bin/env python3'
expect python/f.py 2 '# -*- coding: utf-8 -*-'
expect python/f.py 3 "# $id"
expect python/pkg/__init__.py 1 "# $id"
expect bench/CMakeLists.txt 1 "# $id"
expect cmake/h.cmake 1 "# $id"
expect CMakeLists.txt 1 "# $id"
expect top.sh 2 "# $id"
expect .ci/run 2 "# $id"
expect src/empty.cpp 1 "// $id"
expect tools/prose.sh 2 "# $id"
expect scripts/spdx_sweep.sh 1 '#!/usr/bin/env bash'
expect scripts/spdx_sweep.sh 2 "# $id"
[ "$(cat "$t/tools/done.cpp")" = "$(printf '// %s\n// done.cpp - swept before.' "$id")" ] || fail "done.cpp changed"
[ "$(cat "$t/build/x.cpp")" = "int outside_the_source_folders;" ] || fail "build/x.cpp changed"
[ "$(cat "$t/src/notes.md")" = notes ] || fail "notes.md changed"
grep -qx tools/done.cpp "$t/swept" && fail "done.cpp reported as changed"
[ "$(wc -l < "$t/swept")" = 17 ] || fail "$(wc -l < "$t/swept") files reported changed, not 17: $(cat "$t/swept")"
# Still what they were.
[ -x "$t/scripts/e.sh" ] && [ "$("$t/scripts/e.sh")" = ran ] || fail "e.sh lost its mode or no longer runs"
[ "$(python3 "$t/python/f.py")" = ran ] || fail "f.py no longer runs"
python3 -c 'import ast, sys; assert ast.get_docstring(ast.parse(open(sys.argv[1]).read())) == "g - a module."' \
  "$t/python/pkg/__init__.py" || fail "the module's docstring is lost"
c++ -std=c++20 -fsyntax-only "$t/src/a.cpp" -include "$t/src/b.h" || fail "a.cpp no longer compiles"
cc -std=c89 -pedantic-errors -fsyntax-only "$t/tests/install/d.c" || fail "d.c no longer compiles as C89"
cc -std=c89 -pedantic-errors -fsyntax-only -x c "$t/include/c.h" || fail "c.h no longer compiles as C89"
cmake -P "$t/cmake/h.cmake" || fail "h.cmake no longer runs"
# Idempotent.
tree_sums() { (cd "$t" && find src include tests scripts python bench cmake tools build .ci CMakeLists.txt top.sh \
  -type f -exec md5sum {} + | sort); }
tree_sums > "$t/before"
"$source/scripts/spdx_sweep.sh" "$t" > "$t/swept2"
[ ! -s "$t/swept2" ] || fail "a second sweep changed $(cat "$t/swept2")"
tree_sums | diff "$t/before" - || fail "a second sweep changed bytes"
# The check passes now, and fails again without one file's line.
"$source/tests/release/spdx_check.sh" "$t" || fail "spdx_check.sh fails after the sweep"
sed -i 2d "$t/scripts/e.sh"
if "$source/tests/release/spdx_check.sh" "$t" > "$t/check.out"; then fail "spdx_check.sh passed a file without its line"; fi
grep -q 'scripts/e.sh' "$t/check.out" || fail "spdx_check.sh did not name scripts/e.sh: $(cat "$t/check.out")"
echo "spdx_sweep.sh: 17 files swept (itself among them), idempotent; spdx_check.sh fails before and passes after"
