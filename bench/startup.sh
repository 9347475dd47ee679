#!/bin/sh
# Start-up time of `tervan -noplot` on an empty script: the average wall
# time of N runs (default 20) after one warm-up run.
#
# Usage: bench/startup.sh [-n N] [-b BUILD_DIR] [TERVAN [TRVNHOME]]
#   TERVAN    the executable (default: BUILD_DIR/bin/tervan)
#   TRVNHOME  the installation tree (default: $TRVNHOME, else
#             BUILD_DIR/share/tervan)
#   BUILD_DIR default: the build/ directory beside this script's parent.
set -eu

runs=20
here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
while [ $# -gt 0 ]; do
    case "$1" in
        -n) runs=$2; shift 2 ;;
        -b) build=$2; shift 2 ;;
        -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
        *) break ;;
    esac
done
exe=${1:-$build/bin/tervan}
home=${2:-${TRVNHOME:-$build/share/tervan}}

case "$runs" in
    ''|*[!0-9]*|0) echo "startup.sh: N must be a positive integer, got '$runs'" >&2; exit 2 ;;
esac
if [ ! -x "$exe" ]; then
    echo "startup.sh: no tervan executable at $exe" >&2
    exit 2
fi
if [ ! -f "$home/src/TERVAN.models" ]; then
    echo "startup.sh: no installation tree at $home" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/empty.tcl"

run() {
    (cd "$work" && TRVNHOME="$home" "$exe" empty.tcl -noplot > /dev/null 2>&1) || {
        echo "startup.sh: tervan failed on an empty script" >&2
        exit 1
    }
}

run
start=$(date +%s%N)
i=0
while [ $i -lt "$runs" ]; do
    run
    i=$((i + 1))
done
end=$(date +%s%N)

per_run=$(( (end - start) / runs / 10000 ))
printf 'tervan -noplot, empty script: %d runs, average %d.%02d ms (%d cores)\n' \
    "$runs" $((per_run / 100)) $((per_run % 100)) "$(nproc)"
