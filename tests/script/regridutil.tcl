# Helpers of the regrid tests (regrid*.test): silicon with an erf front,
# its refinement to a fixed point, and numpy's measure of its error.

set ::py /usr/bin/python3
set ::front {1+erf((x-1)/0.02)}

# Silicon over x 0 .. 2 um (and y 0 .. ymax um in two dimensions).
proc front {spacing {ymax {}}} {
    line x loc=0 spacing=$spacing tag=top
    line x loc=2 spacing=$spacing tag=bot
    if {$ymax eq {}} {
        region silicon xlo=top xhi=bot
    } else {
        line y loc=0 spacing=$spacing tag=l
        line y loc=$ymax spacing=$spacing tag=r
        region silicon xlo=top xhi=bot ylo=l yhi=r
    }
    init
}

# Regrids by the erf front, the field chosen afresh each time, until the
# node count stays (at most 30 rounds); the nodes.
proc refineFront {args} {
    set nodes -1
    for {set i 0} {$i < 30} {incr i} {
        sel z=$::front name=F
        vesk_grid regrid err=F {*}$args
        set now [expr {int([vesk_grid quality nodes])}]
        if {$now == $nodes} break
        set nodes $now
    }
    return $nodes
}

# The numpy measure of the current structure: nodes, error, uniform nodes.
proc measured {name} {
    set path [file join [temporaryDirectory] $name.str]
    sel z=$::front name=F
    struct outfile=$path
    set r [exec $::py [file join $::testDir regrid_error.py] $path F]
    file delete $path
    return $r
}

set ::testDir $::env(TERVAN_TESTS)
