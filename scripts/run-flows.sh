#!/bin/sh
# Runs COUNT generated process flows from seed SEED (the flows of the suite
# test script.flows, drawn over their full ranges, nothing left out) in JOBS
# processes at once, and prints a table of the flows that broke, by step
# and message class, of the steps refused, and per family of the flows
# that stop at a refused step. Each broken flow's script
# goes to DIR/broken-SEED.tcl, replayable with `tervan FILE -noplot`.
#   scripts/run-flows.sh SEED COUNT [JOBS] [DIR]
# (`make flows SEED=... COUNT=... JOBS=...` runs it on build/.) The exit
# status is 1 when a flow broke. FLOW_EXCLUDED in the environment (a Tcl
# list of {name reason}, as ::flowSuiteExcluded in tests/script/flowutil.tcl)
# leaves kinds of step out of the draw, as the suite does; FLOW_FAMILIES (a
# Tcl list of family names, as ::flowFamilies) draws from those alone;
# FLOW_CHUNK (25)
# is how many flows one process runs before a new one takes over. With
# FLOW_HASH=1 each result in DIR/results.txt holds the md5 of the
# structure file written after each step (two builds compare by them);
# FLOW_HASH=only runs the steps, writes and hashes, without the checks.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seed=${1:?usage: run-flows.sh SEED COUNT [JOBS] [DIR]}
count=${2:?usage: run-flows.sh SEED COUNT [JOBS] [DIR]}
jobs=${3:-$(nproc)}
dir=${4:-$PWD/flows-$seed}
exe=${TERVAN_EXE:-$here/build/bin/tervan}
export TERVAN_EXE="$exe" FLOW_SEED="$seed" FLOW_COUNT="$count" FLOW_JOBS="$jobs" FLOW_DIR="$dir"
export OPENBLAS_NUM_THREADS=1
exec "$exe" "$here/scripts/run-flows.tcl" -noplot
