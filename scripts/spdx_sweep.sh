#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# spdx_sweep.sh - gives every source file the line that names its licence
# ("SPDX-License-Identifier: BSD-3-Clause") as a comment of its own in the
# file's syntax (// or /* */ in C and C++, # in shell, Python and CMake):
# first in the file, or right after its #! line (and a Python coding line).
# A file with such a comment in its first three lines is left as it is, so
# a second run changes nothing. Prints each file it changes.
#   scripts/spdx_sweep.sh [ROOT]     ROOT: default, this repository
# Source files: *.cpp *.h *.c *.py *.sh *.cmake *.h.in *.cmake.in and
# CMakeLists.txt below src include tests tools fuzz bench python scripts
# cmake, the top CMakeLists.txt and *.sh, and .ci/run
# (tests/release/spdx_check.sh checks them).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
id='SPDX-License-Identifier: BSD-3-Clause'

source_files() {
  local dirs=()
  for d in src include tests tools fuzz bench python scripts cmake; do
    [ -d "$root/$d" ] && dirs+=("$root/$d")
  done
  if [ ${#dirs[@]} -gt 0 ]; then
    find "${dirs[@]}" \( -name __pycache__ -o -name '.*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \
      -o -name '*.c' -o -name '*.py' -o -name '*.sh' -o -name '*.cmake' -o -name '*.h.in' -o -name '*.cmake.in' \
      -o -name CMakeLists.txt \) -print
  fi
  find "$root" -maxdepth 1 -type f \( -name CMakeLists.txt -o -name '*.sh' \) -print
  [ -f "$root/.ci/run" ] && echo "$root/.ci/run"
  return 0
}

# The comment that carries the line in file $1.
comment_for() {
  case "$1" in
    *.cpp) echo "// $id" ;;
    *.c) echo "/* $id */" ;;
    *.h | *.h.in) if head -n 1 "$1" | grep -q '^/\*'; then echo "/* $id */"; else echo "// $id"; fi ;;
    *) echo "# $id" ;;
  esac
}

# The whole sweep in one function, called and followed by exit on one line:
# bash has read all of it before the sweep rewrites this very file.
sweep() {
  source_files | sort | while read -r f; do
    head -n 3 "$f" | grep -Eq '^(//|#|/\*) SPDX-License-Identifier:' && continue
    line=$(comment_for "$f")
    tmp=$(mktemp)
    # After a #! line, and after a coding line that follows it (it must stay
    # within the first two lines).
    awk -v line="$line" '
      done { print; next }
      NR == 1 && /^#!/ { print; shebang = 1; next }
      NR == 2 && shebang && /^[ \t\f]*#.*coding[:=]/ { print; next }
      { print line; print; done = 1 }
      END { if (!done) print line }' "$f" > "$tmp"
    cat "$tmp" > "$f"  # keeps the file's mode
    rm -f "$tmp"
    echo "${f#"$root"/}"
  done
}
sweep; exit
