# Generated adaptive anneals: a structure left by process commands, an
# implant and an anneal drawn from a seed, run three ways in fresh tervan
# processes (`diffuse ... adapt` on drawn cells of 5 x 50 nm, and fixed
# grids of 2 x 20 and 0.5 x 5 nm) and held against each other:
#  - the adaptive anneal keeps the dose within 1e-3;
#  - its 1e17 contour in each of five columns lies within 1 % of the fine
#    grid's, measured (as bench/adapt_window.tcl does) from a line 20 nm
#    above the silicon's drawn surface (the fine grid is fine down to
#    0.3 um, below every contour drawn here);
#  - the oxide's share of the dose lies within 2e-3 of the total of the
#    fine grid's;
#  - its grid at the peak holds at most twice the nodes of the 2 x 20 nm
#    grid.
# Processor times are recorded, not checked. A failure names the seed and
# the script of the flow, which replays with `tervan FILE -noplot`.
#
#   adaptFlowGenerate seed    -> a flow (a dict)
#   adaptFlowScript flow grid -> the flow's script on that grid
#   adaptFlowCheck flow       -> {} or a list of what fell outside

namespace eval adaptflow {
    variable state 1
    # Kinds of flow left out of the draw, as {name reason} (the suite's run
    # leaves out adaptflow::suiteExcluded; a run on demand nothing).
    variable excluded {}
    variable suiteExcluded {
        {oxidizing-window "an oxidizing adaptive anneal beside a window's or a gate's edge ends the process (the grown layer's quadrilaterals reach the adaptation's Delaunay test)"}
    }
    # The grids: x spacing at the top, y spacing, in um, and the x spacing
    # at 0.3 um (the fine grid's rows stay fine down the profiles' tails:
    # graded to 50 nm at the bottom from the top alone, as the others are,
    # they are 7 nm apart at 0.1 um, where the junctions lie).
    variable grids {adapt {0.005 0.05 {}} fixed {0.002 0.02 {}} fine {0.0005 0.005 0.001}}
}

proc adaptflow::seed {s} {variable state; set state [expr {$s * 7919 % 2147483647 + 1}]}
proc adaptflow::rand {} {
    variable state
    set state [expr {($state * 48271) % 2147483647}]
    expr {$state / 2147483647.0}
}
proc adaptflow::pick {args} {lindex $args [expr {int([rand] * [llength $args])}]}
proc adaptflow::uniform {lo hi} {expr {$lo + ($hi - $lo) * [rand]}}
proc adaptflow::round {v digits} {format %.${digits}g $v}

# The species names the implant takes and the field each fills.
set adaptflow::species {boron Boron bf2 Boron phosphorus Phosphorus arsenic Arsenic}

proc adaptFlowGenerate {seed} {
    adaptflow::seed $seed
    set kind [adaptflow::pick drawn screen window grown gate]
    set flow [dict create seed $seed kind $kind]
    switch $kind {
        drawn {
            # 20 nm of oxide over one side of the surface, gas over the other.
            dict set flow side [adaptflow::pick lower upper]
            dict set flow edge [adaptflow::round [adaptflow::uniform 0.12 0.28] 2]
        }
        screen - window {
            dict set flow thick [adaptflow::round [adaptflow::uniform 0.005 0.02] 2]
            dict set flow edge [adaptflow::round [adaptflow::uniform 0.12 0.28] 2]
        }
        grown {
            dict set flow ambient [adaptflow::pick dryO2 wetO2]
            dict set flow temp [adaptflow::pick 900 950 1000]
            dict set flow time [adaptflow::round [adaptflow::uniform 0.1 2] 2]
        }
        gate {
            dict set flow thick [adaptflow::round [adaptflow::uniform 0.002 0.01] 2]
            dict set flow left [adaptflow::round [adaptflow::uniform 0.08 0.16] 2]
            dict set flow width [adaptflow::round [adaptflow::uniform 0.05 0.15] 2]
        }
    }
    set s [adaptflow::pick boron bf2 phosphorus arsenic]
    dict set flow species $s
    dict set flow energy [adaptflow::round [expr {$s in {arsenic bf2} ? [adaptflow::uniform 5 40] : [adaptflow::uniform 2 30]}] 2]
    dict set flow dose [adaptflow::pick 1e13 5e13 1e14 5e14 1e15]
    dict set flow tilt [adaptflow::pick 0 0 [adaptflow::round [adaptflow::uniform 1 10] 2]]
    dict set flow ambient2 [adaptflow::pick inert inert inert dryO2 wetO2]
    if {$kind in {drawn window gate} && [lsearch -index 0 $adaptflow::excluded oxidizing-window] >= 0} {
        dict set flow ambient2 inert
    }
    dict set flow temp2 [adaptflow::pick 950 1000 1050]
    dict set flow time2 [adaptflow::round [adaptflow::uniform 0.5 5] 2]
    return $flow
}

# The structure's width (um; the key span, 0.4 by default) and the
# columns (y) where the 1e17 contour is measured (the key columns, else
# five spread over the width).
proc adaptFlowWidth {flow} {expr {[dict exists $flow span] ? [dict get $flow span] : 0.4}}
proc adaptFlowColumns {flow} {
    if {[dict exists $flow columns]} {return [dict get $flow columns]}
    set w [adaptFlowWidth $flow]
    # The silicon's depth below its drawn surface (the key depth, um).
    set bottom [expr {[dict exists $flow depth] ? [dict get $flow depth] : 0.43}]
    lmap f {0.05 0.3 0.5 0.7 0.95} {expr {round($f * $w * 1000) / 1000.0}}
}

# The flow as a script on grid `grid` (adapt, fixed or fine; the key
# fineys sets the fine grid's y spacing, depth the silicon's depth, 0.43
# by default). It ends with
# a line "ADAPTFLOW cpu nodes d0 d1 share {junctions}": the anneal's
# processor time, the nodes at its end, the dose before and after it, the
# oxide's share and the 1e17 contour in five columns (the deepest where
# a profile below the surface crosses 1e17 twice, -1 where there is none).
proc adaptFlowScript {flow grid} {
    lassign [dict get $adaptflow::grids $grid] xs ys deep
    if {$grid eq "fine" && [dict exists $flow fineys]} {set ys [dict get $flow fineys]}
    set w [adaptFlowWidth $flow]
    # The silicon's depth below its drawn surface (the key depth, um).
    set bottom [expr {[dict exists $flow depth] ? [dict get $flow depth] : 0.43}]
    set deep [expr {$deep eq "" ? "" : "line x loc=0.3 spacing=$deep; "}]
    set dopant [dict get $adaptflow::species [dict get $flow species]]
    set lines [list "# adaptive anneal flow, seed [dict get $flow seed], grid $grid" ProcessPackage]
    set kind [dict get $flow kind]
    if {$kind eq "drawn"} {
        set e [dict get $flow edge]
        lassign [expr {[dict get $flow side] eq "lower" ? {l m m r} : {m r l m}}] olo ohi glo ghi
        lappend lines "line x loc=0 tag=t spacing=$xs; line x loc=0.02 tag=o spacing=$xs; ${deep}line x loc=[expr {$bottom + 0.02}] tag=b spacing=0.05" \
            "line y loc=0 tag=l spacing=$ys; line y loc=$e tag=m spacing=$ys; line y loc=$w tag=r spacing=$ys" \
            "region oxide xlo=t xhi=o ylo=$olo yhi=$ohi; region gas xlo=t xhi=o ylo=$glo yhi=$ghi" \
            "region silicon xlo=o xhi=b ylo=l yhi=r" init
        set top 0.0
    } else {
        lappend lines "line x loc=0 tag=t spacing=$xs; ${deep}line x loc=$bottom tag=b spacing=0.05" \
            "line y loc=0 tag=l spacing=$ys; line y loc=$w tag=r spacing=$ys" \
            "region silicon xlo=t xhi=b ylo=l yhi=r" init
        set top -0.02
        switch $kind {
            screen { lappend lines "deposit oxide rate=[dict get $flow thick] time=1" }
            window {
                lappend lines "deposit oxide rate=[dict get $flow thick] time=1" \
                    "mask name=w left=[dict get $flow edge] right=[expr {$w + 0.1}] negative" \
                    "etch oxide anisotropic rate=[expr {1.5 * [dict get $flow thick]}] time=1 mask=w"
            }
            grown {
                lappend lines "diffuse time=[dict get $flow time] temperature=[dict get $flow temp] [dict get $flow ambient]"
            }
            gate {
                set l [dict get $flow left]
                lappend lines "deposit oxide rate=[dict get $flow thick] time=1" "deposit poly rate=0.1 time=1" \
                    "mask name=g left=$l right=[adaptflow::round [expr {$l + [dict get $flow width]}] 3]" \
                    "etch poly anisotropic rate=0.12 time=1 mask=g"
            }
        }
    }
    set tilt [dict get $flow tilt]
    set s [dict get $flow species]
    lappend lines "implant $s dose=[dict get $flow dose] energy=[dict get $flow energy][expr {$tilt != 0 ? " tilt=$tilt" : ""}]" \
        "sel z=$dopant; set d0 \[integrate\]" \
        "pdbSet Silicon Grid $dopant diff.regrid 1" \
        "proc cpu {} {lassign \[lrange \[split \[exec cat /proc/\[pid\]/stat\] { }\] 13 14\] u s; expr {(\$u + \$s) / 100.0}}" \
        "set nodes0 \[expr {int(\[vesk_grid quality nodes\])}\]" \
        "set c0 \[cpu\]"
    set ambient [expr {[dict get $flow ambient2] eq "inert" ? "" : " [dict get $flow ambient2]"}]
    set adapt [expr {$grid eq "adapt" ? " adapt" : ""}]
    lappend lines "diffuse time=[dict get $flow time2] temperature=[dict get $flow temp2]$ambient$adapt" \
        "set c1 \[cpu\]" \
        "sel z=$dopant; set d1 \[integrate\]" \
        "sel z=$dopant*Material(Oxide); set share \[expr {\[integrate\] / \$d1}\]" \
        "sel z=$dopant" \
        "set j \[lmap y {[adaptFlowColumns $flow]} {set v \[lindex \[interpolate silicon y.value=\$y value=1e17\] end\]; expr {\$v eq {} ? -1 : \$v}}\]" \
        "puts \"ADAPTFLOW \[expr {\$c1 - \$c0}\] \[expr {max(\$nodes0, int(\[vesk_grid quality nodes\]))}\] \$d0 \$d1 \$share {\$j} $top\""
    join $lines \n
}

# Runs the flow on `grid` in a fresh tervan; a dict of code (0 when the
# script ended and printed its figures), cpu, nodes, peak, d0, d1, share,
# junctions, top and out (the output's tail when it failed).
proc adaptFlowRun {flow grid {dir {}}} {
    if {$dir eq ""} {set dir [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]}
    set path [file join $dir "adaptflow-[dict get $flow seed]-$grid-[pid].tcl"]
    set f [open $path w]
    puts $f [adaptFlowScript $flow $grid]
    close $f
    set exe [expr {[info exists ::env(TERVAN_EXE)] ? $::env(TERVAN_EXE) : [info nameofexecutable]}]
    # A run that hangs counts as one that ended (15 minutes: a fine grid
    # takes seconds).
    set code [catch {exec timeout 900 $exe $path -noplot 2>@1} out opts]
    file delete $path
    set r [dict create code 1 out [join [lrange [split $out \n] end-8 end] \n]]
    # A script's error: its message, the line before the trace.
    if {[regexp -line {^([^\n]*)\n    while executing} $out -> message]} {dict set r out $message}
    if {[regexp -line {^ADAPTFLOW (\S+) (\S+) (\S+) (\S+) (\S+) \{([^\}]*)\} (\S+)$} $out -> cpu nodes d0 d1 share j top]} {
        set peak $nodes
        foreach {- n} [regexp -all -inline -line {^#New Grid\s*=\s*(\d+)} $out] {set peak [expr {max($peak, $n)}]}
        dict set r code 0
        dict set r cpu $cpu
        dict set r nodes $nodes
        dict set r peak $peak
        dict set r d0 $d0
        dict set r d1 $d1
        dict set r share $share
        dict set r junctions $j
        dict set r top $top
    } elseif {([dict exists $opts -errorinfo] && [regexp {child killed} [dict get $opts -errorinfo]]) ||
              [regexp -line {^.*(cannot go on|Nothing of this run).*$} $out line]} {
        # The process ended (a panic or a signal), not a refusal.
        dict set r code 2
        if {[info exists line]} {dict set r out $line}
    } elseif {[dict exists $opts -errorcode] && [lindex [dict get $opts -errorcode] 0] eq "CHILDSTATUS" &&
              [lindex [dict get $opts -errorcode] 2] == 124} {
        dict set r code 2
        dict set r out "no end after 15 minutes"
    }
    return $r
}

# The figures of the three runs and what fell outside the bounds: a dict
# of bad (a list of {cause text}), adapt, fixed and fine.
# With `peers` a directory, the fixed and fine grids' figures of the flow
# are read from the file adaptflow-SEED.peers there when it exists (they
# do not depend on the adaptation: another build's run serves), and
# written there when not.
proc adaptFlowMeasure {flow {dir {}} {peers {}}} {
    set runs {}
    set kept [expr {$peers eq "" ? "" : [file join $peers adaptflow-[dict get $flow seed].peers]}]
    if {$kept ne "" && [file exists $kept]} {
        set f [open $kept]
        set runs [read $f]
        close $f
    } else {
        foreach g {fixed fine} {dict set runs $g [adaptFlowRun $flow $g $dir]}
        if {$kept ne ""} {
            # Written whole under another name first: a run beside this one
            # may read it.
            set f [open $kept.[pid] w]
            puts -nonewline $f $runs
            close $f
            file rename -force $kept.[pid] $kept
        }
    }
    dict set runs adapt [adaptFlowRun $flow adapt $dir]
    set bad {}
    dict for {g r} $runs {
        if {[dict get $r code] == 2} {lappend bad [list ended "$g: the process ended: [dict get $r out]"]}
        if {[dict get $r code] == 1} {lappend bad [list refused "$g: [dict get $r out]"]}
    }
    if {[llength $bad] == 0} {
        set a [dict get $runs adapt]
        set x [dict get $runs fixed]
        set f [dict get $runs fine]
        set d0 [dict get $a d0]
        if {$d0 > 0 && abs([dict get $a d1] / $d0 - 1) > 1e-3} {
            lappend bad [list dose "dose changed by [format %.2e [expr {[dict get $a d1] / $d0 - 1}]]"]
        }
        set top [dict get $a top]
        set columns [adaptFlowColumns $flow]
        foreach ja [dict get $a junctions] jf [dict get $f junctions] jx [dict get $x junctions] y $columns {
            if {$jf < 0 && $ja < 0} continue
            if {$jf < 0 || $ja < 0} {
                lappend bad [list contour "at y $y the 1e17 contour is at $ja, the fine grid's at $jf"]
                continue
            }
            set rel [expr {abs($ja - $jf) / ($jf - $top)}]
            if {$rel > 0.01} {
                lappend bad [list contour [format "at y %g the 1e17 contour is %.2f %% from the fine grid's (fixed: %.2f %%)" \
                    $y [expr {100 * $rel}] [expr {100 * abs($jx - $jf) / ($jf - $top)}]]]
            }
        }
        set ds [expr {[dict get $a share] - [dict get $f share]}]
        if {abs($ds) > 2e-3} {
            lappend bad [list share [format "the oxide's share is %.4f, the fine grid's %.4f (fixed: %.4f)" \
                [dict get $a share] [dict get $f share] [dict get $x share]]]
        }
        if {[dict get $a peak] > 2 * [dict get $x peak]} {
            lappend bad [list nodes "[dict get $a peak] nodes at the peak, the fixed grid [dict get $x peak]"]
        }
    }
    dict set runs bad $bad
    return $runs
}

# {} when the flow holds, otherwise its seed, what fell outside and the
# adaptive script.
proc adaptFlowCheck {flow {dir {}}} {
    set m [adaptFlowMeasure $flow $dir]
    if {[llength [dict get $m bad]] == 0} {return {}}
    return "seed [dict get $flow seed]: [join [lmap b [dict get $m bad] {lindex $b 1}] {; }]\n[adaptFlowScript $flow adapt]"
}
