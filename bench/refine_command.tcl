# The `refine` command on n x n squares of silicon (spacing 1/n um): every
# edge split (`refine mingrid=1e-9`, err 1) against the floor, the same
# command that splits nothing (`err=0`: the edge scan and the repair pass
# on the unchanged mesh). Time per split must stay flat as n grows.
#
#     TRVNHOME=build/share/tervan build/bin/tervan bench/refine_command.tcl -noplot [n ...]
#
# Without arguments n is 40, 80 and 160.
set sizes {}
foreach a $argv {if {[string is integer -strict $a]} {lappend sizes $a}}
if {$sizes eq {}} {set sizes {40 80 160}}

proc square {n} {
    set h [expr {1.0 / $n}]
    line x loc=0 spacing=$h tag=a
    line x loc=1 spacing=$h tag=b
    line y loc=0 spacing=$h tag=l
    line y loc=1 spacing=$h tag=r
    region silicon xlo=a xhi=b ylo=l yhi=r
    init quiet
}

# Seconds of one refine on a fresh square; the split count in splitsVar.
proc timed {n options splitsVar} {
    upvar $splitsVar splits
    square $n
    set t0 [clock microseconds]
    set splits [refine {*}$options]
    return [expr {([clock microseconds] - $t0) / 1e6}]
}

puts "| n | splits | refine | per split | floor (err=0) | (refine - floor) per split |"
puts "|---|---|---|---|---|---|"
foreach n $sizes {
    set floor [timed $n {mingrid=1e-9 err=0} none]
    set t [timed $n {mingrid=1e-9} splits]
    puts [format "| %d | %d | %.3f s | %.1f us | %.3f s | %.1f us |" $n $splits $t [expr {1e6 * $t / $splits}] \
              $floor [expr {1e6 * ($t - $floor) / $splits}]]
}
exit 0
