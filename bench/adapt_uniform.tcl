# An adaptive anneal of a structure uniform along y over drawn grids of
# several spacings, against one dimension on a fine grid and a fixed grid
# of the same accuracy: time and nodes.
#
#   build/bin/tervan bench/adapt_uniform.tcl -noplot [xs ...]
#
# Boron implanted at 10 keV through a 15 nm screen oxide, 5 minutes at
# 1000 C, over 0.5 um in y. Each case runs in a fresh tervan (the
# executable running this script), three times, and the anneal of the
# least processor time counts. One line per case: the x and y spacings of
# the drawn grid (adaptive), or "fixed" and the y spacing, the coarsest
# fixed grid found with the junction, variance and oxide share within 1 %
# of one dimension on fine cells (x lines 10 nm at the surface, 0.7 nm at
# 14.5 nm, 0.2 nm at the interface, 12 nm at 0.2 um, 50 nm at 1 um; 0.3 nm
# at the interface or 15 nm at 0.2 um is not), or "fine" and the y spacing
# (the fixed grid of earlier figures: 3 nm, 0.5 nm, 0.2 nm, 5 nm, 50 nm);
# the anneal's wall time and processor time (s; the process's own time on
# a processor, from /proc/self/schedstat where there is one: on a loaded
# machine the wall time says more about the load than the anneal), the
# node count after it, both as ratios to "fixed" on the same y lines, and
# the relative distance of the 1e17 junction (the worst of 21 columns), of
# the variance and of the oxide's share of the boron from one dimension on
# 0.1 nm cells to the oxide's end and 0.4 nm below. The x spacings are
# given as arguments, or all of 0.002 0.003 0.004 0.005 0.006 0.008 0.01.

set ySpacings {0.02 0.05 0.1 0.125 0.25}

# The process's time on a processor (s), or the wall time where the system
# does not say.
proc cpuSeconds {} {
    if {[catch {open /proc/self/schedstat} f]} {return [expr {[clock microseconds] * 1e-6}]}
    set ns [lindex [read $f] 0]
    close $f
    expr {$ns * 1e-9}
}

proc anneal {xs ys} {
    ProcessPackage
    if {$xs eq "line"} {
        line x loc=0 tag=t spacing=0.0001; line x loc=0.015 tag=o spacing=0.0001; line x loc=1 tag=b spacing=0.0004
        region oxide xlo=t xhi=o; region silicon xlo=o xhi=b
    } else {
        if {$xs eq "fixed"} {
            line x loc=0 tag=t spacing=0.01; line x loc=0.0145 spacing=0.0007; line x loc=0.015 tag=o spacing=0.0002
            line x loc=0.2 spacing=0.012; line x loc=1 tag=b spacing=0.05
        } elseif {$xs eq "fine"} {
            line x loc=0 tag=t spacing=0.003; line x loc=0.0145 spacing=0.0005; line x loc=0.015 tag=o spacing=0.0002
            line x loc=0.2 spacing=0.005; line x loc=1 tag=b spacing=0.05
        } else {
            line x loc=0 tag=t spacing=$xs; line x loc=0.015 tag=o spacing=$xs; line x loc=1 tag=b spacing=0.05
        }
        line y loc=0 tag=l spacing=$ys; line y loc=0.5 tag=r spacing=$ys
        region oxide xlo=t xhi=o ylo=l yhi=r; region silicon xlo=o xhi=b ylo=l yhi=r
    }
    init
    implant boron dose=1e14 energy=10
    pdbSet Silicon Grid Boron diff.regrid 1
    set t0 [clock microseconds]
    set c0 [cpuSeconds]
    if {$xs in {line fixed fine}} {
        diffuse time=5 temperature=1000
    } else {
        diffuse time=5 temperature=1000 adapt
    }
    set c1 [cpuSeconds]
    set t1 [clock microseconds]
    sel z=Boron; set d [integrate]
    sel z=Boron*x; set m [expr {[integrate] / $d}]
    sel z=Boron*(x-$m)*(x-$m); set variance [expr {[integrate] / $d}]
    sel z=Boron*Material(Oxide); set share [expr {[integrate] / $d}]
    sel z=Boron
    if {$xs eq "line"} {
        set junctions [list [string trim [interpolate silicon value=1e17]]]
    } else {
        set junctions [lmap i [lsearch -all [lrepeat 21 0] 0] {string trim [interpolate silicon y.value=[expr {$i * 0.025}] value=1e17]}]
    }
    list [expr {($t1 - $t0) * 1e-6}] [expr {$c1 - $c0}] [expr {int([vesk_grid quality nodes])}] $variance $share $junctions
}

set words [lsearch -all -inline -not -exact $argv -noplot]
if {[llength $words] == 3 && [lindex $words 0] eq "case"} {
    puts "CASE [anneal [lindex $words 1] [lindex $words 2]]"
    exit
}

set exe [info nameofexecutable]
proc run {xs ys} {
    set best {}
    foreach attempt {1 2 3} {
        set out [exec $::exe [info script] case $xs $ys -noplot 2>@1]
        if {![regexp -line {^CASE (.*)$} $out -> figures]} {error "$xs $ys failed"}
        if {$best eq "" || [lindex $figures 1] < [lindex $best 1]} {set best $figures}
    }
    return $best
}
lassign [run line 0] - - - variance share junctions
set junction [lindex $junctions 0]
set xSpacings [expr {[llength $words] > 0 ? $words : {0.002 0.003 0.004 0.005 0.006 0.008 0.01}}]
foreach xs [list fixed fine {*}$xSpacings] {
    foreach ys $ySpacings {
        lassign [run $xs $ys] seconds cpu nodes v s js
        if {$xs eq "fixed"} {set fixed($ys) [list $cpu $nodes]}
        lassign $fixed($ys) fixedCpu fixedNodes
        set worst [tcl::mathfunc::max {*}[lmap j $js {expr {abs($j / $junction - 1)}}]]
        puts [format "%-6s %-6s %6.2f s %6.3f s %5.2f x %6d nodes %4.2f x  junction %.2f %%  variance %+.2f %%  oxide share %+.2f %%" \
                  $xs $ys $seconds $cpu [expr {$cpu / $fixedCpu}] $nodes [expr {double($nodes) / $fixedNodes}] \
                  [expr {100 * $worst}] [expr {100 * ($v / $variance - 1)}] [expr {100 * ($s / $share - 1)}]]
    }
}
