#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# doc_paths.sh - the README, docs/*.md and the man pages point only at
# files that exist: every relative Markdown link or image (resolved from
# the page's folder) and every path of the tree written in backticks or in
# .I/.IR of a man page (src/..., tests/..., docs/..., and the other top
# folders; resolved from the root). Paths with a placeholder (<N>, *, {a,b},
# ...) are not checked; a program counts as there when its .cpp is. Lists
# the pointers that lead nowhere.
#   doc_paths.sh ROOT
set -euo pipefail
root=$1
tops='src|include|tests|bench|tools|fuzz|scripts|docs|man|python|cmake'
pages=("$root/README.md")
for f in "$root"/docs/*.md "$root"/man/*.[0-9]; do [ -e "$f" ] && pages+=("$f"); done
bad=() count=0
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  name=${page#"$root"/}
  # Markdown links and images: ](target) with a relative target.
  while read -r target; do
    [ -n "$target" ] || continue
    target=${target%%#*}
    [ -n "$target" ] || continue
    count=$((count + 1))
    [ -e "$dir/$target" ] || bad+=("$name: link $target")
  done < <(grep -o '](\([^)[:space:]]*\))' "$page" | sed 's/^](\(.*\))$/\1/' | grep -Ev '^(https?:|mailto:|#)' || true)
  # Paths of the tree: `top/...` in Markdown, .I top/... in a man page.
  while read -r path; do
    [ -n "$path" ] || continue
    case "$path" in *'<'* | *'>'* | *'*'* | *'{'* | *'...'* | *'XXXXXX'*) continue ;; esac
    path=${path%[.,;:]}
    count=$((count + 1))
    # A program is named by its source: tools/pack_lab for tools/pack_lab.cpp.
    [ -e "$root/$path" ] || [ -e "$root/$path.cpp" ] || bad+=("$name: path $path")
  done < <( {
    grep -oE "\`($tops)/[^\` ]*\`" "$page" | tr -d '\`'
    grep -E '^\.I[R]? ' "$page" | grep -oE "(^| )($tops)/[^ ]*" | tr -d ' '
  } || true)
done
[ "$count" -gt 0 ] || { echo "doc_paths.sh: no links or paths found under $root"; exit 1; }
if [ ${#bad[@]} -gt 0 ]; then
  printf 'doc_paths.sh: a pointer to nothing: %s\n' "${bad[@]}"
  exit 1
fi
echo "doc_paths.sh: $count links and paths in ${#pages[@]} pages, all there"
