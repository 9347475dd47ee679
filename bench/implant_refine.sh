#!/bin/sh
# Runs bench/implant_refine.tcl with the given tervan (default
# build/bin/tervan) after the implant and on the grid before it with the
# profile set by `sel`; prints the points, the dose and the anneal's wall
# and CPU seconds of each and the ratios of the two.
#
#     [CORES="7 6"] bench/implant_refine.sh [TERVAN [TRVNHOME]]
#
# With CORES (two core numbers) the two runs go at the same time, each
# pinned to its core by taskset, so that both see the same load; else one
# after the other.
set -e
here=$(dirname "$0")
tervan=${1:-build/bin/tervan}
export TRVNHOME=${2:-$(dirname "$tervan")/../share/tervan}
logs=$(mktemp -d)
run() {
    if [ -n "$2" ]; then
        taskset -c "$2" "$tervan" "$here/implant_refine.tcl" -noplot "$1" >"$logs/$1" 2>&1
    else
        "$tervan" "$here/implant_refine.tcl" -noplot "$1" >"$logs/$1" 2>&1
    fi
}
if [ -n "$CORES" ]; then
    set -- $CORES
    run implant "$1" &
    run sel "$2" &
    wait
else
    run implant ""
    run sel ""
fi
for mode in implant sel; do
    echo "$mode: $(grep -E '^Implant Refinements' "$logs/$mode" || true)"
    grep -E '^(POINTS|DOSE|RTA)' "$logs/$mode" | sed 's/^/    /'
    eval "rta_$mode=\"$(sed -n 's/^RTA //p' "$logs/$mode")\""
done
rm -rf "$logs"
echo "RATIO (wall, CPU) $(echo "$rta_implant $rta_sel" | awk '{printf "%.2f %.2f", $1 / $3, $2 / $4}')"
