# An adaptive anneal of a structure uniform along y over drawn grids of
# several spacings, against one dimension on a fine grid and a fixed grid
# of the same accuracy: time and nodes.
#
#   build/bin/tervan bench/adapt_uniform.tcl -noplot [xs ...]
#
# Boron implanted at 10 keV through a 15 nm screen oxide, 5 minutes at
# 1000 C, over 0.5 um in y. Each case runs in a fresh tervan (the
# executable running this script), twice, and the shorter anneal counts.
# One line per case: the x and y spacings of the drawn grid (adaptive), or
# "fixed" and the y spacing (x lines 3 nm at the surface, 0.5 nm at
# 14.5 nm, 0.2 nm at the interface, 5 nm at 0.2 um, 50 nm at 1 um); the
# anneal's wall time (s), the node count after it, and the relative
# distance of the 1e17 junction (the worst of 21 columns), of the variance
# and of the oxide's share of the boron from one dimension on 0.1 nm cells
# to the oxide's end and 0.4 nm below. The x spacings are given as
# arguments, or all of 0.002 0.003 0.004 0.006 0.008 0.01.

set ySpacings {0.02 0.05 0.1 0.125 0.25}

proc anneal {xs ys} {
    ProcessPackage
    if {$xs eq "line"} {
        line x loc=0 tag=t spacing=0.0001; line x loc=0.015 tag=o spacing=0.0001; line x loc=1 tag=b spacing=0.0004
        region oxide xlo=t xhi=o; region silicon xlo=o xhi=b
    } else {
        if {$xs eq "fixed"} {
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
    if {$xs eq "line" || $xs eq "fixed"} {
        diffuse time=5 temperature=1000
    } else {
        diffuse time=5 temperature=1000 adapt
    }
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
    list [expr {($t1 - $t0) * 1e-6}] [expr {int([vesk_grid quality nodes])}] $variance $share $junctions
}

set words [lsearch -all -inline -not -exact $argv -noplot]
if {[llength $words] == 3 && [lindex $words 0] eq "case"} {
    puts "CASE [anneal [lindex $words 1] [lindex $words 2]]"
    exit
}

set exe [info nameofexecutable]
proc run {xs ys} {
    set best {}
    foreach attempt {1 2} {
        set out [exec $::exe [info script] case $xs $ys -noplot 2>@1]
        if {![regexp -line {^CASE (.*)$} $out -> figures]} {error "$xs $ys failed"}
        if {$best eq "" || [lindex $figures 0] < [lindex $best 0]} {set best $figures}
    }
    return $best
}
lassign [run line 0] - - variance share junctions
set junction [lindex $junctions 0]
set xSpacings [expr {[llength $words] > 0 ? $words : {0.002 0.003 0.004 0.006 0.008 0.01}}]
foreach xs [list fixed {*}$xSpacings] {
    foreach ys $ySpacings {
        lassign [run $xs $ys] seconds nodes v s js
        set worst [tcl::mathfunc::max {*}[lmap j $js {expr {abs($j / $junction - 1)}}]]
        puts [format "%-6s %-6s %7.2f s %6d nodes  junction %.2f %%  variance %+.2f %%  oxide share %+.2f %%" \
                  $xs $ys $seconds $nodes [expr {100 * $worst}] [expr {100 * ($v / $variance - 1)}] \
                  [expr {100 * ($s / $share - 1)}]]
    }
}
