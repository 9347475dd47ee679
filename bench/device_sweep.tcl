# The 17-point forward sweep 0-0.8 V of the pn diode (NA 1e17 on 0-10 um,
# ND 1e16 on 10-20 um, defaults of DevicePackage): wall time per bias
# point and Newton iterations per point, on the 1D diode and on 2D meshes
# of the same device 10 um wide; ngspice's numerical diode (NUMD) on the
# same physics and node count in the same run.
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/device_sweep.tcl -noplot [-numd] [2D spacings in um]
#
# Without arguments the 2D case runs with a junction spacing of 0.02 um
# (about 3e3 nodes).
DevicePackage

proc build {dim jspacing} {
    if {$jspacing eq "numd"} {
        # The spacings of the ngspice device below (0.1 um, 5 nm about
        # the junction), the fine part a little wider: at least as many
        # nodes.
        line x loc=0 spacing=0.1 tag=a
        foreach {loc sp} {8.7 0.1 8.8 0.005 11.2 0.005 11.3 0.1} {line x loc=$loc spacing=$sp}
        line x loc=20 spacing=0.1 tag=b
    } else {
        line x loc=0 spacing=0.5 tag=a
        line x loc=10 spacing=$jspacing tag=j
        line x loc=20 spacing=0.5 tag=b
    }
    if {$dim == 2} {
        line y loc=0 spacing=[expr {max($jspacing * 10, 0.1)}] tag=l
        line y loc=10 spacing=[expr {max($jspacing * 10, 0.1)}] tag=r
        region silicon xlo=a xhi=b ylo=l yhi=r
    } else {
        region silicon xlo=a xhi=b
    }
    init
    sel z=(x<10)?-1e17:1e16 name=Doping
    contact name=anode add silicon xlo=-0.001 xhi=0.001 width=1e4 depth=1e4
    contact name=cathode add silicon xlo=19.999 xhi=20.001 width=1e4 depth=1e4
    DeviceOhmic anode
    DeviceOhmic cathode
    DeviceGuess
    device init silent
}

proc sweep {label} {
    set ::iters 0
    set t0 [clock microseconds]
    for {set k 0} {$k <= 16} {incr k} {
        contact name=anode supply=[expr {0.05 * $k}]
        device silent diagnostic= {incr ::iters}
    }
    set dt [expr {([clock microseconds] - $t0) * 1e-6}]
    puts [format "RESULT %-24s %8.4f s per point  %5.2f Newton iterations per point  I(0.8 V) %.4e A" \
              $label [expr {$dt / 17}] [expr {$::iters / 17.0}] [DeviceCurrent anode]]
}

build 1 0.005
sweep "tervan 1D (5 nm)"

# -numd: the 1D diode again on the spacings of ngspice's device.
if {"-numd" in $argv} {
    build 1 numd
    sweep "tervan 1D (ngspice spacing)"
}

set spacings [lsearch -all -inline -not -glob $argv -*]
if {[llength $spacings] == 0} {set spacings {0.02}}
foreach s $spacings {
    build 2 $s
    sweep "tervan 2D (junction $s um)"
}

# ngspice NUMD, 581 nodes, the same physics (see tests/script/device.test).
if {[auto_execok ngspice] ne ""} {
    set cir [file join [pwd] bench-numd.cir]
    set f [open $cir w]
    puts $f "pn diode
Vpp 1 0 0
D1 1 0 M_PN AREA=1
.model M_PN numd level=1
+ options defa=1e-4
+ x.mesh loc=0.0 n=1
+ x.mesh loc=9.0 n=91
+ x.mesh loc=10.0 n=291
+ x.mesh loc=11.0 n=491
+ x.mesh loc=20.0 n=581
+ domain num=1 material=1
+ material num=1 silicon nc300=1e10 nv300=1e10 eg300=0 deg.dt=0 taun0=1e-5 taup0=1e-5
+ mobility material=1 elec major mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 elec minor mumax=1417 mumin=1417 ntref=1e30
+ mobility material=1 hole major mumax=470.5 mumin=470.5 ntref=1e30
+ mobility material=1 hole minor mumax=470.5 mumin=470.5 ntref=1e30
+ doping unif p.type conc=1e17 x.l=0.0 x.h=10.0
+ doping unif n.type conc=1e16 x.l=10.0 x.h=20.0
+ models srh ^bgn ^conctau ^concmob ^fieldmob ^auger ^avalanche
.options temp=26.85
.dc Vpp 0 0.8 0.05
.print dc i(Vpp)
.end"
    close $f
    set t0 [clock microseconds]
    set out [exec ngspice -b $cir 2>@1]
    set dt [expr {([clock microseconds] - $t0) * 1e-6}]
    file delete $cir
    set last ""
    foreach line [split $out \n] {
        if {[regexp {^\d+\s+\S+\s+(\S+)} $line -> i]} {set last [expr {-$i}]}
    }
    puts [format "RESULT %-24s %8.4f s per point  (whole process, 581 nodes)  I(0.8 V) %.4e A" \
              "ngspice NUMD 1D" [expr {$dt / 17}] $last]
}
exit 0
