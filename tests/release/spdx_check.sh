#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# spdx_check.sh - every source file names its licence: one of its first
# three lines is a comment of its own in the file's syntax that says
# "SPDX-License-Identifier: BSD-3-Clause", and a #! line stays the first. Lists the files that
# do not; scripts/spdx_sweep.sh adds the line.
#   spdx_check.sh ROOT
# Source files: *.cpp *.h *.c *.py *.sh *.cmake *.h.in *.cmake.in and
# CMakeLists.txt below src include tests tools fuzz bench python scripts
# cmake, the top CMakeLists.txt and *.sh, and .ci/run.
set -euo pipefail
root=$1
id='SPDX-License-Identifier: BSD-3-Clause'
files=$(
  for d in src include tests tools fuzz bench python scripts cmake; do
    [ -d "$root/$d" ] || continue
    find "$root/$d" \( -name __pycache__ -o -name '.*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \
      -o -name '*.c' -o -name '*.py' -o -name '*.sh' -o -name '*.cmake' -o -name '*.h.in' -o -name '*.cmake.in' \
      -o -name CMakeLists.txt \) -print
  done
  find "$root" -maxdepth 1 -type f \( -name CMakeLists.txt -o -name '*.sh' \) -print
  [ -f "$root/.ci/run" ] && echo "$root/.ci/run"
  true)
count=0 bad=()
while read -r f; do
  [ -n "$f" ] || continue
  count=$((count + 1))
  case "$f" in
    *.cpp | *.c | *.h | *.h.in) want="^(// $id|/\\* $id \\*/)\$" ;;
    *) want="^# $id\$" ;;
  esac
  head3=$(head -n 3 "$f")
  if ! grep -Eq "$want" <<< "$head3"; then
    bad+=("${f#"$root"/}")
  elif sed -n '2,3p' "$f" | grep -q '^#!'; then
    bad+=("${f#"$root"/} (its #! line is not the first)")
  fi
done <<< "$files"
[ "$count" -gt 0 ] || { echo "spdx_check.sh: no source files under $root"; exit 1; }
if [ ${#bad[@]} -gt 0 ]; then
  echo "${#bad[@]} of $count source files lack the line '$id' in their first three lines"
  echo "(scripts/spdx_sweep.sh adds it):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "all $count source files carry '$id'"
