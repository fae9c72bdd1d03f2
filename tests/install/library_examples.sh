#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Writes the examples of docs/library.md into a folder, as the page shows
# them, for the install tests to build and run: example.c (l3split's C
# example, the first C block), pack_example.c (l3pack's, the second),
# pack_example.sh (the shell lines that follow it: build with pkg-config,
# run, compare) and example.py (the Python example). Fails when one of them
# is missing.
#   library_examples.sh docs/library.md FOLDER
set -euo pipefail
page=$1 out=$2
# The n-th block fenced as ```lang.
block() { awk -v lang="$1" -v want="$2" '$0 == "```" lang {n++; on = n == want; next} on && /^```$/ {exit} on' "$page"; }
block c 1 > "$out/example.c"
block c 2 > "$out/pack_example.c"
block python 1 > "$out/example.py"
# The first shell block after the second C block.
awk '/^```c$/ {c++} c == 2 && /^```sh$/ {on = 1; next} on && /^```$/ {exit} on' "$page" > "$out/pack_example.sh"
for f in example.c pack_example.c example.py pack_example.sh; do
  [ -s "$out/$f" ] || { echo "library_examples.sh: no $f in $page"; exit 1; }
done
