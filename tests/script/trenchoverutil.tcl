# Helpers of the over-etched trench tests: the pad stack, one masked etch
# step measured against hand areas, and the two runs on one remeshing road.

# 0.02 um of pad oxide on 0.98 um of silicon, 1 um wide, under 0.05 um of
# deposited nitride.
proc padded {} {
    fs add name=over[incr ::pads]
    line x loc=0 tag=t spacing=0.01
    line x loc=0.02 tag=o spacing=0.01
    line x loc=1 tag=b spacing=0.1
    line y loc=0 tag=l spacing=0.05
    line y loc=1 tag=r spacing=0.05
    region oxide xlo=t xhi=o ylo=l yhi=r
    region silicon xlo=o xhi=b ylo=l yhi=r
    init
    deposit nitride rate=0.05 time=1
}

# Etches the material through the mask and checks the areas: the etched
# one against its hand area, the others as the steps before left them.
proc etchStep {key mat rate hand tol} {
    upvar bad bad areas areas
    if {[catch {etch $mat anisotropic mask=w rate=$rate time=1} msg]} {
        lappend bad [list {*}$key $msg]
        return 0
    }
    set next {}
    foreach m {Nitride Oxide Silicon} {
        set got [measureOf $m]
        set want [dict get $areas $m]
        set t [expr {1e-3 * $want}]
        if {[string equal -nocase $m $mat]} {
            set want $hand
            set t $tol
        }
        if {abs($got - $want) > $t} {lappend bad [list {*}$key $m $got $want]}
        dict set next $m $got
    }
    set areas $next
    return 1
}

# Writes the current structure to a file of the test's temporary
# directory; returns its path.
proc saved {name} {
    set path [file join [temporaryDirectory] $name-[pid].str]
    struct outfile=$path
    return $path
}

# Each etch of a step stops on the layer below: the window (0.2 wide) takes
# 0.2 x the layer's thickness of the etched material, the other materials
# keep the areas the steps before left them (the first, their hand areas).
# Over-etched, the pad's window used to end under the nitride's corner,
# leaving a gas sliver there that the silicon etch's mesher could not mesh.
# Each step starts from the previous one's structure file, so that every
# combination of the table is run without repeating the steps before it.
proc overEtchTable {gmsh} {
    set bad {}
    set files {}
    foreach gmsh [list $gmsh] {
        pdbSet LevelSet gmsh $gmsh
        foreach nitride {0.05 0.06} {
            padded
            set areas {Nitride 0.05 Oxide 0.02 Silicon 0.98}
            if {![etchStep [list $gmsh $nitride] nitride $nitride 0.04 [expr {0.01 * (0.2 + 2 * 0.05)}]]} continue
            lappend files [set window [saved window]]
            set windowAreas $areas
            foreach pad {0.02 0.025 0.03 0.04 0.06} {
                struct infile=$window
                set areas $windowAreas
                if {![etchStep [list $gmsh $nitride $pad] oxide $pad 0.016 [expr {0.01 * (0.2 + 2 * 0.02)}]]} continue
                lappend files [set opened [saved pad]]
                set padAreas $areas
                foreach silicon {0.1 0.3} {
                    struct infile=$opened
                    set areas $padAreas
                    etchStep [list $gmsh $nitride $pad $silicon] silicon $silicon [expr {0.98 - 0.2 * $silicon}] \
                        [expr {0.01 * (0.2 + 2 * $silicon)}]
                }
            }
        }
    }
    file delete {*}$files
    set bad
}

# The over-etched trench carried on: an oxide fill, its isotropic etch back,
# down to the nitride, the nitride stripped, boron implanted and annealed
# in dry oxygen, the structure written and read back, a second anneal. Each
# step runs; the silicon keeps its trench (0.98 - 0.2 x 0.1) until the
# anneal oxidizes it, and the boron keeps the dose the implant put in.
proc overEtchSequence {gmsh} {
    set bad {}
    set path [file join [temporaryDirectory] sequence-[pid].str]
    foreach gmsh [list $gmsh] {
        pdbSet LevelSet gmsh $gmsh
        padded
        set dose {}
        foreach {step cmd} [list \
            window {etch nitride anisotropic mask=w rate=0.06 time=1} \
            pad {etch oxide anisotropic mask=w rate=0.03 time=1} \
            trench {etch silicon anisotropic mask=w rate=0.1 time=1} \
            fill {deposit oxide rate=0.4 time=1} \
            etchback {etch oxide isotropic rate=0.45 time=1} \
            strip {strip nitride} \
            implant {implant boron dose=1e13 energy=10} \
            anneal {diffuse time=10 temperature=1000 dryO2} \
            write [list struct outfile=$path] \
            read [list struct infile=$path] \
            anneal2 {diffuse time=10 temperature=1000}] {
            if {[catch $cmd msg]} {
                lappend bad [list $gmsh $step $msg]
                break
            }
            if {$step in {trench fill etchback strip} && abs([measureOf Silicon] - 0.96) > 0.01 * 0.4} {
                lappend bad [list $gmsh $step Silicon [measureOf Silicon]]
            }
            if {$step eq "strip" && [measureOf Nitride] != 0} {lappend bad [list $gmsh strip [measureOf Nitride]]}
            if {$step in {implant anneal read anneal2}} {
                sel z=Boron
                set d [integrate]
                if {$step eq "implant"} {set dose $d}
                if {abs($d - $dose) > 1e-3 * $dose} {lappend bad [list $gmsh $step dose $d $dose]}
            }
        }
        file delete $path
    }
    set bad
}
