# Adaptive anneals of implanted profiles beside a window, against the fixed
# 2 x 20 nm grid of bench/adapt_window.tcl run in the same go: processor
# time, nodes at the peak and accuracy against a fine grid.
#
#   build/bin/tervan bench/adapt_implant.tcl -noplot [CASE ...]
#
# Silicon 0.8 um deep and 0.6 um wide under 20 nm of oxide over one half of
# the surface and gas over the other (as bench/adapt_window.tcl), or under
# a 15 nm screen oxide deposited on the whole surface with a window etched
# through it over y 0.3-0.6; an implant and an anneal at 1000 C:
#   as0     arsenic 1e15 20 keV, oxide over y 0-0.3, 10 min
#   as7     the same at tilt 7
#   bf2lo   BF2 1e14 15 keV, oxide over y 0-0.3, 3 min
#   bf2up   the same with the oxide over y 0.3-0.6
#   b3      boron 1e14 3 keV, oxide over y 0-0.3, 5 min
#   screen  boron 1e14 10 keV through the screen oxide's window, 5 min
# Adaptive on drawn cells of 5 x 50 nm; fixed on cells of 2 x 20 nm (the
# x spacing growing to 50 nm at the bottom); the fine grid has cells of
# 0.5 x 5 nm, 1 nm deep at 0.3 um (graded from the top alone, its rows
# would be 7 nm apart at 0.1 um, where the junctions lie). Each run is a
# fresh tervan (the executable running this script). One line per case and
# grid: the anneal's processor time and its ratio to the fixed grid's, the
# nodes at the end and at the peak (and the peak's ratio), the dose's
# relative change, the largest relative distance over five columns of the
# 1e17 contour from the fine grid's (measured from the top of the drawn
# structure, 20 nm above the silicon), and the oxide's share of the dose
# less the fine grid's.

proc cpu {} {
    lassign [lrange [split [exec cat /proc/[pid]/stat] " "] 13 14] u s
    expr {($u + $s) / 100.0}
}

proc anneal {kind grid} {
    lassign [dict get {adapt {0.005 0.05 {}} fixed {0.002 0.02 {}} fine {0.0005 0.005 0.001}} $grid] xs ys deep
    ProcessPackage
    set rows [expr {$deep eq "" ? {} : "line x loc=0.3 spacing=$deep"}]
    if {$kind eq "screen"} {
        line x loc=0 tag=t spacing=$xs
        eval $rows
        line x loc=0.8 tag=b spacing=0.05
        line y loc=0 tag=l spacing=$ys; line y loc=0.6 tag=r spacing=$ys
        region silicon xlo=t xhi=b ylo=l yhi=r
        init
        deposit oxide rate=0.015 time=1
        mask name=w left=0.3 right=0.7 negative
        etch oxide anisotropic rate=0.025 time=1 mask=w
        set top -0.02
    } else {
        lassign [expr {$kind eq "bf2up" ? {m r l m} : {l m m r}}] olo ohi glo ghi
        line x loc=0 tag=t spacing=$xs; line x loc=0.02 tag=o spacing=$xs
        eval $rows
        line x loc=0.8 tag=b spacing=0.05
        line y loc=0 tag=l spacing=$ys; line y loc=0.3 tag=m spacing=$ys; line y loc=0.6 tag=r spacing=$ys
        region oxide xlo=t xhi=o ylo=$olo yhi=$ohi; region gas xlo=t xhi=o ylo=$glo yhi=$ghi
        region silicon xlo=o xhi=b ylo=l yhi=r
        init
        set top 0.0
    }
    lassign [dict get {
        as0 {{implant arsenic dose=1e15 energy=20} Arsenic 10}
        as7 {{implant arsenic dose=1e15 energy=20 tilt=7} Arsenic 10}
        bf2lo {{implant bf2 dose=1e14 energy=15} Boron 3}
        bf2up {{implant bf2 dose=1e14 energy=15} Boron 3}
        b3 {{implant boron dose=1e14 energy=3} Boron 5}
        screen {{implant boron dose=1e14 energy=10} Boron 5}
    } $kind] implant dopant minutes
    {*}$implant
    sel z=$dopant; set d0 [integrate]
    pdbSet Silicon Grid $dopant diff.regrid 1
    set nodes0 [expr {int([vesk_grid quality nodes])}]
    set c0 [cpu]
    if {$grid eq "adapt"} {
        diffuse time=$minutes temperature=1000 adapt
    } else {
        diffuse time=$minutes temperature=1000
    }
    set c1 [cpu]
    sel z=$dopant; set d1 [integrate]
    sel z=$dopant*Material(Oxide); set share [expr {[integrate] / $d1}]
    sel z=$dopant
    set junctions [lmap y {0 0.15 0.3 0.45 0.6} {string trim [interpolate silicon y.value=$y value=1e17]}]
    set nodes [expr {int([vesk_grid quality nodes])}]
    list [expr {$c1 - $c0}] $nodes [expr {max($nodes0, $nodes)}] [expr {$d1 / $d0 - 1}] $share $junctions $top
}

set words [lsearch -all -inline -not -exact $argv -noplot]
if {[llength $words] == 3 && [lindex $words 0] eq "case"} {
    puts "CASE [anneal [lindex $words 1] [lindex $words 2]]"
    exit
}

set exe [info nameofexecutable]
proc run {kind grid} {
    set out [exec $::exe [info script] case $kind $grid -noplot 2>@1]
    if {![regexp -line {^CASE (.*)$} $out -> figures]} {error "$kind $grid failed"}
    set peak [lindex $figures 2]
    foreach {- n} [regexp -all -inline -line {^#New Grid\s*=\s*(\d+)} $out] {set peak [expr {max($peak, $n)}]}
    return [lreplace $figures 2 2 $peak]
}
foreach kind [expr {[llength $words] > 0 ? $words : {as0 as7 bf2lo bf2up b3 screen}}] {
    lassign [run $kind fine] - - - - fineShare fineJunctions top
    lassign [run $kind fixed] fixedSeconds - fixedPeak
    foreach grid {fixed adapt} {
        lassign [run $kind $grid] seconds nodes peak change share junctions
        set worst [tcl::mathfunc::max {*}[lmap j $junctions f $fineJunctions {expr {abs($j - $f) / ($f - $top)}}]]
        puts [format "%-6s %-5s %6.2f s (x %4.1f) %6d nodes, peak %6d (x %4.2f)  dose %+.1e  contour %.2f %%  share %+.4f" \
                  $kind $grid $seconds [expr {$seconds / max($fixedSeconds, 0.01)}] $nodes $peak \
                  [expr {double($peak) / $fixedPeak}] $change [expr {100 * $worst}] [expr {$share - $fineShare}]]
    }
}
