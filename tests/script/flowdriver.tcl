# Runs the generated flows of the seeds FLOW_FIRST .. FLOW_END - 1 in this
# process, in the directory FLOW_WORK, with FLOW_EXCLUDED as ::flowExcluded;
# appends to FLOW_OUT a line "begin SEED" before each flow and a line
# "result DICT" after it (the dict of flowRun, with the script of a flow
# that broke). Run by flowBatch.
set ::flowDir [file dirname [file normalize [info script]]]
source [file join $::flowDir flowutil.tcl]
set ::flowExcluded $::env(FLOW_EXCLUDED)
ProcessPackage
options quiet
set out [open $::env(FLOW_OUT) a]
set ::flowProgress $out
for {set seed $::env(FLOW_FIRST)} {$seed < $::env(FLOW_END)} {incr seed} {
    puts $out [list begin $seed]
    flush $out
    set flow [flowGenerate $seed]
    set r [flowRun $flow $::env(FLOW_WORK)]
    if {[dict get $r status] ne "ok" || [llength [dict get $r refused]]} {dict set r script [flowScript $flow]}
    puts $out [list result $r]
    flush $out
}
close $out
exit 0
