# Prints, between marker lines, what each command named in the file given
# as the first word after the script prints for -help. Run by the build of
# the command reference:
#   tervan help-tables.tcl NAMES-FILE -noplot
# Commands that act whatever their words (`exit`, `help`) are not called.
set f [open [lindex $argv 0]]
set names [split [string trim [read $f]] \n]
close $f
foreach name $names {
    puts "\x01begin $name"
    if {$name ni {exit help}} {
        set failed [catch {$name -help} result]
        flush stdout
        puts "\x01result $failed [string map {\n { }} $result]"
    }
    puts "\x01end $name"
}
exit 0
