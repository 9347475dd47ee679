# Chains of constants that each use the one before twice:
# D0 = exp(x)*y, Dk = log(D(k-1)) + D(k-1)*(x+1). Unshared, the tree of D40
# would hold about 2^40 nodes. Times `select z=D<levels>` (parse and
# evaluation on every node of a 2D mesh) for 10, 20 and 40 levels against
# the floor: `select` of the one-term text `log(F) + F*(x+1)` on a stored field
# F, run as many times as the chain has terms.
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/constant_chain.tcl -noplot [spacing in um]
#
# Without an argument the mesh has a spacing of 0.02 um (about 2.6e3 nodes).
set spacing 0.02
foreach a $argv {if {[string is double -strict $a]} {set spacing $a}}

line x loc=0 spacing=$spacing tag=a
line x loc=1 spacing=$spacing tag=b
line y loc=0 spacing=$spacing tag=l
line y loc=1 spacing=$spacing tag=r
region silicon xlo=a xhi=b ylo=l yhi=r
init quiet
select z=exp(x)*y+1 name=F

term name=D0 add eqn=exp(x)*y+1
for {set k 1} {$k <= 40} {incr k} {
    set p D[expr {$k - 1}]
    term name=D$k add eqn=log($p)+$p*(x+1)
}

# Microseconds per call, the best of `reps` rounds of `count` calls.
proc best {script count reps} {
    set t Inf
    for {set i 0} {$i < $reps} {incr i} {
        set us [lindex [time {uplevel #0 $script} $count] 0]
        set t [expr {min($t, $us)}]
    }
    return $t
}

set floor [best {select z=log(F)+F*(x+1)} 20 3]
puts [format "floor: one term, %.3f ms" [expr {$floor / 1e3}]]
puts "| levels | select z=D<levels> | per level | floor (one term) | ratio per level |"
puts "|---|---|---|---|---|"
foreach levels {10 20 40} {
    set t [best [list select z=D$levels] 3 3]
    set per [expr {$t / ($levels + 1)}]
    puts [format "| %d | %.2f ms | %.3f ms | %.3f ms | %.2f |" $levels [expr {$t / 1e3}] [expr {$per / 1e3}] \
              [expr {$floor / 1e3}] [expr {$per / $floor}]]
}
exit 0
