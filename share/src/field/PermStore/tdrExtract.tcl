# Structure extraction procedures of the tervan installation: they read the
# vertices, elements, values and attributes of TDR structure files. The TDR
# reader is not built yet, so each of them fails with that message.

namespace eval ::tervan::tdr {}

proc ::tervan::tdr::NotYet {proc} {
    return -code error -errorcode [list TERVAN NOTYET TDR $proc] \
        "TDR files cannot be read yet"
}

foreach name {
    TDR_ExtractVertexList
    TDR_ExtractVertex
    TDR_ElementList
    TDR_ValueList
    TDR_AttributeValue
    TDR_ElementExtract
    TDR_ValueExtract
} {
    proc ::$name {args} [list ::tervan::tdr::NotYet $name]
}
unset name
