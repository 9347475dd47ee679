# An adaptive anneal beside a window, where an oxide ends on the silicon,
# against fixed grids: time, nodes and accuracy.
#
#   build/bin/tervan bench/adapt_window.tcl -noplot [lower|upper ...]
#
# Silicon 0.8 um deep and 0.6 um wide, 20 nm of oxide over one half of the
# surface (lower: y 0-0.3 with boron; upper: y 0.3-0.6 with phosphorus),
# the gas over the other, a Gaussian of 1e19 and 20 nm at the surface,
# 2 min at 1000 C. Adaptive on drawn cells of 5 x 50 nm; fixed on cells of
# 0.5 x 5, 1 x 10 and 2 x 20 nm (the x spacing growing to 50 nm at the
# bottom). Each case runs in a fresh tervan (the executable running this
# script). One line per case: the grid, the anneal's wall time (s), the
# node count after it and at its peak, the dose's relative change, and the
# largest relative distance over five columns of the 1e17 junction from
# the 0.5 x 5 nm grid's, and of the oxide's share of the dose.

proc anneal {side grid} {
    lassign [expr {$side eq "lower" ? {l m m r Boron} : {m r l m Phosphorus}}] olo ohi glo ghi dopant
    lassign [expr {$grid eq "adapt" ? {0.005 0.05} : [split $grid x]}] xs ys
    if {$grid ne "adapt"} {
        set xs [expr {$xs * 1e-3}]
        set ys [expr {$ys * 1e-3}]
    }
    ProcessPackage
    line x loc=0 tag=t spacing=$xs; line x loc=0.02 tag=o spacing=$xs; line x loc=0.8 tag=b spacing=0.05
    line y loc=0 tag=l spacing=$ys; line y loc=0.3 tag=m spacing=$ys; line y loc=0.6 tag=r spacing=$ys
    region oxide xlo=t xhi=o ylo=$olo yhi=$ohi; region gas xlo=t xhi=o ylo=$glo yhi=$ghi
    region silicon xlo=o xhi=b ylo=l yhi=r
    init
    sel z=1e19*exp(-(x-0.02)*(x-0.02)/0.0008) name=$dopant
    sel z=$dopant; set d0 [integrate]
    pdbSet Silicon Grid $dopant diff.regrid 1
    set t0 [clock microseconds]
    if {$grid eq "adapt"} {
        diffuse time=2 temperature=1000 adapt
    } else {
        diffuse time=2 temperature=1000
    }
    set t1 [clock microseconds]
    sel z=$dopant; set d1 [integrate]
    sel z=$dopant*Material(Oxide); set share [expr {[integrate] / $d1}]
    sel z=$dopant
    set junctions [lmap y {0 0.15 0.3 0.45 0.6} {string trim [interpolate silicon y.value=$y value=1e17]}]
    list [expr {($t1 - $t0) * 1e-6}] [expr {int([vesk_grid quality nodes])}] [expr {$d1 / $d0 - 1}] $share $junctions
}

set words [lsearch -all -inline -not -exact $argv -noplot]
if {[llength $words] == 3 && [lindex $words 0] eq "case"} {
    puts "CASE [anneal [lindex $words 1] [lindex $words 2]]"
    exit
}

set exe [info nameofexecutable]
proc run {side grid} {
    set out [exec $::exe [info script] case $side $grid -noplot 2>@1]
    if {![regexp -line {^CASE (.*)$} $out -> figures]} {error "$side $grid failed"}
    set peak [tcl::mathfunc::max 0 {*}[lmap {- n} [regexp -all -inline -line {^#New Grid\s*=\s*(\d+)} $out] {set n}]]
    return [linsert $figures 2 $peak]
}
foreach side [expr {[llength $words] > 0 ? $words : {lower upper}}] {
    lassign [run $side 0.5x5] - - - - fineShare fineJunctions
    foreach grid {0.5x5 1x10 2x20 adapt} {
        lassign [run $side $grid] seconds nodes peak change share junctions
        set worst [tcl::mathfunc::max {*}[lmap j $junctions f $fineJunctions {expr {abs($j / $f - 1)}}]]
        puts [format "%-5s %-6s %7.2f s %6d nodes (peak %6d)  dose %+.1e  junction %.2f %%  oxide share %+.2f %%" \
                  $side $grid $seconds $nodes $peak $change [expr {100 * $worst}] \
                  [expr {100 * ($share / $fineShare - 1)}]]
    }
}
