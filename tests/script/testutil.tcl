# Shared helpers of the script tests, sourced by every .test file.
package require tcltest 2
namespace import ::tcltest::*
configure -verbose {error}

set ::tervanExe $::env(TERVAN_EXE)
set ::testDir $::env(TERVAN_TESTS)

# Runs tervan on a script text in a fresh process; returns a dict with the
# keys out, err and status.
proc runTervan {script args} {
    set f [makeFile $script [file rootname [file tail [info script]]]-[incr ::runCount].tcl]
    set errFile $f.err
    set status 0
    set out ""
    if {[catch {exec $::tervanExe $f -noplot {*}$args 2> $errFile} out opts]} {
        set ec [dict get $opts -errorcode]
        if {[lindex $ec 0] eq "CHILDSTATUS"} {
            set status [lindex $ec 2]
            regsub {\n?child process exited abnormally$} $out {} out
        } else {
            return -code error $out
        }
    }
    set fh [open $errFile]
    set err [read $fh]
    close $fh
    file delete $f $errFile
    return [dict create out $out err $err status $status]
}

# Ends the test file; the exit status tells CTest whether anything failed.
proc finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    exit [expr {$failed > 0 ? 1 : 0}]
}
