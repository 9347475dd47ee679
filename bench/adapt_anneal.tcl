# The cost of an adaptive anneal against fixed grids: time and nodes.
#
#   build/bin/tervan bench/adapt_anneal.tcl -noplot
#
# runs each case below in a fresh tervan (the executable running this
# script) and prints one line per case: its name, the anneal's wall time
# (s), the node count after it and its figure of accuracy. Screen cases:
# boron implanted through a 15 nm screen oxide, 5 minutes at 1000 C, over
# 0.5 um in y on cells 0.1 um long; the figure is the variance about the
# mean (um^2) against the one-dimensional fine grid's. Long cases: a
# Gaussian of sigma 0.03 um annealed 10 minutes at 1000 C on cells
# 0.02 x 0.1 um over 2 x 0.5 um (or in one dimension); the figure is the
# variance's change over 2 D t minus 1. Window cases: the screen flow on
# silicon 0.3 um deep and 0.1 um wide with the oxide over the lower half
# of the surface and gas over the other, 5 minutes at 1000 C, on cells of
# 0.25 nm at the interface (fine) or with adaptation; the figure is the
# oxide's share of the dose, and the adaptive case also prints the most
# nodes any step had.

set cases {
    screen-line-fine   {screen line fine}
    screen-fixed       {screen plane drawn}
    screen-fixed-fine  {screen plane fine}
    screen-adapt       {screen plane adapt}
    long-line-0.02     {long 0 0.02}
    long-line-0.006    {long 0 0.006}
    long-adapt-0.02    {long 0.1 0.02}
    long-adapt-0.006   {long 0.1 0.006}
    window-fine        {window fine}
    window-adapt       {window adapt}
}

proc screen {dims grid} {
    ProcessPackage
    if {$grid eq "drawn" || $grid eq "adapt"} {
        line x loc=0 tag=t spacing=0.005; line x loc=0.015 tag=o spacing=0.005; line x loc=1 tag=b spacing=0.05
    } else {
        line x loc=0 tag=t spacing=0.001; line x loc=0.015 tag=o spacing=0.001; line x loc=1 tag=b spacing=0.005
    }
    if {$dims eq "line"} {
        region oxide xlo=t xhi=o; region silicon xlo=o xhi=b
    } else {
        line y loc=0 tag=l spacing=0.1; line y loc=0.5 tag=r spacing=0.1
        region oxide xlo=t xhi=o ylo=l yhi=r; region silicon xlo=o xhi=b ylo=l yhi=r
    }
    init
    implant boron dose=1e14 energy=10
    pdbSet Silicon Grid Boron diff.regrid 1
    set t0 [clock microseconds]
    if {$grid eq "adapt"} {
        diffuse time=5 temperature=1000 adapt
    } else {
        diffuse time=5 temperature=1000
    }
    set t1 [clock microseconds]
    sel z=Boron; set d [integrate]
    sel z=Boron*x; set d1 [integrate]
    sel z=Boron*x*x
    list [expr {($t1 - $t0) * 1e-6}] [expr {int([vesk_grid quality nodes])}] \
        [expr {[integrate] / $d - ($d1 / $d) ** 2}]
}

proc long {length level} {
    ProcessPackage
    line x loc=0 tag=t spacing=0.02
    line x loc=2 tag=b spacing=0.02
    if {$length > 0} {
        line y loc=0 tag=l spacing=$length
        line y loc=0.5 tag=r spacing=$length
        region silicon xlo=t xhi=b ylo=l yhi=r
    } else {
        region silicon xlo=t xhi=b
    }
    init
    sel z=1e17*exp(-(x-1)*(x-1)/(2*0.03*0.03)) name=Boron
    sel z=Boron; set d [integrate]; sel z=Boron*x; set d1 [integrate]; sel z=Boron*x*x
    set v0 [expr {[integrate] / $d - ($d1 / $d) ** 2}]
    pdbSet Silicon Grid Boron diff.regrid 1
    pdbSet Silicon Grid ErrorAdd $level
    set t0 [clock microseconds]
    diffuse temperature=1000 time=10 adapt
    set t1 [clock microseconds]
    sel z=Boron; set d [integrate]; sel z=Boron*x; set d1 [integrate]; sel z=Boron*x*x
    set v1 [expr {[integrate] / $d - ($d1 / $d) ** 2}]
    set twoDt [expr {2 * 0.76 * exp(-3.46 / (8.612e-5 * 1273.0)) * 1e8 * 600}]
    list [expr {($t1 - $t0) * 1e-6}] [expr {int([vesk_grid quality nodes])}] [expr {($v1 - $v0) / $twoDt - 1}]
}

proc window {grid} {
    ProcessPackage
    line x loc=0 tag=t spacing=0.005
    if {$grid eq "fine"} {
        line x loc=0.0145 spacing=0.00025; line x loc=0.015 tag=o spacing=0.00025; line x loc=0.02 spacing=0.005
    } else {
        line x loc=0.015 tag=o spacing=0.005
    }
    line x loc=0.3 tag=b spacing=0.05
    line y loc=0 tag=l spacing=0.1; line y loc=0.05 tag=m spacing=0.02; line y loc=0.1 tag=r spacing=0.1
    region gas xlo=t xhi=o ylo=m yhi=r; region oxide xlo=t xhi=o ylo=l yhi=m
    region silicon xlo=o xhi=b ylo=l yhi=r
    init
    implant boron dose=1e14 energy=10
    pdbSet Silicon Grid Boron diff.regrid 1
    set ::peak [expr {int([vesk_grid quality nodes])}]
    set t0 [clock microseconds]
    if {$grid eq "adapt"} {
        diffuse time=5 temperature=1000 adapt \
            movie=[list apply {{} {set ::peak [expr {max($::peak, int([vesk_grid quality nodes]))}]}}]
    } else {
        diffuse time=5 temperature=1000
    }
    set t1 [clock microseconds]
    sel z=Boron; set d [integrate]
    sel z=Boron*Material(Oxide)
    list [expr {($t1 - $t0) * 1e-6}] [expr {int([vesk_grid quality nodes])}] [expr {[integrate] / $d}] $::peak
}

set words [lsearch -all -inline -not -exact $argv -noplot]
if {[llength $words] > 0} {
    puts "CASE [[lindex $words 0] {*}[lrange $words 1 end]]"
    exit
}

set exe [info nameofexecutable]
set reference {}
foreach {name how} $cases {
    set out [exec $exe [info script] {*}$how -noplot 2>@1]
    if {![regexp -line {^CASE (.*)$} $out -> figures]} {
        puts "$name failed"
        continue
    }
    lassign $figures seconds nodes figure peak
    if {$name eq "screen-line-fine"} {set reference $figure}
    if {[string match screen* $name] && $reference ne ""} {
        set figure [format "%.5g (%+.2f %% from the fine line)" $figure [expr {100 * ($figure / $reference - 1)}]]
    } elseif {[string match window* $name]} {
        set figure [format "oxide %.4f of the dose, at most %d nodes" $figure $peak]
    } else {
        set figure [format "%+.4f" $figure]
    }
    puts [format "%-18s %8.2f s %7d nodes  %s" $name $seconds $nodes $figure]
}
