# The anneal after an implant into a gate flow (a 10 nm screen oxide, a
# poly gate over it) against the same anneal on the grid before the
# implant with the arsenic set by `sel` to the implant's profile: the grid
# the implant's refinement leaves and what the anneal then costs.
#
#     TRVNHOME=... tervan bench/implant_refine.tcl -noplot implant|sel
# prints POINTS (total, then by region), DOSE and RTA (wall seconds, then
# the process's CPU seconds over the anneal, from /proc/self/stat: the
# figure to compare on a shared machine).
ProcessPackage
set mode [expr {"sel" in $argv ? "sel" : "implant"}]
line x loc=0 tag=top spacing=0.005; line x loc=0.3 spacing=0.02; line x loc=2 tag=bot spacing=0.2
line y loc=-1.0 tag=l spacing=0.05; line y loc=0 spacing=0.02; line y loc=1.0 tag=r spacing=0.05
region silicon xlo=top xhi=bot ylo=l yhi=r; init
sel z=1e15 name=Boron
deposit oxide rate=0.01 time=1
deposit poly rate=0.15 time=1
mask name=gate left=-0.25 right=0.25
etch poly anisotropic rate=0.2 time=1 mask=gate
if {$mode eq "sel"} {
    sel z=2.99e19*exp(-(x-0.0097)*(x-0.0097)/(2*0.004*0.004)) name=Arsenic
} else {
    implant arsenic energy=10 dose=3e13
}
# The nodes of each region, from the written structure.
set path [file join [pwd] implant-refine-[pid].str]
struct outfile=$path
set f [open $path]
set points 0
set counts {}
set region ""
foreach line [split [read $f] \n] {
    switch -- [lindex $line 0] {
        c { incr points }
        r { set region [lindex $line 2]; dict set counts $region 0 }
        i { set region "" }
        n { if {$region ne ""} { dict incr counts $region } }
    }
}
close $f
file delete $path
puts "POINTS $points $counts"
sel z=Arsenic
puts "DOSE [integrate]"
proc cpuSeconds {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    # The fields after the command name in parentheses; utime and stime
    # are the 14th and 15th of the whole line, in clock ticks of 1/100 s.
    set rest [string range $stat [expr {[string last ")" $stat] + 2}] end]
    return [expr {([lindex $rest 11] + [lindex $rest 12]) / 100.0}]
}
set t [clock milliseconds]
set c [cpuSeconds]
rta dwell.temp=1000 dwell.time=10
puts "RTA [expr {([clock milliseconds] - $t) / 1000.0}] [expr {[cpuSeconds] - $c}]"
