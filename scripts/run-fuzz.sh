#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build, for a given time each or as a
# replay of the kept inputs.
# usage: run-fuzz.sh BUILD_DIR SECONDS
#        run-fuzz.sh BUILD_DIR replay
# With SECONDS each target starts from its seed corpus
# (tests/fuzz/corpus/<target>) and the crash inputs kept so far
# (tests/fuzz/crashes/<target>) and mutates them for that long; inputs it
# finds go to BUILD_DIR/fuzz-work/<target>, never into the source tree.
# With `replay` each target runs every kept input once and stops (no
# mutation, a fixed seed), so the same commit always gives the same verdict.
# A crash leaves its input in BUILD_DIR/fuzz-crashes/, named on standard
# error, and fails the run: copy it to tests/fuzz/crashes/<target>/ (where
# the normal build's fuzz.<target> test replays it) once the fault is
# mended.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS|replay}
mode=${2:?usage: run-fuzz.sh BUILD_DIR SECONDS|replay}
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$build" && pwd)"
export TRVNHOME="$build/share/tervan"
export OPENBLAS_NUM_THREADS=1
# Tcl and the start-up scripts hold what they allocate until the process
# ends; leaks are not what these runs look for.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
if [ "$mode" = replay ]; then
  run=(-runs=0 -seed=1)
elif [[ "$mode" =~ ^[0-9]+$ ]]; then
  run=(-max_total_time="$mode")
else
  echo "run-fuzz.sh: the second argument is a number of seconds or 'replay', not '$mode'" >&2
  exit 2
fi
mkdir -p "$build/fuzz-crashes"
targets=(${FUZZ_TARGETS:-structure_file node_data equation options gmsh tif triangle tetgen tdr})
failed=()
artifacts=()
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  [ "$mode" = replay ] && work="$build/fuzz-work/replay-$target" && rm -rf "$work"
  mkdir -p "$work" "$root/tests/fuzz/crashes/$target"
  echo "== fuzz $target: $mode"
  stamp="$build/fuzz-crashes/.started-$target"
  : > "$stamp"
  if ! "$build/fuzz/fuzz_$target" "${run[@]}" -timeout=20 -rss_limit_mb=2560 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$target-" \
      "$work" "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/crashes/$target"; then
    failed+=("$target")
    while IFS= read -r -d '' f; do
      artifacts+=("$f")
    done < <(find "$build/fuzz-crashes" -maxdepth 1 -type f -name "$target-*" -newer "$stamp" -print0)
  fi
  rm -f "$stamp"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]}" >&2
  if [ ${#artifacts[@]} -ne 0 ]; then
    for f in "${artifacts[@]}"; do echo "fuzz: crash input $f" >&2; done
  else
    echo "fuzz: no crash input was written; see the output above" >&2
  fi
  exit 1
fi
echo "fuzz: no crash"
