#!/usr/bin/env bash
# The targets that `make tervan` builds (the executable and the
# installation tree) need no step of the tests or the benchmarks.
set -euo pipefail
ninja=$1
build=$2
commands=$("$ninja" -C "$build" -t commands tervan tervan_doc)
[ -n "$commands" ] || { echo "no build commands listed"; exit 1; }
if grep -E '(^|[ /])(tests|bench)/' <<< "$commands"; then
  echo "the targets above build tests or benchmarks"
  exit 1
fi
for out in bin/tervan share/tervan/bin/tervan-viewer share/tervan/src/triangle gen-reference.py; do
  grep -q -- "$out" <<< "$commands" || { echo "no build step for $out"; exit 1; }
done
echo "tervan and tervan_doc: $(wc -l <<< "$commands") build commands, none of tests or benchmarks"
