# `init` of an N^DIM tensor grid through a script, as structure_bench's
# BM_Init2D / BM_Init3D build it: N lines 1 um apart in each direction,
# oxide over the first half in x, silicon over the rest. Prints the wall
# and CPU time of the `init` command alone; the structure is deleted when
# the script ends. Run as
#     N=100 DIM=3 build/bin/tervan bench/init_grid.tcl
set n $env(N); set dim $env(DIM)
foreach d {x y z} {
    if {$d eq "z" && $dim < 3} break
    for {set i 0} {$i < $n} {incr i} {
        set tag ""
        if {$i == 0} {set tag "tag=lo"}
        if {$i == $n/2 && $d eq "x"} {set tag "tag=mid"}
        if {$i == $n-1} {set tag "tag=hi"}
        line $d loc=$i spacing=-1 {*}$tag
    }
}
set box {ylo=lo yhi=hi}
if {$dim > 2} {lappend box zlo=lo zhi=hi}
region oxide xlo=lo xhi=mid {*}$box
region silicon xlo=mid xhi=hi {*}$box
proc cpu {} {
    set f [open /proc/self/stat]; set l [split [read $f] " "]; close $f
    expr {([lindex $l 13] + [lindex $l 14]) * 10}
}
set t0 [clock milliseconds]; set c0 [cpu]
init
puts "init wall ms: [expr {[clock milliseconds]-$t0}] cpu ms: [expr {[cpu]-$c0}]"
