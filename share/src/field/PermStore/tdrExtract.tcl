# Structure extraction procedures of the tervan installation. The TDR
# reader (`struct tdr=`) learns everything about a structure file through
# them: its attributes, vertices, elements per region and dataset values.
#
# No TDR library is installed here, so these procedures read a stand-in:
# a plain text file that holds what a TDR file holds for the reader.
#
#   TDR-TEXT 1                first line, the format mark
#   dimension D               1, 2 or 3
#   vertex x y [z]            one record per vertex, indexed from 0 in order;
#                             D coordinates, as the reader takes them (cm)
#   region TYPE NAME...       starts a region (indexed from 0 in order):
#                             TYPE 0 a material region (NAME its material),
#                             1 a contact, 2 an interface, others skipped;
#                             NAME is the rest of the line
#   element V1 V2 ...         an element of the latest region: vertex
#                             indices from 0, D + 1 of them in a material
#                             region, D in a contact or interface
#   dataset REGION NAME...    starts a dataset on the region of that index
#   values X1 X2 ...          values of the latest dataset, in the node order
#                             of its region (any number of records)
#   # ...                     a comment; blank lines are ignored
#
# Every refusal names the file and the line. The file last read is kept
# while its name, modification time and size stay the same. Nothing read
# from a file is ever evaluated.
#
# The procedures, as the reader calls them:
#   TDR_AttributeValue file path    the value of an attribute ("dimension",
#       "number of regions", "number of vertices", "region_R/type",
#       "region_R/elements_0/number of elements", "region_R/material",
#       "region_R/name", "state_0/number of datasets",
#       "state_0/dataset_K/region", "state_0/dataset_K/name",
#       "state_0/dataset_K/number of values"); an error when absent
#   TDR_ExtractVertexList file      makes the file's vertices current
#   TDR_ExtractVertex i             the coordinates of vertex i
#   TDR_ElementList file r          makes region r's elements current
#   TDR_ElementExtract dim e p      the vertex index of corner p (from 1) of
#                                   element e; its elements have dim + 1
#   TDR_ValueList file k            makes dataset k's values current
#   TDR_ValueExtract v              value v

namespace eval ::tervan::tdr {
    # {file stamp parsed} of the file last read.
    variable cache {}
    variable vertices {}
    variable elements {}
    variable values {}
}

proc ::tervan::tdr::Fail {file line message} {
    if {$line > 0} {
        set message "$file line $line: $message"
    } else {
        set message "$file: $message"
    }
    return -code error -errorcode [list TERVAN TDR $file] $message
}

# The parsed file: a dict with dimension, vertices (a list of coordinate
# lists), regions (a list of dicts type, name, elements) and datasets (a
# list of dicts region, name, values).
proc ::tervan::tdr::Load {file} {
    variable cache
    if {[catch {file stat $file st}]} {Fail $file 0 "cannot read the file"}
    # A device or a FIFO would be read without end or block; a text over
    # 1 GiB would not fit a Tcl value. Both are refused unread.
    if {$st(type) ne "file"} {Fail $file 0 "not a regular file"}
    if {$st(size) > 1073741824} {
        Fail $file 0 "the file holds $st(size) bytes, more than the 1 GiB a file may hold"
    }
    set stamp [list $st(mtime) $st(size)]
    if {[lindex $cache 0] eq $file && [lindex $cache 1] eq $stamp} {
        return [lindex $cache 2]
    }
    if {[catch {open $file r} fh]} {Fail $file 0 "cannot read the file"}
    fconfigure $fh -translation auto
    set status [catch {read $fh} text]
    close $fh
    if {$status} {Fail $file 0 "cannot read the file"}

    set lines [split $text \n]
    set first -1
    for {set i 0} {$i < [llength $lines]} {incr i} {
        if {[string trim [lindex $lines $i]] ne ""} {set first $i; break}
    }
    if {$first < 0 || [string trim [lindex $lines $first]] ne "TDR-TEXT 1"} {
        Fail $file [expr {$first + 1}] "not a TDR text file (no \"TDR-TEXT 1\" line)"
    }
    set dim 0
    set vertices {}
    set regions {}
    set datasets {}
    for {set i [expr {$first + 1}]} {$i < [llength $lines]} {incr i} {
        set line [string trim [lindex $lines $i]]
        set n [expr {$i + 1}]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {![regexp {^(\S+)\s*(.*)$} $line -> key rest]} continue
        set words [regexp -all -inline {\S+} $rest]
        switch -exact -- $key {
            dimension {
                if {[llength $words] != 1 || ![string is integer -strict [lindex $words 0]]
                    || [lindex $words 0] < 1 || [lindex $words 0] > 3} {
                    Fail $file $n "the dimension must be 1, 2 or 3"
                }
                if {$dim != 0} {Fail $file $n "a second dimension record"}
                set dim [lindex $words 0]
            }
            vertex {
                if {$dim == 0} {Fail $file $n "a vertex before the dimension"}
                if {[llength $words] != $dim} {Fail $file $n "a vertex takes $dim coordinates"}
                foreach w $words {
                    if {![string is double -strict $w]} {Fail $file $n "the coordinate \"$w\" is not a number"}
                }
                lappend vertices $words
            }
            region {
                if {[llength $words] < 2 || ![string is integer -strict [lindex $words 0]]} {
                    Fail $file $n "a region takes a type and a name"
                }
                set name [string trim [string range $rest [string length [lindex $words 0]] end]]
                lappend regions [dict create type [lindex $words 0] name $name elements {}]
            }
            element {
                if {[llength $regions] == 0} {Fail $file $n "an element before the first region"}
                set r [lindex $regions end]
                set want [expr {[dict get $r type] == 0 ? $dim + 1 : $dim}]
                if {[llength $words] != $want} {Fail $file $n "an element of this region takes $want vertices"}
                foreach w $words {
                    if {![string is integer -strict $w] || $w < 0} {
                        Fail $file $n "the vertex index \"$w\" is not an index"
                    }
                }
                dict lappend r elements $words
                lset regions end $r
            }
            dataset {
                if {[llength $words] < 2 || ![string is integer -strict [lindex $words 0]]} {
                    Fail $file $n "a dataset takes a region index and a name"
                }
                set name [string trim [string range $rest [string length [lindex $words 0]] end]]
                lappend datasets [dict create region [lindex $words 0] name $name values {}]
            }
            values {
                if {[llength $datasets] == 0} {Fail $file $n "values before the first dataset"}
                foreach w $words {
                    if {![string is double -strict $w]} {Fail $file $n "the value \"$w\" is not a number"}
                }
                set d [lindex $datasets end]
                dict set d values [concat [dict get $d values] $words]
                lset datasets end $d
            }
            default {
                Fail $file $n "unknown record \"$key\""
            }
        }
    }
    if {$dim == 0} {Fail $file 0 "no dimension record"}
    set parsed [dict create dimension $dim vertices $vertices regions $regions datasets $datasets]
    set cache [list $file $stamp $parsed]
    return $parsed
}

proc ::TDR_AttributeValue {file path} {
    set t [::tervan::tdr::Load $file]
    set regions [dict get $t regions]
    set datasets [dict get $t datasets]
    if {$path eq "dimension"} {return [dict get $t dimension]}
    if {$path eq "number of regions"} {return [llength $regions]}
    if {$path eq "number of vertices"} {return [llength [dict get $t vertices]]}
    if {$path eq "state_0/number of datasets"} {return [llength $datasets]}
    if {[regexp {^region_(\d+)/(.*)$} $path -> r what] && $r < [llength $regions]} {
        set region [lindex $regions $r]
        set type [dict get $region type]
        switch -exact -- $what {
            type {return $type}
            "elements_0/number of elements" {return [llength [dict get $region elements]]}
            material {if {$type == 0} {return [dict get $region name]}}
            name {if {$type != 0} {return [dict get $region name]}}
        }
    }
    if {[regexp {^state_0/dataset_(\d+)/(.*)$} $path -> k what] && $k < [llength $datasets]} {
        set d [lindex $datasets $k]
        switch -exact -- $what {
            region {return [dict get $d region]}
            name {return [dict get $d name]}
            "number of values" {return [llength [dict get $d values]]}
        }
    }
    ::tervan::tdr::Fail $file 0 "no attribute \"$path\""
}

proc ::TDR_ExtractVertexList {file} {
    set ::tervan::tdr::vertices [dict get [::tervan::tdr::Load $file] vertices]
    return
}

proc ::TDR_ExtractVertex {i} {
    set v $::tervan::tdr::vertices
    if {![string is integer -strict $i] || $i < 0 || $i >= [llength $v]} {
        return -code error "no vertex $i (the list holds [llength $v])"
    }
    return [lindex $v $i]
}

proc ::TDR_ElementList {file r} {
    set regions [dict get [::tervan::tdr::Load $file] regions]
    if {![string is integer -strict $r] || $r < 0 || $r >= [llength $regions]} {
        ::tervan::tdr::Fail $file 0 "no region $r"
    }
    set ::tervan::tdr::elements [dict get [lindex $regions $r] elements]
    return
}

proc ::TDR_ElementExtract {dim e p} {
    set list $::tervan::tdr::elements
    if {![string is integer -strict $e] || $e < 0 || $e >= [llength $list]} {
        return -code error "no element $e (the region holds [llength $list])"
    }
    set element [lindex $list $e]
    if {![string is integer -strict $dim] || [llength $element] != $dim + 1} {
        return -code error "element $e has [llength $element] vertices, not [expr {$dim + 1}]"
    }
    if {![string is integer -strict $p] || $p < 1 || $p > [llength $element]} {
        return -code error "element $e has no corner $p"
    }
    return [lindex $element [expr {$p - 1}]]
}

proc ::TDR_ValueList {file k} {
    set datasets [dict get [::tervan::tdr::Load $file] datasets]
    if {![string is integer -strict $k] || $k < 0 || $k >= [llength $datasets]} {
        ::tervan::tdr::Fail $file 0 "no dataset $k"
    }
    set ::tervan::tdr::values [dict get [lindex $datasets $k] values]
    return
}

proc ::TDR_ValueExtract {v} {
    set list $::tervan::tdr::values
    if {![string is integer -strict $v] || $v < 0 || $v >= [llength $list]} {
        return -code error "no value $v (the dataset holds [llength $list])"
    }
    return [lindex $list $v]
}
