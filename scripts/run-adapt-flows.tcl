# Runs generated adaptive anneals (tests/script/adaptflowutil.tcl) for the
# seeds FIRST .. FIRST+COUNT-1 and prints one line per flow: the seed, its
# structure, implant and anneal, the adaptive anneal's processor time and
# nodes at the peak over the fixed 2 x 20 nm grid's, and what fell outside
# the bounds (or "ok").
#   tervan scripts/run-adapt-flows.tcl -noplot FIRST COUNT [DIR]
# ADAPTFLOW_PEERS in the environment names a directory that keeps the
# fixed and fine grids' figures of each flow, to be read by a later run.
set words [lsearch -all -inline -not -exact $argv -noplot]
lassign $words first count dir
source [file join [file dirname [info script]] .. tests script adaptflowutil.tcl]
if {$dir eq ""} {set dir /tmp}
for {set seed $first} {$seed < $first + $count} {incr seed} {
    set flow [adaptFlowGenerate $seed]
    set m [adaptFlowMeasure $flow $dir [expr {[info exists ::env(ADAPTFLOW_PEERS)] ? $::env(ADAPTFLOW_PEERS) : ""}]]
    set desc [join [lmap k {kind species energy dose tilt ambient2 temp2 time2} {dict get $flow $k}] " "]
    set a [dict get $m adapt]
    set x [dict get $m fixed]
    set figures "- - - -"
    if {[dict get $a code] == 0 && [dict get $x code] == 0} {
        set figures [format "%.2f %.2f %d %d" [dict get $a cpu] [dict get $x cpu] [dict get $a peak] [dict get $x peak]]
    }
    set bad [dict get $m bad]
    puts "FLOW $seed | $desc | $figures | [expr {[llength $bad] ? [join [lmap b $bad {join $b ": "}] {; }] : {ok}}]"
    if {[llength $bad]} {
        set f [open [file join $dir adaptflow-broken-$seed.tcl] w]
        puts $f [adaptFlowScript $flow adapt]
        close $f
    }
    flush stdout
}
