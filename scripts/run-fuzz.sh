#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a given time each.
# usage: run-fuzz.sh BUILD_DIR SECONDS
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) and
# the crash inputs kept so far (tests/fuzz/crashes/<target>); inputs it
# finds go to BUILD_DIR/fuzz-work/<target>, never into the source tree. A
# crash leaves its input in BUILD_DIR/fuzz-crashes/ and fails the run: copy
# it to tests/fuzz/crashes/<target>/ (where the normal build's fuzz.<target>
# test replays it) once the fault is mended.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS}
seconds=${2:?usage: run-fuzz.sh BUILD_DIR SECONDS}
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
export TRVNHOME="$build/share/tervan"
export OPENBLAS_NUM_THREADS=1
# Tcl and the start-up scripts hold what they allocate until the process
# ends; leaks are not what these runs look for.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
mkdir -p "$build/fuzz-crashes"
failed=()
for target in structure_file node_data equation options gmsh tif triangle tetgen tdr; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work" "$root/tests/fuzz/crashes/$target"
  echo "== fuzz $target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" \
      "$work" "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/crashes/$target"; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; inputs in $build/fuzz-crashes:" >&2
  for target in "${failed[@]}"; do
    for input in "$build/fuzz-crashes/$target-"*; do
      [ -e "$input" ] && echo "  $input" >&2
    done
  done
  exit 1
fi
echo "fuzz: no crash"
