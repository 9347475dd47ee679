# 2D: an arsenic implant through a mask opening; a cross-section and a
# profile, each as PNG and PDF.
#   tervan masked-implant.tcl -noplot
# Writes into the working directory:
#   masked-implant-cross-section.png, .pdf    log10(Arsenic) over the structure
#   masked-implant-profile.png, .pdf          arsenic down the open side
#   masked-implant.str                        the implanted structure

ProcessPackage

set energy 40   ;# keV
set dose 1e15   ;# cm-2

# 1 um deep (x, down), 2 um wide (y); finer near the surface.
line x loc=0 tag=top spacing=0.005
line x loc=0.2 spacing=0.01
line x loc=1 tag=bottom spacing=0.1
line y loc=0 tag=left spacing=0.05
line y loc=2 tag=right spacing=0.05
region silicon xlo=top xhi=bottom ylo=left yhi=right
init

# The mask covers y < 1 um; the implant reaches the silicon only at y > 1.
mask name=gate left=-1 right=1
implant arsenic energy=$energy dose=$dose mask=gate
lassign [implant arsenic query silicon energy=$energy dose=$dose] Rp dRp

sel z=Arsenic
# Doses (cm-2) down a cut line on each side: layers answers a header and a
# row per layer (start, finish, integral, material).
set open [lindex [layers yvalue=1.5] 1 2]
set masked [lindex [layers yvalue=0.5] 1 2]
# The peak on the open side: "Peak value at x y z", positions in cm.
set top [peak silicon ymin=1.4 ymax=1.6]
set peakValue [lindex $top 1]
set peakDepth [expr {[lindex $top 3] * 1e4}]

sel z=log10(Arsenic+1)
foreach {device ext} {pngcairo png pdfcairo pdf} {
    window $device file=masked-implant-cross-section.$ext width=600 height=600
    plot2d levels=16 colorbar units=log10(cm-3) title= "Arsenic, $energy keV $dose cm-2, masked at y < 1 um"
    window $device file=masked-implant-profile.$ext width=600 height=450
    plot1d yvalue=1.5 name=open title= "Arsenic at y = 1.5 um" ylab= "log10(cm-3)"
    plot1d yvalue=0.5 name=masked
}
window null
struct outfile=masked-implant.str

puts ""
# By hand, a Gaussian of the table's moments peaks near Rp at
# dose / (sqrt(2 pi) dRp).
set gaussPeak [expr {$dose / (sqrt(2 * acos(-1)) * $dRp * 1e-4)}]
puts [format "table: Rp %.4f um, dRp %.4f um" $Rp $dRp]
puts [format "dose: open side %.4g cm-2, masked side %.4g cm-2 (implanted %.4g)" $open $masked $dose]
puts [format "peak: %.4g cm-3 at %.4f um (Gaussian by hand %.4g cm-3 at %.4f um)" $peakValue $peakDepth $gaussPeak $Rp]
puts "files: masked-implant-cross-section.png masked-implant-cross-section.pdf masked-implant-profile.png masked-implant-profile.pdf masked-implant.str"
exit 0
