# A first look at tervan: what the command shell can do so far.
#   make demo      (or, in a directory of your choice: tervan examples/demo.tcl -noplot)

puts "\n--- The parameter database: physics is data"
pdbSet Silicon Boron D0 0.76
pdbSet Silicon Boron Ea 3.46
# One route for the diffusivity: the Arr term the equation uses, evaluated
# at 1000 C for the printout (the expr function arrhenius uses a slightly
# different Boltzmann constant).
set D [Arr [pdbGet Silicon Boron D0] [pdbGet Silicon Boron Ea]]
pdbSet Silicon Boron Equation "ddt(Boron) - $D*grad(Boron)"
puts [pdbDump Silicon]
puts "D(1000 C) = [expr [string map {Temp 1000.0} $D]] cm2/s"
puts "erf(0.5) = [expr {erf(0.5)}], sign(-3) = [expr {sign(-3)}]"

puts "\n--- Every command describes its options"
options -help

puts "\n--- Options change how lengths are read and printed"
options nm
options -help

puts "\n--- Fingerprints"
puts "md5 of \"tervan\": [md5 tervan]"
puts "md5-10x8:          [md5-10x8 tervan]"

puts "\n--- A 2D structure from grid lines and regions, saved and read back"
options um
line x loc=0 tag=surface
line x loc=0.1 spacing=0.02 tag=interface
line x loc=2 spacing=0.25 tag=bottom
line y loc=0 spacing=0.25 tag=left
line y loc=1 spacing=0.25 tag=right
region oxide   xlo=surface   xhi=interface ylo=left yhi=right
region silicon xlo=interface xhi=bottom    ylo=left yhi=right
init
# Files go into the working directory (make demo runs in build/demo).
set tmp [pwd]
set saved [file join $tmp tervan-demo-structure.str]
struct outfile=$saved
puts "wrote $saved ([file size $saved] bytes), digest [fs md5]"
fs add name=Copy
init infile=$saved
puts "read back into [fs current]: same as Main? [fs compare name=Main], digest [fs md5]"
fs select name=Main
puts "structures: [fs list]"

puts "\n--- A measured profile, read off along a cut line"
profile infile=[file join [file dirname [info script]] boron-profile.dat] name=Boron
select z=Boron
puts "Boron down the middle (um, cm-3):"
puts [print1d yvalue=0.5]
puts "Dose per layer (um, um, cm-2):"
puts [layers yvalue=0.5]
puts "oxide/silicon interface at [interface oxide /silicon yvalue=0.5] cm"
puts "boron falls to 1e17 cm-3 at [interpolate silicon y.value=0.5 value=1e17] um"
puts "[peak silicon] (cm)"

puts "\n--- Pictures: the cross-section (colour levels, contour lines, colour bar) and the profile"
select z=log10(Boron+1)
foreach {device ext} {pngcairo png pdfcairo pdf} {
    set cross [file join $tmp tervan-demo-cross-section.$ext]
    window $device file=$cross width=600 height=600
    plot2d levels=16 lines=8 colorbar units=log10(cm-3) title=Boron
    set profile [file join $tmp tervan-demo-profile.$ext]
    window $device file=$profile width=600 height=450
    plot1d yvalue=0.5 name=Boron log=0 ylab=log10(cm-3)
    window null
    puts "wrote $cross ([file size $cross] bytes) and $profile ([file size $profile] bytes)"
}
select z=Boron

puts "\n--- Mesh quality, and refinement where an expression holds"
vesk_grid quality
puts "joint quality [vesk_grid quality joint], [vesk_grid quality nodes] nodes"
puts "refine splits [refine {err=x<0.5} mingrid=0.05] edges above x = 0.5 um, the repair pass subdivides their cells"
puts "joint quality [vesk_grid quality joint], [vesk_grid quality nodes] nodes"
vesk_grid smooth
puts "after smoothing: joint quality [vesk_grid quality joint]"
puts "\n--- The repair pass: touching silicon regions become one, an aniso oxide layer keeps its grid"
line x loc=0 tag=surface spacing=0.05
line x loc=0.1 spacing=0.05 tag=interface
line x loc=1 spacing=0.25 tag=middle
line x loc=2 spacing=0.25 tag=bottom
line y loc=0 spacing=0.25 tag=left
line y loc=1 spacing=0.25 tag=right
region oxide   aniso xlo=surface   xhi=interface ylo=left yhi=right
region silicon xlo=interface xhi=middle ylo=left yhi=right
region silicon xlo=middle    xhi=bottom ylo=left yhi=right
init
set repaired [file join $tmp tervan-demo-repaired.str]
struct outfile=$repaired
set f [open $repaired]
set regions {}
set quads 0
foreach line [split [read $f] \n] {
    if {[string match "r *" $line]} {lappend regions [lindex $line 2]}
    if {[string match "f4 *" $line]} {incr quads}
}
close $f
file delete $repaired
puts "three regions given, the structure holds: $regions; the oxide grid has $quads quadrilaterals"

puts "\n--- Implants with the installation's data: doses from the implanted profiles"
# The dopants and their Pearson tables, as tervan -process sets them up.
ProcessPackage
line x loc=0 tag=surface spacing=0.002
line x loc=0.01 tag=oxide spacing=0.002
line x loc=1 tag=bottom spacing=0.002
region oxide   xlo=surface xhi=oxide
region silicon xlo=oxide   xhi=bottom
init
puts "boron 30 keV in silicon: range and spread [implant boron query silicon energy=30 dose=1e13] um"
implant boron energy=30 dose=1e13
implant arsenic energy=60 dose=2e15 tilt=7
set implanted [file join $tmp tervan-demo-implant.str]
struct outfile=$implanted
set f [open $implanted]
set names {}
set x {}
set mesh {}
foreach line [split [read $f] \n] {
    switch -- [lindex $line 0] {
        s {set names [lrange $line 1 end]}
        c {lappend x [lindex $line 1]}
        r - i {set mesh [lindex $line 2]}
        n {if {$mesh in {Oxide Silicon}} {lappend nodes($mesh) [lrange $line 1 end]}}
    }
}
close $f
file delete $implanted
foreach species {Boron Arsenic} {
    set k [expr {[lsearch $names $species] + 1}]
    set dose 0.0
    foreach m {Oxide Silicon} {
        set rows [lsort -real -index 0 [lmap n $nodes($m) {list [lindex $x [lindex $n 0]] [lindex $n $k]}]]
        for {set i 1} {$i < [llength $rows]} {incr i} {
            lassign [lindex $rows [expr {$i - 1}]] x0 c0
            lassign [lindex $rows $i] x1 c1
            set dose [expr {$dose + 0.5 * ($c0 + $c1) * ($x1 - $x0)}]
        }
    }
    puts [format "%-8s implanted dose %.4g cm-2 (through 10 nm of oxide)" $species $dose]
}

puts "\n--- A nonlinear equation solved at every node with newton: exp(Psi) - exp(-Psi) = 2 (x + 1)"
puts "    (x in um), so Psi = asinh(x + 1): asinh(1) = [format %.6f [expr {log(1.0 + sqrt(2.0))}]] at x = 0,"
puts "    asinh(2) = [format %.6f [expr {log(2.0 + sqrt(5.0))}]] at x = 1"
line x loc=0 tag=top spacing=0.25
line x loc=1 tag=bottom spacing=0.25
line y loc=0 tag=left spacing=0.5
line y loc=1 tag=right spacing=0.5
region silicon xlo=top xhi=bottom ylo=left yhi=right
init
solution name=Psi negative
newton var= Psi eqn= "exp(Psi) - exp(-Psi) - 2*(x + 1)"
select z=Psi
puts [print1d yvalue=0.5]

puts "\n--- An anneal: a Gaussian boron profile diffuses for 10 minutes at 1000 C (TR-BDF2 steps)"
line x loc=0 tag=top spacing=0.005
line x loc=1 tag=bottom spacing=0.005
region silicon xlo=top xhi=bottom
init
solution name=Temp constant value=1000 add
solution name=Boron solve !negative
sel z=1e18*exp(-(x-0.3)*(x-0.3)/(2*0.04*0.04)) name=Boron
sel z=Boron
set before [integrate]
set peak [interpolate silicon x=0.3]
# The anneal prints every step; the demo keeps the summary.
set steps 0
diffstep time=600 init=0.1 movie= {incr ::steps}
sel z=Boron
puts [format "dose before %s cm-2, after %s cm-2 (%d steps, zero-flux sides)" $before [integrate] $steps]
puts [format "peak %.4g -> %.4g cm-3" $peak [interpolate silicon x=0.3]]

puts "\n--- A pn diode: drift-diffusion in 1D (NA 1e17 | ND 1e16, 20 um, 1 cm2)"
DevicePackage
line x loc=0 spacing=0.5 tag=a
line x loc=10 spacing=0.005 tag=j
line x loc=20 spacing=0.5 tag=b
region silicon xlo=a xhi=b
init
sel z=(x<10)?-1e17:1e16 name=Doping
contact name=anode add silicon xlo=-0.001 xhi=0.001 width=1e4 depth=1e4
contact name=cathode add silicon xlo=19.999 xhi=20.001 width=1e4 depth=1e4
DeviceOhmic anode
DeviceOhmic cathode
DeviceGuess
device init silent
foreach v {0.1 0.2 0.3 0.35 0.4 0.45 0.5 0.55 0.6} {
    contact name=anode supply=$v
    device silent
    set I($v) [DeviceCurrent anode]
    if {$v >= 0.3} {puts [format "  V = %.2f V   I = %.4e A" $v $I($v)]}
}
set vt [::tervan::device::Vt]
puts [format "  ideality factor over 0.40-0.50 V: %.3f" [expr {0.1 / ($vt * log($I(0.5) / $I(0.4)))}]]
foreach v {-0.5 -1} {
    contact name=anode supply=$v
    device silent
}
puts [format "  C(-1 V) at 1 kHz: %.4e F (depletion: 2.093e-8 F)" [lindex [DeviceAdmittance anode 1e3] 1]]

puts "\n--- Quantum wells and valence bands"
options nm
line x loc=0 spacing=0.1 tag=left
line x loc=10 spacing=0.1 tag=right
region silicon xlo=left xhi=right
init
set levels [schro potential=0 meff=0.067 nev=3]
puts "10 nm well, m* = 0.067, zero-flux walls: lowest levels [join [lmap e $levels {format %.2f [expr {abs($e) * 1000}]}] {, }] meV (56.12 k^2 meV)"
puts "silicon valence bands at zero strain, {edge (eV), masses along <100>, third axis, normal (m0), 1 1 1, weight}:"
foreach name {LH HH SO} band [kp silicon GetParameters Xstrain=0 silent] {
    puts "  $name $band"
}
options um

puts "\n--- Topography: oxide deposited on a trench and etched back"
fs add name=Trench
pdbSet LevelSet gmsh 0
line x loc=0 tag=top spacing=0.05
line x loc=0.5 tag=floor spacing=0.05
line x loc=1 tag=bottom spacing=0.2
line y loc=0 tag=left spacing=0.1
line y loc=0.7 tag=wl spacing=0.05
line y loc=1.3 tag=wr spacing=0.05
line y loc=2 tag=right spacing=0.1
region silicon xlo=floor xhi=bottom ylo=left yhi=right
region silicon xlo=top xhi=floor ylo=left yhi=wl
region silicon xlo=top xhi=floor ylo=wr yhi=right
# The trench is a region stripped away.
region photoresist xlo=top xhi=floor ylo=wl yhi=wr
init
strip photoresist
proc areas {} {
    set path [file join [pwd] tervan-demo-trench.str]
    struct outfile=$path
    set fh [open $path]
    set pts {}
    set out {}
    set mat ""
    foreach l [split [read $fh] \n] {
        switch -- [lindex $l 0] {
            c {lappend pts [list [expr {[lindex $l 1] * 1e4}] [expr {[lindex $l 2] * 1e4}]]}
            r {set mat [expr {[llength $l] > 2 ? [lindex $l 2] : "Gas"}]}
            i {set mat ""}
            default {
                if {$mat ne "" && [regexp {^f([0-9]+)$} [lindex $l 0] -> k]} {
                    set a 0.0
                    set c [lrange $l 1 $k]
                    for {set i 0} {$i < $k} {incr i} {
                        lassign [lindex $pts [lindex $c $i]] x1 y1
                        lassign [lindex $pts [lindex $c [expr {($i + 1) % $k}]]] x2 y2
                        set a [expr {$a + $x1 * $y2 - $x2 * $y1}]
                    }
                    set before [expr {[dict exists $out $mat] ? [dict get $out $mat] : 0.0}]
                    dict set out $mat [expr {$before + abs($a) / 2}]
                }
            }
        }
    }
    close $fh
    file delete $path
    dict for {m a} $out {puts [format "  %-8s %.4f um2" $m $a]}
}
deposit oxide rate=0.1 time=1
puts "after the deposition, the layer's thickness (cm): [thickness]"
areas
etch oxide isotropic rate=0.05 time=1
puts "after the etch back, the layer's thickness (cm): [thickness]"
areas
fs select name=Main

puts "\n--- An implant annealed with diffuse: 900 C ramping up at 5 C/s for 1 minute, then rta"
line x loc=0 tag=top spacing=0.002
line x loc=1 tag=bot spacing=0.02
region silicon xlo=top xhi=bot
init
implant boron energy=30 dose=1e14
# Dopants are solved where their field exists: only boron moves here;
# the device's unknowns rest.
solution name=Boron ifpresent=Boron
foreach var {Potential Electrons Holes} {
    solution name=$var nosolve
}
sel z=Boron
set before [integrate]
set peak [interpolate silicon x=[lindex [implant boron query silicon energy=30 dose=1e14] 0]]
options quiet
diffuse temperature=900 ramprate=5 time=1
rta dwell.temp=1000 dwell.time=5
options chat
sel z=Boron
puts [format "dose %.4g -> %.4g cm-2, peak %.4g -> %.4g cm-3" $before [integrate] $peak \
    [interpolate silicon x=[lindex [implant boron query silicon energy=30 dose=1e14] 0]]]

puts "\n--- Topography: a metal strip oxidised in air at 900 K"
fs add name=MetalStrip
line x loc=0 tag=t spacing=0.01
line x loc=0.2 tag=b spacing=0.05
line y loc=0 tag=l spacing=0.02
line y loc=0.1 tag=r spacing=0.02
region aluminum xlo=t xhi=b ylo=l yhi=r
init
oxidize aluminum temp=900
puts "the oxide's thickness (cm): [thickness]"
fs select name=Main

puts "\n--- Mistakes are errors, never crashes"
foreach cmd {{options colour=red} {options chat debug} {pdbGet Silicon Arsenic D0} {fs delete name=Main}
             {init infile=no-such-file.str} {refine err=x<<}
             {print1d} {interface silicon yvalue=0.5}} {
    catch {{*}$cmd} msg
    puts "$cmd -> [string trim $msg]"
}
exit 0
