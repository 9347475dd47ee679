# A first look at tervan: what the command shell can do so far.
#   make demo      (or: TRVNHOME=build/share/tervan build/bin/tervan examples/demo.tcl -noplot)

puts "\n--- The parameter database: physics is data"
pdbSet Silicon Boron D0 0.76
pdbSet Silicon Boron Ea 3.46
pdbSet Silicon Boron Equation "ddt(Boron) - [Arr 0.76 3.46]*grad(Boron)"
puts [pdbDump Silicon]
puts "D(1000 C) = [expr {[pdbGet Silicon Boron D0] * arrhenius([pdbGet Silicon Boron Ea], 1000)}] cm2/s"
puts "erf(0.5) = [expr {erf(0.5)}], sign(-3) = [expr {sign(-3)}]"

puts "\n--- Every command describes its options"
options -help

puts "\n--- Options change how lengths are read and printed"
options nm
options -help

puts "\n--- Fingerprints"
puts "md5 of \"tervan\": [md5 tervan]"
puts "md5-10x8:          [md5-10x8 tervan]"

puts "\n--- Mistakes are errors, never crashes"
foreach cmd {{options colour=red} {options chat debug} {pdbGet Silicon Arsenic D0}} {
    catch {{*}$cmd} msg
    puts "$cmd -> [string trim $msg]"
}
exit 0
