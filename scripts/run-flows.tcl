# The body of scripts/run-flows.sh: runs the flows through flowBatch and
# prints their table; writes each broken flow's script and the results.
set here [file dirname [file dirname [file normalize [info script]]]]
source [file join $here tests script flowutil.tcl]
set ::tervanExe $::env(TERVAN_EXE)
set dir $::env(FLOW_DIR)
file mkdir $dir
set excluded [expr {[info exists ::env(FLOW_EXCLUDED)] ? $::env(FLOW_EXCLUDED) : {}}]
set t [clock seconds]
set results [flowBatch $::env(FLOW_SEED) $::env(FLOW_COUNT) $::env(FLOW_JOBS) [file join $dir work] $excluded]
set fh [open [file join $dir results.txt] w]
foreach r $results {puts $fh $r}
close $fh
set broken 0
foreach r $results {
    if {[dict get $r status] ne "ok"} {
        incr broken
        set fh [open [file join $dir broken-[dict get $r seed].tcl] w]
        puts $fh "# step [dict get $r step] ([dict get $r kind]): [join [split [dict get $r message] \n] "\n# "]"
        puts -nonewline $fh [dict get $r script]
        close $fh
    }
}
puts [flowSummary $results]
puts "seconds [expr {[clock seconds] - $t}]; results and broken flows' scripts in $dir"
file delete -force [file join $dir work]
exit [expr {$broken > 0}]
