#!/bin/sh
# Runs bench/device_switch.tcl with the given tervan (default build/bin/tervan)
# and ngspice's numerical diode on the same transient; prints wall time,
# steps, Newton iterations and the decay time of each.
#
#     bench/device_switch.sh [TERVAN [TRVNHOME]]
set -e
here=$(dirname "$0")
tervan=${1:-build/bin/tervan}
export TRVNHOME=${2:-$(dirname "$tervan")/../share/tervan}
log=$(mktemp)
"$tervan" "$here/device_switch.tcl" -noplot >"$log" 2>&1
grep -E '^(WALL|STEPS|TAU)' "$log"
# Newton iteration lines: an iteration number then a tab.
echo "NEWTON $(grep -cE '^ +[0-9]+	' "$log")"
rm -f "$log"
cir=$(mktemp --suffix=.cir)
cat >"$cir" <<'CIR'
pn diode switched off
Vpp 1 0 PWL(0 0.5 1e-12 0)
D1 1 0 M_PN AREA=1
.model M_PN numd level=1
+ options defa=1e-4
+ x.mesh loc=0.0 n=1
+ x.mesh loc=4.0 n=41
+ x.mesh loc=5.0 n=241
+ x.mesh loc=6.0 n=441
+ x.mesh loc=10.0 n=481
+ domain num=1 material=1
+ material num=1 silicon nc300=1e10 nv300=1e10 eg300=0 deg.dt=0 taun0=1e-6 taup0=1e-6
+ mobility material=1 elec major mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 elec minor mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 hole major mumax=470.5 mumin=470.5 ntref=1e30
+ mobility material=1 hole minor mumax=470.5 mumin=470.5 ntref=1e30
+ doping unif p.type conc=5e16 x.l=0.0 x.h=5.0
+ doping unif n.type conc=5e16 x.l=5.0 x.h=10.0
+ models srh ^bgn ^conctau ^concmob ^fieldmob ^auger ^avalanche
.options temp=26.85 acct
.tran 2e-10 2e-8
.print tran i(Vpp)
.end
CIR
start=$(date +%s%N)
ngspice -b "$cir" >"$log" 2>&1
end=$(date +%s%N)
echo "NGSPICE WALL $(( (end - start) / 1000000 )) ms"
grep -iE 'timepoints|Transient iterations|accepted' "$log" || true
python3 - "$log" <<'PY'
import math, re, sys
p = []
for line in open(sys.argv[1]):
    m = re.match(r'^\d+\s+(\S+)\s+(\S+)', line)
    if m:
        try:
            p.append((float(m.group(1)), float(m.group(2))))
        except ValueError:
            pass
q = [(t, math.log(abs(i))) for t, i in p if 8e-9 <= t <= 2e-8]
n = len(q); sx = sum(t for t, _ in q); sy = sum(y for _, y in q)
sxx = sum(t * t for t, _ in q); sxy = sum(t * y for t, y in q)
print("NGSPICE TAU", -(n * sxx - sx * sx) / (n * sxy - sx * sy), "s")
PY
rm -f "$cir" "$log"
