# Shared helpers of the script tests, sourced by every .test file.
package require tcltest 2
namespace import ::tcltest::*
configure -verbose {error}

set ::tervanExe $::env(TERVAN_EXE)
set ::testDir $::env(TERVAN_TESTS)

# Declares the constraint `name` of tests that compare with an outside
# program (a peer). Outside CI a missing peer skips those tests; under
# CI=true the file gains a failing test that names the Debian package to
# install, so that a CI machine never passes with less checked.
proc peerConstraint {name present package} {
    if {!$present && [info exists ::env(CI)] && $::env(CI) eq "true"} {
        test peer-$name "the peer $name is installed" -body {
            error "$name is missing: install the Debian package $package"
        }
    }
    testConstraint $name $present
}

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

# Runs each script in a fresh tervan, all at once; returns a dict per
# script, in order, with the keys out, err and status, as runTervan does.
proc runTervanAll {scripts} {
    set runs {}
    foreach script $scripts {
        set f [makeFile $script [file rootname [file tail [info script]]]-[incr ::runCount].tcl]
        # The output goes to files, a pipe left unread would stall its run;
        # the channel is the child's input, which it does not read.
        lappend runs $f [open |[list $::tervanExe $f -noplot > $f.out 2> $f.err] w]
    }
    set results {}
    foreach {f chan} $runs {
        set status 0
        if {[catch {close $chan} m opts]} {
            set ec [dict get $opts -errorcode]
            if {[lindex $ec 0] ne "CHILDSTATUS"} {return -code error $m}
            set status [lindex $ec 2]
        }
        set out {}
        foreach key {out err} {
            set fh [open $f.$key]
            dict set out $key [string trimright [read $fh] \n]
            close $fh
            file delete $f.$key
        }
        file delete $f
        dict set out status $status
        lappend results $out
    }
    return $results
}

# Ends the test file; the exit status tells CTest whether anything failed.
proc finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    exit [expr {$failed > 0 ? 1 : 0}]
}

# The region blocks of the current structure, from its structure file: a
# sorted list of {material cells measure}, one per bulk or gas mesh, with
# cells its volumes (3D) or faces (2D) and measure their total volume or
# area in um^3 or um^2 to four digits.
proc meshSummary {} {
    set path [file join [temporaryDirectory] summary-[pid].str]
    struct outfile=$path
    set fh [open $path]
    set lines [split [read $fh] \n]
    close $fh
    file delete $path
    set pts {}
    set blocks {}
    set cur -1
    set threeD [expr {[lsearch -glob $lines "v*"] >= 0}]
    foreach l $lines {
        set key [lindex $l 0]
        if {$key eq "c"} {
            lappend pts [lmap v [lrange $l 1 3] {expr {$v * 1e4}}]
        } elseif {$key eq "r"} {
            set mat [expr {[llength $l] > 2 ? [lindex $l 2] : "Gas"}]
            lappend blocks [list $mat 0 0.0]
            set cur [expr {[llength $blocks] - 1}]
            set faces {}
        } elseif {$key eq "i" || $key eq "B"} {
            set cur -1
        } elseif {$cur >= 0 && [regexp {^f([0-9]+)$} $key -> k]} {
            set corners [lrange $l 1 $k]
            lappend faces $corners
            if {!$threeD} {
                set a 0.0
                for {set i 0} {$i < $k} {incr i} {
                    lassign [lindex $pts [lindex $corners $i]] x1 y1
                    lassign [lindex $pts [lindex $corners [expr {($i + 1) % $k}]]] x2 y2
                    set a [expr {$a + $x1 * $y2 - $x2 * $y1}]
                }
                lassign [lindex $blocks $cur] m n s
                lset blocks $cur [list $m [incr n] [expr {$s + abs($a) / 2}]]
            }
        } elseif {$cur >= 0 && $key eq "v4"} {
            set ids {}
            foreach fi [lrange $l 1 4] {
                foreach p [lindex $faces $fi] {if {$p ni $ids} {lappend ids $p}}
            }
            lassign [lmap p $ids {lindex $pts $p}] a b c d
            foreach q {b c d} {
                set u$q [lmap x [set $q] y $a {expr {$x - $y}}]
            }
            lassign $ub b1 b2 b3
            lassign $uc c1 c2 c3
            lassign $ud d1 d2 d3
            set det [expr {$b1 * ($c2 * $d3 - $c3 * $d2) - $b2 * ($c1 * $d3 - $c3 * $d1) + $b3 * ($c1 * $d2 - $c2 * $d1)}]
            lassign [lindex $blocks $cur] m n s
            lset blocks $cur [list $m [incr n] [expr {$s + abs($det) / 6}]]
        }
    }
    lsort [lmap b $blocks {lassign $b m n s; list $m $n [format %.4g $s]}]
}

# Runs a program with its arguments as argv; its output, or an error with
# its output when it fails.
proc runProgram {args} {
    exec -ignorestderr {*}$args 2>@1
}

# The structure file's text of the current structure (regions and
# materials included), for comparing a structure before and after a step.
proc structureText {} {
    set path [file join [temporaryDirectory] text-[pid].str]
    struct outfile=$path
    set fh [open $path]
    set text [read $fh]
    close $fh
    file delete $path
    return $text
}

# The points (x y in um) of the border between the gas and the material,
# from the structure file.
proc surfacePoints {mat} {
    set text [structureText]
    set pts {}
    set in {}
    set cur ""
    foreach l [split $text \n] {
        switch -- [lindex $l 0] {
            c {lappend pts [list [expr {[lindex $l 1] * 1e4}] [expr {[lindex $l 2] * 1e4}]]}
            r {set cur [expr {[llength $l] > 2 ? [lindex $l 2] : "Gas"}]}
            i {set cur ""}
            n {if {$cur ne ""} {dict lappend in $cur [lindex $l 1]}}
        }
    }
    set gas [lsort -integer -unique [dict get $in Gas]]
    set out {}
    foreach i [lsort -integer -unique [dict get $in $mat]] {
        if {[lsearch -sorted -integer $gas $i] >= 0} {lappend out [lindex $pts $i]}
    }
    return $out
}

# Distance from (x, y) to the polyline {x y x y ...}.
proc polylineDistance {x y poly} {
    set best Inf
    foreach {x1 y1} [lrange $poly 0 end-2] {x2 y2} [lrange $poly 2 end] {
        if {$x2 eq ""} break
        set dx [expr {$x2 - $x1}]
        set dy [expr {$y2 - $y1}]
        set t [expr {max(0.0, min(1.0, (($x - $x1) * $dx + ($y - $y1) * $dy) / ($dx * $dx + $dy * $dy)))}]
        set best [expr {min($best, hypot($x - $x1 - $t * $dx, $y - $y1 - $t * $dy))}]
    }
    return $best
}

# The total volume (3D) or area (2D) of a material over its regions, in
# um^3 or um^2, from meshSummary.
proc measureOf {mat} {
    set v 0
    foreach b [meshSummary] {
        if {[lindex $b 0] eq $mat} {set v [expr {$v + [lindex $b 2]}]}
    }
    return $v
}

# Runs the script in the caller with a program of that name first on PATH
# that exits 1 at once; PATH is put back however the script ends.
proc withFailingProgram {name script} {
    uplevel 1 [list withProgram $name "exit 1" $script]
}

# Runs script with a program `name` on PATH that runs the shell text body
# (its arguments in "$@"); PATH is put back however the script ends.
proc withProgram {name body script} {
    set dir [file join [temporaryDirectory] program-$name-[pid]]
    file mkdir $dir
    set fh [open [file join $dir $name] w]
    puts $fh "#!/bin/sh\n$body"
    close $fh
    file attributes [file join $dir $name] -permissions 0755
    set path $::env(PATH)
    set ::env(PATH) $dir:$path
    try {
        uplevel 1 $script
    } finally {
        set ::env(PATH) $path
        file delete -force $dir
    }
}

# Whether a tervan process starts under an address-space limit (`ulimit -v`):
# not in the build with the address checker, which reserves far more.
testConstraint addressLimit [expr {![catch {
    exec /bin/sh -c {ulimit -v 2000000 && exec "$0" -version} $::tervanExe
}]}]

# Helpers for a script run under an address-space limit of ::limit kB:
# `leaveRoom` fills the memory up to ::room kB below the limit (first the
# free space inside the heap, in 64 kB pieces until the process has grown
# by 2 MB, then one block of its own mapping), `freeRoom` lets it go, and
# `structureText` is as here, written in the working directory.
set ::limitHelpers {
    proc vmSize {} {
        set fh [open /proc/self/status]
        regexp {VmSize:\s+(\d+)} [read $fh] -> kb
        close $fh
        return $kb
    }
    proc leaveRoom {} {
        set ::pieces {}
        set piece [string repeat x 65000]
        set start [vmSize]
        while {[vmSize] - $start < 2000} {lappend ::pieces [string range $piece 1 end]}
        set ::block [string repeat x [expr {max(0, ($::limit - [vmSize] - $::room) * 1024)}]]
    }
    proc freeRoom {} {unset -nocomplain ::pieces ::block}
    proc temporaryDirectory {} {pwd}
}
append ::limitHelpers [list proc structureText {} [info body structureText]] \n

# Runs the script (after ::limitHelpers) in a fresh process limited to
# `limit` kB, with `room` kB for leaveRoom to leave; its output.
proc runRoom {script limit room} {
    set f [makeFile [string cat $::limitHelpers [list set ::limit $limit] \n [list set ::room $room] \n $script] \
        [file rootname [file tail [info script]]]-room$room.tcl]
    set ::env(OPENBLAS_NUM_THREADS) 1
    set sh {ulimit -v "$1" && shift && exec "$@"}
    catch {exec /bin/sh -c $sh sh $limit $::tervanExe $f -noplot 2>@1} out
    file delete $f
    return $out
}

# Halves the interval between a room of 1 MB, taken to be too small for the
# step, and one of 64 MB, taken to be enough, down to 250 kB: `done` (a
# command prefix) tells from a run's output whether the step went through.
# Returns the outputs of the runs that did not, by growing room, then that
# of the smallest room found enough.
proc bisectRoom {script limit done} {
    set lo 1000
    set hi 64000
    set failed [dict create]
    set enough [runRoom $script $limit $hi]
    while {$hi - $lo > 250} {
        set mid [expr {($lo + $hi) / 2}]
        set out [runRoom $script $limit $mid]
        if {[{*}$done $out]} {
            set hi $mid
            set enough $out
        } else {
            set lo $mid
            dict set failed $mid $out
        }
    }
    set outputs {}
    foreach room [lsort -integer [dict keys $failed]] {lappend outputs [dict get $failed $room]}
    lappend outputs $enough
}
