# `struct outfile` of a 2D structure that a short process flow leaves (a
# trench through pad oxide and nitride, filled, etched back, stripped,
# implanted and annealed: about 5,800 points, 11,400 triangles, eleven
# stored fields), against `struct infile` of the same file in the same run.
# A write builds the text, reads it back into a structure that is dropped
# (a structure the reader would refuse is not written) and replaces the
# file; the read is the floor that check cannot go below. Prints the CPU
# and wall time per write and per read, and their ratio. Run as
#     [N=20] build/bin/tervan bench/outfile_check.tcl -noplot
# from a scratch directory (it writes outfile_check.str there).
set n [expr {[info exists env(N)] ? $env(N) : 20}]
ProcessPackage
options quiet
pdbSet LevelSet gmsh 0
line x loc=0 tag=t spacing=0.005; line x loc=0.00956 tag=o spacing=0.005; line x loc=1 tag=b spacing=0.1
line y loc=0 tag=l spacing=0.02; line y loc=1 tag=r spacing=0.02
region oxide xlo=t xhi=o ylo=l yhi=r; region silicon xlo=o xhi=b ylo=l yhi=r; init
deposit nitride rate=0.0296 time=1 spacing=0.02
mask name=w left=0.349 right=0.668 negative
etch nitride anisotropic rate=0.0326 time=1 mask=w spacing=0.02
etch oxide anisotropic rate=0.00956 time=1 mask=w spacing=0.02
etch silicon anisotropic rate=0.132 time=1 mask=w spacing=0.02
deposit oxide rate=0.0971 time=1 spacing=0.02
etch oxide isotropic rate=0.0486 time=1 spacing=0.02
strip nitride
implant arsenic dose=1e15 energy=10
diffuse time=2 temperature=950 dryO2

proc cpu {} {
    set f [open /proc/self/stat]
    set l [read $f]
    close $f
    # The fields after the command's name, which may hold spaces.
    set l [string range $l [string last ")" $l]+2 end]
    expr {([lindex $l 11] + [lindex $l 12]) * 10.0}
}
# Milliseconds of CPU and of wall time per run of the script.
proc per {script n} {
    set c [cpu]
    set t [clock microseconds]
    for {set i 0} {$i < $n} {incr i} {uplevel 1 $script}
    list [expr {([cpu] - $c) / $n}] [expr {([clock microseconds] - $t) / 1e3 / $n}]
}
set file outfile_check.str
struct outfile=$file
lassign [per {struct outfile=$file} $n] wc ww
fs add name=readback
lassign [per {struct infile=$file} $n] rc rw
puts [format "file %d bytes, %d runs each" [file size $file] $n]
puts [format "struct outfile: %.1f ms CPU, %.1f ms wall" $wc $ww]
puts [format "struct infile:  %.1f ms CPU, %.1f ms wall" $rc $rw]
puts [format "write / read (CPU): %.2f" [expr {$wc / $rc}]]
exit
