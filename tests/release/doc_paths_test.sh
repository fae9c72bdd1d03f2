#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# doc_paths_test.sh - tests/release/doc_paths.sh on a small tree: it names
# each kind of pointer that leads nowhere (a Markdown link, an image, a
# backticked path, a man page's .I path) and nothing else (placeholders,
# web links, anchors, programs named by their .cpp, links relative to
# docs/), and passes once the missing files are there.
#   doc_paths_test.sh SOURCE_DIR
set -euo pipefail
source=$1
t=$(mktemp -d "${TMPDIR:-/tmp}/l3split-docpaths-XXXXXX")
trap 'rm -rf "$t"' EXIT
fail() { echo "doc_paths_test.sh: $*"; exit 1; }
mkdir -p "$t"/{docs,man,src/a,tools}
touch "$t/src/a/b.h" "$t/tools/lab.cpp" "$t/docs/there.md"
cat > "$t/README.md" <<'EOF'
[there](docs/there.md) [anchor](docs/there.md#part) [web](https://example.org/x) [#top](#top)
![picture](docs/gone.png) [gone](docs/gone.md) `src/a/b.h`, `src/a/gone.h`; `tools/lab`
`tests/golden/model<N>/` `src/*.cpp` `lib/libx.{a,so}` `src/a/...`
EOF
printf '[up](../README.md) [side](there.md) [lost](lost.md)\n' > "$t/docs/page.md"
printf '.TH X 1\n.I src/a/b.h\n.IR src/a/missing.h .\n' > "$t/man/x.1"
out=$("$source/tests/release/doc_paths.sh" "$t") && fail "passed with pointers to nothing: $out"
want=(
  "README.md: link docs/gone.png"
  "README.md: link docs/gone.md"
  "README.md: path src/a/gone.h"
  "docs/page.md: link lost.md"
  "man/x.1: path src/a/missing.h"
)
for w in "${want[@]}"; do
  grep -qF "a pointer to nothing: $w" <<< "$out" || fail "did not name '$w': $out"
done
n=$(grep -c 'a pointer to nothing' <<< "$out")
[ "$n" = ${#want[@]} ] || fail "named $n pointers, not ${#want[@]}: $out"
touch "$t/docs/gone.png" "$t/docs/gone.md" "$t/src/a/gone.h" "$t/docs/lost.md" "$t/src/a/missing.h"
"$source/tests/release/doc_paths.sh" "$t" >/dev/null || fail "failed with every file there"
echo "doc_paths_test.sh: ok"
