#!/bin/sh
# Runs COUNT generated adaptive anneals from seed SEED (tests/script/
# adaptflowutil.tcl: each adaptive, on the fixed 2 x 20 nm grid and on a
# fine 0.5 x 5 nm grid) in JOBS processes and prints a line per flow, then
# the count of flows that ended the process, of those outside the bounds
# by cause, and the median and largest ratios of processor time and of
# nodes at the peak to the fixed grid's. The adaptive script of each flow
# outside the bounds goes to DIR/adaptflow-broken-SEED.tcl.
#   scripts/run-adapt-flows.sh SEED COUNT [JOBS] [DIR]
# TERVAN_EXE names the executable (build/bin/tervan by default);
# ADAPTFLOW_PEERS a directory where the fixed and fine grids' figures are
# kept per flow and read back by a later run (of another build).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seed=${1:?usage: run-adapt-flows.sh SEED COUNT [JOBS] [DIR]}
count=${2:?usage: run-adapt-flows.sh SEED COUNT [JOBS] [DIR]}
jobs=${3:-3}
dir=${4:-$PWD/adaptflows-$seed}
exe=${TERVAN_EXE:-$here/build/bin/tervan}
export TERVAN_EXE="$exe" OPENBLAS_NUM_THREADS=1
mkdir -p "$dir"
i=0
while [ $i -lt "$jobs" ]; do
    n=$(( (count - i + jobs - 1) / jobs ))
    # Seeds seed+i, seed+i+jobs, ... in chunk i: one process per seed.
    (
        k=0
        while [ $k -lt $n ]; do
            s=$(( seed + i + k * jobs ))
            "$exe" "$here/scripts/run-adapt-flows.tcl" -noplot $s 1 "$dir" 2>/dev/null | grep '^FLOW ' || echo "FLOW $s | | - - - - | runner: failed"
            k=$(( k + 1 ))
        done
    ) > "$dir/part-$i.txt" &
    i=$(( i + 1 ))
done
wait
cat "$dir"/part-*.txt | sort -t' ' -k2 -n > "$dir/results.txt"
cat "$dir/results.txt"
awk -F' [|] ' '
    { n++ }
    $4 ~ /ended/ { ended++ }
    $4 != "ok" { out++; split($4, causes, "; "); for (c in causes) { split(causes[c], w, ":"); by[w[1]]++ } }
    $3 != "- - - -" { split($3, f, " "); if (f[2] > 0) { t[++nt] = f[1] / f[2] }; if (f[4] > 0) { p[++np] = f[3] / f[4] } }
    END {
        printf "%d flows: %d ended the process, %d outside the bounds\n", n, ended, out
        for (c in by) printf "  %s: %d\n", c, by[c]
        asort(t); asort(p)
        if (nt) printf "time / fixed grid: median %.1f, largest %.1f\n", t[int((nt + 1) / 2)], t[nt]
        if (np) printf "nodes at the peak / fixed grid: median %.2f, largest %.2f\n", p[int((np + 1) / 2)], p[np]
    }' "$dir/results.txt"
