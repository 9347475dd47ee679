#!/bin/sh
# Runs bench/implant_refine.tcl with the given tervan (default
# build/bin/tervan) after the implant and on the grid before it with the
# profile set by `sel`, one after the other; prints the points, the dose and
# the anneal's wall and CPU seconds of each and the ratios of the two.
#
#     bench/implant_refine.sh [TERVAN [TRVNHOME]]
set -e
here=$(dirname "$0")
tervan=${1:-build/bin/tervan}
export TRVNHOME=${2:-$(dirname "$tervan")/../share/tervan}
log=$(mktemp)
for mode in implant sel; do
    "$tervan" "$here/implant_refine.tcl" -noplot "$mode" >"$log" 2>&1
    echo "$mode: $(grep -E '^Implant Refinements' "$log" || true)"
    grep -E '^(POINTS|DOSE|RTA)' "$log" | sed 's/^/    /'
    eval "rta_$mode=\"$(sed -n 's/^RTA //p' "$log")\""
done
rm -f "$log"
echo "RATIO (wall, CPU) $(echo "$rta_implant $rta_sel" | awk '{printf "%.2f %.2f", $1 / $3, $2 / $4}')"
