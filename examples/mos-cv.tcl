# A MOS capacitor: its quasi-static and 1 MHz C-V from accumulation through
# inversion.
#   tervan mos-cv.tcl -noplot
# Writes into the working directory:
#   mos-cv.dat             V, gate charge, quasi-static C, C at 1 MHz
#   mos-cv.png, .pdf       both curves against the gate voltage
#
# 10 nm of oxide on p-type silicon (NA 1e16 cm-3, 2 um thick), the gate an
# ohmic contact on the oxide's top and the substrate one at the back, both
# of 1 cm2. The gate's Fermi level is then the substrate's: flat band at
# 0 V, and the threshold by hand 2 phiF + sqrt(2 q eps NA 2 phiF) / Cox.
#
# The gate is stepped by 0.05 V with the plain `device`. Past threshold a
# step's Newton from the last solution does not converge (the electrons of
# the inversion layer hang on the substrate contact only through the bulk,
# where they are a minority of ni^2/NA); `device` then restarts it once
# from DeviceRestart's start, Poisson's equation with the carriers at the
# last solution's quasi-Fermi levels, and prints a line saying so.
#
# Which carriers respond at 1 MHz: the holes, the majority carriers, at
# the edge of the depletion region (and in the accumulation layer). The
# electrons of the inversion layer move within it at a common quasi-Fermi
# level but keep their number: a new one comes only from generation
# (SRH, taun = taup = 1e-5 s) or by diffusion from the substrate through
# 2 um of bulk holding 1e4 cm-3 of them, both far slower than a
# microsecond. So the 1 MHz curve stays at its minimum past threshold,
# Cox in series with the widest depletion region, while the quasi-static
# one, dQ/dV of the sweep, returns to Cox.

DevicePackage

set NA 1e16          ;# cm-3
set tox 0.01         ;# um

line x loc=0 tag=g spacing=0.002
line x loc=$tox tag=ox spacing=0.001
line x loc=0.3 spacing=0.005
line x loc=2 tag=b spacing=0.1
region oxide xlo=g xhi=ox
region silicon xlo=ox xhi=b
init
sel z=-$NA name=Doping
contact name=gate add oxide xlo=-0.001 xhi=0.001 width=1e4 depth=1e4
contact name=sub add silicon xlo=1.999 xhi=2.001 width=1e4 depth=1e4
DeviceOhmic gate
DeviceOhmic sub
DeviceGuess
device init silent

# Down into accumulation, then the sweep up to 2 V.
for {set i -1} {$i >= -20} {incr i -1} {
    contact name=gate supply=[expr {$i * 0.05}]
    device silent
}
set volts {}
for {set i -20} {$i <= 40} {incr i} {
    set v [format %.2f [expr {$i * 0.05}]]
    contact name=gate supply=$v
    device silent
    set Q($v) [DeviceCharge gate]
    set Chf($v) [lindex [DeviceAdmittance gate 1e6] 1]
    lappend volts $v
}

# By hand: Cox, the bulk's Fermi potential and the threshold.
set q $::tervan::device::q
set eps0 $::tervan::device::eps0
set vt [::tervan::device::Vt]
set ni [pdbGet Silicon ni]
set Cox [expr {$eps0 * [pdbGet Oxide Permittivity] / ($tox * 1e-4)}]
set phiF [expr {$vt * log($NA / $ni)}]
set Vth [expr {2 * $phiF + sqrt(2 * $q * $eps0 * [pdbGet Silicon Permittivity] * $NA * 2 * $phiF) / $Cox}]

# The quasi-static C between two biases is dQ/dV there: given at the upper.
set fh [open mos-cv.dat w]
puts $fh "# V (V)  Q (C/cm2)  C quasi-static (F/cm2, dQ/dV from the step below)  C 1 MHz (F/cm2)"
set prev ""
foreach v $volts {
    set cqs [expr {$prev eq "" ? "nan" : ($Q($v) - $Q($prev)) / ($v - $prev)}]
    set Cqs($v) $cqs
    puts $fh [format "%s %.10e %s %.10e" $v $Q($v) $cqs $Chf($v)]
    set prev $v
}
close $fh

# Both curves pass the upper corners and the lower right one: the legend
# goes to the lower left.
foreach {device ext} {pngcairo png pdfcairo pdf} {
    window $device file=mos-cv.$ext width=600 height=450
    foreach v [lrange $volts 1 end] {
        # The difference quotient belongs to the middle of its step.
        chart graph=cv curve=quasi-static xval=[expr {$v - 0.025}] yval=[expr {$Cqs($v) / $Cox}] linlin \
            title= "MOS capacitor, NA 1e16, 10 nm oxide" xlab= "V (V)" ylab= "C / Cox" leg.left leg.bottom
        chart graph=cv curve=1MHz xval=$v yval=[expr {$Chf($v) / $Cox}] linlin
    }
}
window null

puts ""
puts [format "MOS: Cox %.5e F/cm2, threshold by hand %.4f V" $Cox $Vth]
puts [format "C-V: C(-1 V) %.5e, C(2 V) quasi-static %.5e, 1 MHz %.5e F/cm2" $Chf(-1.00) $Cqs(2.00) $Chf(2.00)]
puts "files: mos-cv.dat mos-cv.png mos-cv.pdf"
exit 0
