# A 2D structure (oxide on silicon, a doping field) written for other
# programs: a Gmsh mesh, a VTK file of the whole volume, and tervan's own
# structure file, which `init infile=` reads back.
#   tervan mesh-export.tcl -noplot
# Writes into the working directory:
#   mesh-export.msh    Gmsh MSH 2.2: the triangles with their regions
#   mesh-export.vtk    VTK legacy, the whole volume (Volume) with one field
#                      at its points: the plot variable of the last `sel`
#                      (here the boron profile), named "scalars"
#   mesh-export.str    the structure file
# Coordinates in every file are in cm.

# 20 nm of oxide on 1 um of silicon, 1 um wide.
line x loc=0 tag=top spacing=0.01
line x loc=0.02 tag=ox spacing=0.01
line x loc=1 tag=bottom spacing=0.1
line y loc=0 tag=left spacing=0.1
line y loc=1 tag=right spacing=0.1
region oxide xlo=top xhi=ox ylo=left yhi=right
region silicon xlo=ox xhi=bottom ylo=left yhi=right
init
sel z=1e17*exp(-(x-0.02)*(x-0.02)/0.01) name=Boron

struct gmsh_write=mesh-export.msh
# The VTK file holds the plot variable only: select the field to export.
sel z=Boron
struct vtk=mesh-export.vtk Volume
struct outfile=mesh-export.str

# Read back: the structure file gives the same structure (same digest).
set digest [fs md5]
fs add name=Copy
init infile=mesh-export.str
set same [expr {[fs md5] eq $digest}]
fs select name=Main

# The structure file's own count: a "c" line per point, an "f3" line per
# triangle (the gas above the oxide included; the VTK volume leaves it out).
set points 0
set triangles 0
set f [open mesh-export.str]
foreach line [split [read $f] \n] {
    switch -- [lindex $line 0] {
        c {incr points}
        f3 {incr triangles}
    }
}
close $f
puts ""
puts "structure: $points points, $triangles triangles"
puts "read back from mesh-export.str: same digest [expr {$same ? "yes" : "no"}] ($digest)"
puts "files: mesh-export.msh mesh-export.vtk mesh-export.str"
exit 0
