# A diffstep with many named constants defined: the step sets up every
# registered solution, constants included, so its time grows with their
# number; it should grow linearly. The constants form a chain
# (Tk = T(k-1) + 1) that the annealed equation does not use. Times (in
# processor time) one short diffstep of a 1D structure with 0 constants
# (the floor), then 2,500, 5,000,
# 10,000 and 20,000 constants defined, all in one process (constants
# cannot be removed, so each count adds to the one before).
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/constant_setup.tcl -noplot
line x loc=0 tag=a spacing=0.5
line x loc=1 tag=b spacing=0.5
region silicon xlo=a xhi=b
init quiet
solution name=C solve negative
select z=1.0 name=C
pdbSet Silicon C Equation "ddt(C) + 2.0*C"
options quiet

# The process's processor time (user and system) in ms: on a loaded
# machine the wall clock mostly measures the other processes.
proc cpuMs {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    set fields [lrange [string range $stat [expr {[string last ")" $stat] + 2}] end] 0 end]
    expr {10.0 * ([lindex $fields 11] + [lindex $fields 12])}
}

proc stepMs {} {
    set t0 [cpuMs]
    diffstep time=0.1 init=0.01
    expr {[cpuMs] - $t0}
}

set floor [stepMs]
puts [format "floor: no constants, %.1f ms" $floor]
puts "| constants | diffstep | per constant (less the floor) |"
puts "|---|---|---|"
term name=T0 add eqn=x
set defined 0
foreach count {2500 5000 10000 20000} {
    for {set k [expr {$defined + 1}]} {$k <= $count} {incr k} {term name=T$k add eqn=T[expr {$k - 1}]+1}
    set defined $count
    set ms [stepMs]
    puts [format "| %d | %.0f ms | %.1f us |" $count $ms [expr {1e3 * ($ms - $floor) / $count}]]
}
exit 0
