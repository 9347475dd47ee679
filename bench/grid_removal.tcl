# The grid update's removal of short edges: a 1 um silicon column under
# 0.01 um of oxide in G cells (deposited at the default Remove.Dist), then
# the oxide's Remove.Dist raised to 1e-9 cm and a nitride deposited, whose
# grid update removes the oxide's short edges. Prints, per G, the wall time
# of that deposit, the points left, and beside it the floor: the same
# deposit on the same column with Remove.Dist left as it was (the grid
# update walks the G cells and removes none).
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/grid_removal.tcl -noplot [G ...]
set grids [lrange $argv 1 end]
set grids [lsearch -all -inline -not -regexp $grids {^-}]
if {$grids eq ""} {set grids {5000 10000 20000 40000 160000 640000}}
set path [file join [pwd] grid_removal-[pid].str]
# The wall time (ms) of the nitride deposit on a fresh column of g oxide
# cells, the oxide's Remove.Dist set to `dist` before it.
proc removal {g dist} {
    fs add name=s$g-$dist
    pdbSet Oxide Grid Remove.Dist 1e-12
    line x loc=0 tag=t spacing=0.1
    line x loc=1 tag=b spacing=0.1
    region silicon xlo=t xhi=b
    init
    deposit oxide rate=0.01 time=1 grid=$g
    pdbSet Oxide Grid Remove.Dist $dist
    set t [clock microseconds]
    deposit nitride rate=0.01 time=1
    expr {([clock microseconds] - $t) / 1000.0}
}
foreach g $grids {
    set floor [removal $g 1e-12]
    set ms [removal $g 1e-9]
    struct outfile=$path
    set fh [open $path]
    set points [regexp -all -line {^c } [read $fh]]
    close $fh
    puts [format "BENCH grid=%-7d removal %8.1f ms  floor %8.1f ms  ratio %5.1f  points left %d" \
              $g $ms $floor [expr {$ms / $floor}] $points]
}
file delete $path
