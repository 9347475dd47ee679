# 1D: a boron implant into n-type silicon, an anneal, the junction depth.
#   tervan implant-anneal.tcl -noplot
# Writes into the working directory:
#   implant-anneal.str                     the annealed structure
#   implant-anneal-profile.png, .pdf       boron before and after the anneal
#
# The anneal is a diffstep run with the temperature given as the constant
# solution Temp (degrees C), the dopant equations coming from ProcessPackage.

ProcessPackage

set background 1e15   ;# phosphorus, cm-3
set energy 20         ;# keV
set dose 5e13         ;# cm-2
set temp 1050         ;# degrees C
set time 1800         ;# s

# The grid: 2 um of silicon, 5 nm steps.
line x loc=0 tag=top spacing=0.005
line x loc=2 tag=bottom spacing=0.005
region silicon xlo=top xhi=bottom
init

sel z=$background name=Phosphorus
implant boron energy=$energy dose=$dose
lassign [implant boron query silicon energy=$energy dose=$dose] Rp dRp
sel z=Boron
set implanted [integrate]
# A copy of the implanted profile, for the picture (a plain field: only
# solutions move in the anneal).
sel z=Boron name=Implanted

# The anneal: diffstep solves the solutions marked solve, here boron (the
# uniform phosphorus would not move). Every step prints its progress; the
# movie counts the steps.
solution name=Temp constant value=$temp add
solution name=Boron solve !negative
set steps 0
diffstep time=$time init=0.1 movie= {incr ::steps}

foreach {device ext} {pngcairo png pdfcairo pdf} {
    window $device file=implant-anneal-profile.$ext width=600 height=450
    sel z=log10(Implanted+1)
    plot1d name=implanted title= "Boron: $energy keV, $dose cm-2; $temp C, [expr {$time / 60}] min" ylab= "log10(cm-3)"
    sel z=log10(Boron+1)
    plot1d name=annealed
}
window null
struct outfile=implant-anneal.str

# The junction: where boron falls to the background (um; interpolate
# answers every crossing, here one).
sel z=Boron-Phosphorus
set xj [lindex [interpolate silicon value=0] 0]
sel z=Boron
set annealed [integrate]

# By hand: the implant as a Gaussian (Rp, dRp) diffused for D t with a
# reflecting surface (an image source at -Rp):
#   C(x) = Q / (sqrt(2 pi) s) [exp(-(x-Rp)^2 / 2s^2) + exp(-(x+Rp)^2 / 2s^2)],
#   s^2 = dRp^2 + 2 D t,  D = D0 exp(-Ea / k (T + 273)).
set D [expr {[pdbGet Silicon Boron D0] * exp(-[pdbGet Silicon Boron Ea] / (8.612e-5 * ($temp + 273.0)))}]
set s [expr {sqrt(pow($dRp * 1e-4, 2) + 2.0 * $D * $time)}]
proc hand {x} {
    upvar D D s s Rp Rp implanted Q
    set r [expr {$Rp * 1e-4}]
    expr {$Q / (sqrt(2 * acos(-1)) * $s) * (exp(-pow($x - $r, 2) / (2 * $s * $s)) + exp(-pow($x + $r, 2) / (2 * $s * $s)))}
}
set lo [expr {$Rp * 1e-4}]
set hi 2e-4
for {set i 0} {$i < 60} {incr i} {
    set mid [expr {0.5 * ($lo + $hi)}]
    if {[hand $mid] > $background} {set lo $mid} else {set hi $mid}
}
set xjHand [expr {$mid * 1e4}]

puts ""
puts [format "implant: Rp %.4f um, dRp %.4f um, dose in silicon %.4g cm-2" $Rp $dRp $implanted]
puts [format "anneal: %d steps, D %.4g cm2/s, dose after %.4g cm-2" $steps $D $annealed]
puts [format "junction depth: %.4f um (by hand %.4f um)" $xj $xjHand]
puts "files: implant-anneal.str implant-anneal-profile.png implant-anneal-profile.pdf"
exit 0
