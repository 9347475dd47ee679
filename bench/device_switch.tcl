# The switching transient of a symmetric pn diode (5e16 on both sides of
# 10 um, lifetimes 1e-6 s) from 0.5 V to 0 with steps of at most 0.2 ns
# over 20 ns: wall time, accepted steps, and the decay time of the reverse
# current over 8-20 ns. bench/device_switch.sh runs it beside ngspice's
# numerical diode on the same transient.
DevicePackage
pdbSet Silicon taun 1e-6
pdbSet Silicon taup 1e-6
line x loc=0 spacing=0.25 tag=a
line x loc=5 spacing=0.005 tag=j
line x loc=10 spacing=0.25 tag=b
region silicon xlo=a xhi=b
init
sel z=(x<5)?-5e16:5e16 name=Doping
contact name=anode add silicon xlo=-0.001 xhi=0.001 width=1e4 depth=1e4
contact name=cathode add silicon xlo=9.999 xhi=10.001 width=1e4 depth=1e4
DeviceOhmic anode
DeviceOhmic cathode
DeviceGuess
device init
foreach v {0.1 0.2 0.3 0.4 0.5} {contact name=anode supply=$v; device}
contact name=anode supply=0
set ::trace {}
set t0 [clock milliseconds]
device time=2e-8 t.init=1e-12 userstep=2e-10 movie= {lappend ::trace $::Time [DeviceCurrent anode] [DeviceCurrent cathode]}
puts "WALL [expr {[clock milliseconds]-$t0}] ms"
puts "STEPS [expr {[llength $::trace] / 3}]"
set n 0; set sx 0; set sy 0; set sxx 0; set sxy 0
foreach {t a c} $::trace {
    if {$t < 8e-9 || $t > 2e-8} continue
    set y [expr {log(abs($a))}]
    incr n
    set sx [expr {$sx + $t}]; set sy [expr {$sy + $y}]
    set sxx [expr {$sxx + $t * $t}]; set sxy [expr {$sxy + $t * $y}]
}
puts "TAU [expr {-($n * $sxx - $sx * $sx) / ($n * $sxy - $sx * $sy)}] s"
