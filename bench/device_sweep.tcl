# The 17-point forward sweep 0-0.8 V of the pn diode (NA 1e17 on 0-10 um,
# ND 1e16 on 10-20 um, defaults of DevicePackage): time per bias point and
# Newton iterations per point, on the 1D diode and on 2D meshes of the
# same device 10 um wide; ngspice's numerical diode (NUMD) on the same
# physics in the same run.
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/device_sweep.tcl -noplot [-numd] [-rounds=N] [-sweeps=K] [2D spacings in um]
#
# -numd adds the 1D diode on ngspice's own mesh (581 nodes, both counts
# printed) and -rounds=N repeats the 1D sweeps and ngspice N times,
# interleaved. tervan's figures are processor time (the process's time on
# a processor, /proc/self/schedstat) of the sweep alone; ngspice's are its
# processor time as a child process, once for the whole sweep and once for
# the sweep less a run of its first bias point alone (its start-up and
# set-up), divided by the 16 further points (each the least of five runs).
#
# -sweeps=K (with -numd) adds the robust per-point figures: tervan runs the
# same 17-point sweep K times on ngspice's mesh, each from a fresh build
# (the build not timed), and sums the sweeps' processor time; ngspice runs
# the sweep 1 + K times in one process (a .control loop) and once, and the
# difference of the two processes' processor times over 17 K points is its
# time per point (start-up, parsing and the device's set-up cancel; each
# the least of three runs). ngspice's iterations per point are read from
# its own statistics: the circuit's Newton iterations ("Total iterations")
# and the device's inner Newton iterations (the "Iterations" row of the
# device's time usage, DC column, for the last sweep).
#
# Without spacing arguments the 2D case runs with a junction spacing of
# 0.02 um (about 3e3 nodes), unless -numd is given.
DevicePackage

# Processor time of this process in seconds, to the nanosecond.
proc cpu {} {
    set f [open /proc/self/schedstat]
    set ns [lindex [read $f] 0]
    close $f
    return [expr {$ns * 1e-9}]
}

proc build {dim jspacing} {
    if {$jspacing eq "numd"} {
        # ngspice's mesh below: 0.1 um on 0-9 and 11-20 um, 5 nm between.
        # Lines with a given spacing are never capped, so each interval
        # between two lines of equal spacing is uniform, and the 5 nm
        # lines one step inside 9 and 11 um close the coarse parts.
        line x loc=0 spacing=0.1 tag=a
        foreach {loc sp} {9 0.1 9.005 0.005 10.995 0.005 11 0.1} {line x loc=$loc spacing=$sp}
        line x loc=20 spacing=0.1 tag=b
    } else {
        line x loc=0 spacing=0.5 tag=a
        line x loc=10 spacing=$jspacing tag=j
        line x loc=20 spacing=0.5 tag=b
    }
    if {$dim == 2} {
        line y loc=0 spacing=[expr {max($jspacing * 10, 0.1)}] tag=l
        line y loc=10 spacing=[expr {max($jspacing * 10, 0.1)}] tag=r
        region silicon xlo=a xhi=b ylo=l yhi=r
    } else {
        region silicon xlo=a xhi=b
    }
    init
    sel z=(x<10)?-1e17:1e16 name=Doping
    contact name=anode add silicon xlo=-0.001 xhi=0.001 width=1e4 depth=1e4
    contact name=cathode add silicon xlo=19.999 xhi=20.001 width=1e4 depth=1e4
    DeviceOhmic anode
    DeviceOhmic cathode
    DeviceGuess
    device init silent
}

proc sweep {label} {
    set ::iters 0
    set nodes [expr {int([vesk_grid quality nodes silicon])}]
    set t0 [cpu]
    for {set k 0} {$k <= 16} {incr k} {
        contact name=anode supply=[expr {0.05 * $k}]
        device silent diagnostic= {incr ::iters}
    }
    set dt [expr {[cpu] - $t0}]
    puts [format "RESULT %-28s %6d nodes %8.3f ms per point  %5.2f Newton iterations per point  I(0.8 V) %.12e A" \
              $label $nodes [expr {1e3 * $dt / 17}] [expr {$::iters / 17.0}] [DeviceCurrent anode]]
}

# ngspice NUMD on 581 nodes, the same physics (see tests/script/device.test).
# `analysis` is the deck's analysis part: a .dc line or a .control block.
proc numdDeck {analysis} {
    return "pn diode
Vpp 1 0 0
D1 1 0 M_PN AREA=1
.model M_PN numd level=1
+ options defa=1e-4
+ x.mesh loc=0.0 n=1
+ x.mesh loc=9.0 n=91
+ x.mesh loc=10.0 n=291
+ x.mesh loc=11.0 n=491
+ x.mesh loc=20.0 n=581
+ domain num=1 material=1
+ material num=1 silicon nc300=1e10 nv300=1e10 eg300=0 deg.dt=0 taun0=1e-5 taup0=1e-5
+ mobility material=1 elec major mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 elec minor mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 hole major mumax=470.5 mumin=470.5 ntref=1e30
+ mobility material=1 hole minor mumax=470.5 mumin=470.5 ntref=1e30
+ doping unif p.type conc=1e17 x.l=0.0 x.h=10.0
+ doping unif n.type conc=1e16 x.l=10.0 x.h=20.0
+ models srh ^bgn ^conctau ^concmob ^fieldmob ^auger ^avalanche
$analysis
.end"
}

# Runs ngspice in batch mode on the deck as a child process; returns its
# output and, on the last line, "CHILDCPU seconds", its processor time
# (user and system) from the resource usage of children, before and after
# (what the interpreter's start-up ran before it is not counted).
proc ngspiceChild {deck} {
    set cir [file join [pwd] bench-numd-[pid].cir]
    set f [open $cir w]
    puts $f $deck
    close $f
    set timer {import resource, subprocess, sys
b = resource.getrusage(resource.RUSAGE_CHILDREN)
r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
sys.stdout.write(r.stdout.decode(errors="replace"))
print("CHILDCPU %.6f" % (u.ru_utime + u.ru_stime - b.ru_utime - b.ru_stime))}
    set out [exec python3 -c $timer ngspice -b $cir]
    file delete $cir
    return $out
}

# Its processor time for the sweep up to `last` volts.
proc runNgspice {last} {
    set out [ngspiceChild [numdDeck ".options temp=26.85 acct
.dc Vpp 0 $last 0.05
.print dc i(Vpp)"]]
    set current ""
    set nodes ""
    set seconds ""
    foreach line [split $out \n] {
        if {[regexp {^\d+\s+\S+\s+(\S+)} $line -> i]} {set current [expr {-$i}]}
        if {[regexp {^Nodes\s+(\d+)} $line -> n]} {set nodes $n}
        if {[regexp {^CHILDCPU (\S+)} $line -> s]} {set seconds $s}
    }
    return [list $seconds $nodes $current]
}

# The 17-point sweep run `count` times in one ngspice process; returns its
# processor time, the circuit's Newton iterations of all sweeps, the
# device's inner iterations of the last sweep and I(0.8 V).
proc runNgspiceSweeps {count} {
    set out [ngspiceChild [numdDeck ".options temp=26.85
.control
let k = 0
while k < $count
  dc Vpp 0 0.8 0.05
  let k = k + 1
end
rusage totiter
rusage all
print i(Vpp)\[16\]
.endc"]]
    set seconds ""
    set circuit ""
    set device ""
    set current ""
    foreach line [split $out \n] {
        regexp {^CHILDCPU (\S+)} $line -> seconds
        regexp {^Total iterations = (\d+)} $line -> circuit
        regexp {^Iterations\s+\S+\s+(\S+)} $line -> device
        regexp {^i\(vpp\)\[16\] = (\S+)} $line -> current
    }
    if {$seconds eq "" || $circuit eq "" || $device eq "" || $current eq ""} {
        error "ngspice output not understood:\n$out"
    }
    return [list $seconds $circuit $device [expr {-$current}]]
}

# Five runs of each, the least processor time of each: a process's time
# varies by milliseconds, the difference is a few tens of them.
proc ngspiceRound {} {
    set whole Inf
    set first Inf
    for {set k 0} {$k < 5} {incr k} {
        lassign [runNgspice 0.8] t nodes current
        set whole [expr {min($whole, $t)}]
        set first [expr {min($first, [lindex [runNgspice 0] 0])}]
    }
    puts [format "RESULT %-28s %6d nodes %8.3f ms per point  (whole process %.3f ms per point)  I(0.8 V) %.12e A" \
              "ngspice NUMD 1D" $nodes [expr {1e3 * ($whole - $first) / 16}] [expr {1e3 * $whole / 17}] $current]
}

# The robust per-point figure of ngspice: 1 + K sweeps in one process less
# one sweep, over 17 K points, each the least of three runs.
proc ngspiceSweepsRound {count} {
    set many Inf
    set one Inf
    for {set k 0} {$k < 3} {incr k} {
        lassign [runNgspiceSweeps [expr {$count + 1}]] t circuit device current
        set many [expr {min($many, $t)}]
        set one [expr {min($one, [lindex [runNgspiceSweeps 1] 0])}]
    }
    set points [expr {17 * ($count + 1)}]
    puts [format "RESULT %-28s %6d nodes %8.3f ms per point  %5.2f Newton iterations per point (circuit), %5.2f (device)  I(0.8 V) %.12e A" \
              "ngspice NUMD 1D, $count sweeps" 581 [expr {1e3 * ($many - $one) / (17 * $count)}] \
              [expr {double($circuit) / $points}] [expr {$device / 17.0}] $current]
}

# tervan's same figure: `count` sweeps on ngspice's mesh, each from a fresh
# build, the sweeps' processor time summed.
proc sweeps {count} {
    set seconds 0.0
    set iters 0
    for {set k 0} {$k < $count} {incr k} {
        build 1 numd
        set ::iters 0
        set t0 [cpu]
        for {set p 0} {$p <= 16} {incr p} {
            contact name=anode supply=[expr {0.05 * $p}]
            device silent diagnostic= {incr ::iters}
        }
        set seconds [expr {$seconds + [cpu] - $t0}]
        incr iters $::iters
    }
    set nodes [expr {int([vesk_grid quality nodes silicon])}]
    puts [format "RESULT %-28s %6d nodes %8.3f ms per point  %5.2f Newton iterations per point  I(0.8 V) %.12e A" \
              "tervan 1D, $count sweeps" $nodes [expr {1e3 * $seconds / (17 * $count)}] \
              [expr {$iters / (17.0 * $count)}] [DeviceCurrent anode]]
}

set rounds 1
set repeats 0
foreach word $argv {
    regexp {^-rounds=(\d+)$} $word -> rounds
    regexp {^-sweeps=(\d+)$} $word -> repeats
}
set numd [expr {"-numd" in $argv}]
set haveNgspice [expr {[auto_execok ngspice] ne ""}]

for {set r 1} {$r <= $rounds} {incr r} {
    if {$rounds > 1} {puts "round $r"}
    build 1 0.005
    sweep "tervan 1D (5 nm)"
    # -numd: the 1D diode again on ngspice's mesh.
    if {$numd} {
        build 1 numd
        sweep "tervan 1D (ngspice mesh)"
    }
    if {$haveNgspice} ngspiceRound
    if {$numd && $repeats > 0} {
        sweeps $repeats
        if {$haveNgspice} {ngspiceSweepsRound $repeats}
    }
}

set spacings [lsearch -all -inline -not -glob $argv -*]
if {[llength $spacings] == 0 && !$numd} {set spacings {0.02}}
foreach s $spacings {
    build 2 $s
    sweep "tervan 2D (junction $s um)"
}
exit 0
