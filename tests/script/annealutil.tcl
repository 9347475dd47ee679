# Helpers of the anneal tests (anneal*.test): the integral of the
# diffusivity over a temperature history (scipy), a boron Gaussian and its
# moments, and recorders of the words the anneal commands compose.

set ::py /usr/bin/python3
ProcessPackage

# 2 * integral of D dt in um^2 (anneal_dint.py) for boron's D0 and Ea from
# the parameter database; each phase "duration:T0:rate".
proc twoDt {args} {
    exec $::py [file join $::testDir anneal_dint.py] [pdbGet Silicon Boron D0] [pdbGet Silicon Boron Ea] {*}$args
}

# A boron Gaussian of spread 0.02 um in the middle of a 1 um column.
proc gaussian {} {
    line x loc=0 tag=a spacing=0.002
    line x loc=1 tag=b spacing=0.002
    region silicon xlo=a xhi=b
    init
    sel z=1e18*exp(-(x-0.5)*(x-0.5)/(2*0.02*0.02)) name=Boron
}

# The dose and the variance (um^2) of the boron profile.
proc moments {} {
    sel z=Boron
    set m0 [integrate]
    sel z=Boron*x
    set m1 [integrate]
    sel z=Boron*x*x
    set m2 [integrate]
    list $m0 [expr {$m2 / $m0 - ($m1 / $m0) ** 2}]
}

proc within {value expected rel} {
    expr {abs($value - $expected) <= $rel * abs($expected)}
}

# Replaces diffstep by a recorder of its words while the body runs.
proc recordSteps {body} {
    set ::steps {}
    rename ::diffstep ::realDiffstep
    proc ::diffstep {args} {lappend ::steps $args; return}
    try {
        uplevel 1 $body
    } finally {
        rename ::diffstep {}
        rename ::realDiffstep ::diffstep
    }
    set ::steps
}

# The words of every solution command that defines Temp while the body runs.
proc recordTemp {body} {
    set ::temps {}
    trace add execution solution enter recordTempWords
    try {
        uplevel 1 $body
    } finally {
        trace remove execution solution enter recordTempWords
    }
    set ::temps
}
proc recordTempWords {command op} {
    if {[lindex $command 1] eq "name=Temp"} {lappend ::temps [lrange $command 1 end]}
}
