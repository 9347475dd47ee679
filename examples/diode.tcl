# A 1D pn diode: I-V and C-V, the ideality factor, and the donor density
# from the slope of 1/C^2.
#   tervan diode.tcl -noplot
# Writes into the working directory:
#   diode-iv.png, .pdf     forward current, semilog
#   diode-cv.png, .pdf     1/C^2 against the reverse bias
#
# DevicePackage gives drift-diffusion in silicon (Potential, Electrons,
# Holes); the net doping is the field Doping (donors positive, cm-3).

DevicePackage

set NA 1e18          ;# p side, cm-3
set ND 1e16          ;# n side, cm-3
set area 1e-4        ;# cm2 (contact width x depth: 100 um x 100 um)

# 10 um of silicon, the junction at 2 um, fine around it.
line x loc=0 spacing=0.1 tag=a
line x loc=2 spacing=0.002 tag=j
line x loc=10 spacing=0.2 tag=b
region silicon xlo=a xhi=b
init
sel z=(x<2)?-$NA:$ND name=Doping
contact name=anode add silicon xlo=-0.001 xhi=0.001 width=100 depth=100
contact name=cathode add silicon xlo=9.999 xhi=10.001 width=100 depth=100
DeviceOhmic anode
DeviceOhmic cathode
DeviceGuess
device init silent

# Forward: small steps from 0 V (a Newton solve starts from the last one).
set forward {}
foreach v {0.05 0.1 0.15 0.2 0.25 0.3 0.35 0.4 0.45 0.5 0.55 0.6} {
    contact name=anode supply=$v
    device silent
    set I($v) [DeviceCurrent anode]
    lappend forward $v $I($v)
}
set vt [::tervan::device::Vt]
set n [expr {(0.5 - 0.4) / ($vt * log($I(0.5) / $I(0.4)))}]

# Reverse: C at 1 kHz from the small-signal admittance, 1/C^2 against V.
set reverse {}
foreach v {0 -0.5 -1 -1.5 -2 -2.5 -3} {
    contact name=anode supply=$v
    device silent
    set C($v) [lindex [DeviceAdmittance anode 1e3] 1]
    lappend reverse $v $C($v)
}
# Nd = 2 / (q eps A^2 d(1/C^2)/dV), the slope fitted over -1 .. -3 V.
set sx 0; set sy 0; set sxx 0; set sxy 0; set m 0
foreach v {-1 -1.5 -2 -2.5 -3} {
    set y [expr {1.0 / ($C($v) * $C($v))}]
    set sx [expr {$sx + $v}]; set sy [expr {$sy + $y}]
    set sxx [expr {$sxx + $v * $v}]; set sxy [expr {$sxy + $v * $y}]
    incr m
}
set slope [expr {($m * $sxy - $sx * $sy) / ($m * $sxx - $sx * $sx)}]
set q $::tervan::device::q
set eps [expr {$::tervan::device::eps0 * [pdbGet Silicon Permittivity]}]
# The slope is negative: 1/C^2 grows as V goes down.
set Nd [expr {-2.0 / ($q * $eps * $area * $area * $slope)}]
# By hand, a one-sided junction: the lighter side's density, here
# NA ND / (NA + ND).
set Neff [expr {$NA * $ND / ($NA + $ND)}]
# And the depletion capacitance at -1 V: A sqrt(q eps Neff / 2 (Vbi - V)).
set ni [pdbGet Silicon ni]
set Vbi [expr {$vt * log($NA * $ND / ($ni * $ni))}]
set Chand [expr {$area * sqrt($q * $eps * $Neff / (2.0 * ($Vbi + 1.0)))}]

# A chart keeps its labels and scales: they go with the points. The current
# climbs into the upper right corner, the legend's default place, so the
# legend goes to the upper left.
foreach {device ext} {pngcairo png pdfcairo pdf} {
    window $device file=diode-iv.$ext width=600 height=450
    foreach {v i} $forward {
        chart graph=iv curve=forward xval=$v yval=$i semilog title= "Forward current" xlab= "V (V)" ylab= "I (A)" \
            leg.left
    }
    window $device file=diode-cv.$ext width=600 height=450
    foreach {v c} $reverse {
        chart graph=cv curve=reverse xval=$v yval=[expr {1.0 / ($c * $c)}] linlin \
            title= "1/C#u2#d at 1 kHz" xlab= "V (V)" ylab= "1/C#u2#d (F#u-2#d)"
    }
}
window null

puts ""
puts [format "I-V: I(0.4 V) %.4e A, I(0.6 V) %.4e A, ideality over 0.4-0.5 V %.3f (ideal 1)" $I(0.4) $I(0.6) $n]
puts [format "C-V: C(-1 V) %.4e F (depletion by hand %.4e F), Vbi by hand %.3f V" $C(-1) $Chand $Vbi]
puts [format "Nd from 1/C^2: %.4g cm-3 (by hand %.4g cm-3)" $Nd $Neff]
puts "files: diode-iv.png diode-iv.pdf diode-cv.png diode-cv.pdf"
exit 0
