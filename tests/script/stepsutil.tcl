# The structures and step runs the tests of everyday front-end steps share.

# Builds a structure on the road `gmsh` (1 Gmsh, 0 Triangle) by running
# `script` and writes it to a file, once per name and road; returns the
# file's path.
proc stepsBase {name gmsh script} {
    if {[info exists ::stepsBase($name,$gmsh)]} {return $::stepsBase($name,$gmsh)}
    set path [file join [temporaryDirectory] steps-$name-$gmsh-[pid].str]
    pdbSet LevelSet gmsh $gmsh
    fs add name=steps$name$gmsh
    mask clear
    uplevel #0 $script
    struct outfile=$path
    set ::stepsBase($name,$gmsh) $path
    return $path
}

# Reads `base` back on the road `gmsh`, runs `step` and returns {code
# message areas faults parsed}: the step's result, the materials' areas (a
# dict, um2), what broke the meshes' conformity (in the box {xmax ymin
# ymax}) or the round trip through a structure file, and the structure
# written after the step as flowParse reads it.
proc stepsRun {gmsh base step box} {
    set path [file join [temporaryDirectory] steps-after-[pid].str]
    pdbSet LevelSet gmsh $gmsh
    struct infile=$base
    set code [catch {uplevel #0 $step} m]
    struct outfile=$path
    set parsed [flowParse $path]
    set faults [lrange [flowConformity $parsed $box] 0 2]
    set digest [fs md5]
    struct infile=$path
    if {[fs md5] ne $digest} {lappend faults "reads back differently"}
    file delete $path
    return [list $code $m [flowAreas $parsed] $faults $parsed]
}

# The area of a material, 0 when the structure holds none.
proc stepsArea {areas mat} {
    expr {[dict exists $areas $mat] ? [dict get $areas $mat] : 0.0}
}

# The area of a material's cells whose centres lie in the box x > xmin,
# ymin < y < ymax (um), from a parsed structure.
proc stepsAreaIn {parsed mat xmin ymin ymax} {
    set pts [dict get $parsed pts]
    set a 0.0
    foreach b [dict get $parsed blocks] as [flowFaceAreas $parsed] {
        if {[dict get $b mat] ne $mat} continue
        foreach f [dict get $b faces] v $as {
            set cx 0.0
            set cy 0.0
            foreach i $f {
                lassign [lindex $pts $i] x y
                set cx [expr {$cx + $x / [llength $f]}]
                set cy [expr {$cy + $y / [llength $f]}]
            }
            if {$cx > $xmin && $cy > $ymin && $cy < $ymax} {set a [expr {$a + abs($v)}]}
        }
    }
    return $a
}
