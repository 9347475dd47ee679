# Generated process flows and the checks run after each of their steps.
#
# `flowGenerate seed` draws an ordinary two-dimensional flow from a seed:
# one of a few families (a trench with pad oxide and nitride, a gate with
# spacers, a LOCOS-like window, deposits on a doped layer, a random walk of
# steps; an oxidizing anneal between a masked etch and an over-etch of the
# pad, a pad pulled back under the nitride before a masked etch, a second
# mask off the first through a stack of films, a gate across a step in the
# silicon, trenches side by side, thick and thin spacers; the steps after
# the transistor: a thick oxide, contacts and a patterned metal;
# poly-buffered LOCOS, a re-oxidised gate, a pulled-back pad annealed, a
# wet etch through a misaligned mask, trenches after a pull-back, spacers
# with a liner over a step), its thicknesses (0.005-0.2 um; 0.2-0.4 um
# for the oxide over a gate, 0.15-0.4 um for its metal), windows (0.1-1 um), grid line
# spacings (0.005-0.05) and level-set spacings, and the remeshing road
# (Gmsh or Triangle). `flowRun flow` runs it step by step in the current
# interpreter and checks after every step:
#  - the step answered 0, or it was refused with `fs md5` as before and a
#    message that is not internal text;
#  - the meshes conform, read from the structure file by this code and not
#    by the simulator's: every face has a positive area, every edge inside
#    is shared by exactly two faces turning opposite ways (an interface
#    shares its points), the edges used once make one closed outline whose
#    area is that of the faces, and the structure spans the width and depth
#    it was built with;
#  - the materials the step does not touch keep their areas (to 1e-9 of
#    the box's area);
#  - on a flat stack, or in a window etched straight down, the area etched
#    or deposited is the hand figure (flat: within 1e-3; a window: within a
#    level-set spacing at each wall; a film an etch leaves thinner than a
#    tenth of the level-set spacing (spacing=, or the etch's depth where
#    that is less) goes whole; an isotropic etch of a covered material
#    thins the layer over it by 1 % of its depth);
#  - the figures a family draws for columns of the structure (flowCheckStrips:
#    a contact window on the flat clears its columns of oxide, the metal
#    over it fills the hole as a film of even thickness, a mask keeps the
#    metal under it);
#  - each dopant's dose in each material is kept (to 1e-5 of its total;
#    through a deposit to 1e-6), except where an etch or strip takes the
#    material away; a deposit puts nothing on points it adds and changes
#    no value below it but on a node its layer shares, which keeps no more
#    than it held; an implant adds its dose times the width; an anneal
#    keeps each species' total;
#  - the structure written and read back (in a structure of its own) has
#    the same `fs md5` and writes the same file.
#
# Kinds of step or ranges of parameters that the suite does not draw yet
# are named in ::flowExcluded (see flows.test); the run of any number of
# flows with any seed is scripts/run-flows.sh.

set ::flowDir [file dirname [file normalize [info script]]]

# Messages that are the simulator's internals and not words for a user.
set ::flowInternal {
    {Edge not found} {Malformed 1D region} {creating zero area face} {number of nodes in mrk}
    {Internal Loop} {exited with status} {/triangle} {Mesh::} {not a mesh tervan can read}
    {VESK} {assert} {std::} {nan} {Interpolating Data}
}

# Step kinds or parameter ranges left out of the draw; each is a list
# {name reason}, and the generator consults flowExcludes.
if {![info exists ::flowExcluded]} {set ::flowExcluded {}}
proc flowExcludes {name} {
    expr {[lsearch -index 0 -exact $::flowExcluded $name] >= 0}
}

# --- Drawing ------------------------------------------------------------

proc flowU {lo hi} {expr {$lo + ($hi - $lo) * rand()}}
proc flowPick {args} {lindex $args [expr {int(rand() * [llength $args])}]}
proc flowR3 {v} {format %.3g $v}
# Log-uniform in [lo, hi], three digits.
proc flowLog {lo hi} {flowR3 [expr {exp(log($lo) + (log($hi) - log($lo)) * rand())}]}

# The families, in the order of the draw: a family added goes at the end,
# so that the seeds pinned by the suite draw from the families before it
# as they did. FLOW_FAMILIES in the environment (a Tcl list of their
# names) draws from those alone.
set ::flowFamilies {
    trench gate locos doped walk padanneal pullback misalign stepgate trenches spacer
    aftergate polylocos reoxgate pullanneal wetmisalign trenchpull stepspacers
}
# The families whose every flow holds an oxidizing anneal.
set ::flowFamiliesDryO2 {padanneal polylocos reoxgate pullanneal}

# A flow: a dict with seed, family, road, width and steps, each step a
# dict with the keys kind, cmd and the figures its checks need.
proc flowGenerate {seed} {
    expr {srand($seed)}
    set gmsh [expr {rand() < 0.5 ? 1 : 0}]
    if {[flowExcludes triangle]} {set gmsh 1}
    if {[flowExcludes gmsh]} {set gmsh 0}
    set families $::flowFamilies
    if {[info exists ::env(FLOW_FAMILIES)] && [llength $::env(FLOW_FAMILIES)]} {set families $::env(FLOW_FAMILIES)}
    set families [lmap f $families {
        if {[flowExcludes family-$f] || ($f ne "doped" && $f ne "walk" && [flowExcludes masked-etch])
            || ($f in $::flowFamiliesDryO2 && [flowExcludes dryO2])} continue
        set f
    }]
    set family [lindex $families [expr {int(rand() * [llength $families])}]]
    set ::flowGen [dict create seed $seed steps {} n 0]
    if {[flowExcludes fine]} {
        dict set ::flowGen ls [flowPick 0.01 0.015 0.02]
    } else {
        dict set ::flowGen ls [flowPick 0.005 0.0075 0.01 0.015 0.02]
    }
    flowStep pdb [list pdbSet LevelSet gmsh $gmsh]
    flowFamily-$family
    if {[flowExcludes implant-before-topography]} {
        # The implants go after the last step that moves a surface.
        set steps [dict get $::flowGen steps]
        set last -1
        foreach s $steps {
            if {[dict get $s kind] in {deposit etch strip}} {set last [lsearch -exact $steps $s]}
        }
        set moved [lmap s [lrange $steps 0 $last] {if {[dict get $s kind] ne "implant"} continue; set s}]
        set kept [lmap s [lrange $steps 0 $last] {if {[dict get $s kind] eq "implant"} continue; set s}]
        dict set ::flowGen steps [concat $kept $moved [lrange $steps [expr {$last + 1}] end]]
    }
    flowStep write {struct outfile=flow.str}
    flowStep read {struct infile=flow.str}
    dict create seed $seed family $family road [expr {$gmsh ? "gmsh" : "triangle"}] \
        width [dict get $::flowGen width] steps [dict get $::flowGen steps]
}

proc flowStep {kind cmd args} {
    dict lappend ::flowGen steps [dict create kind $kind cmd $cmd {*}$args]
}

# The level-set spacing option of a step, drawn about the flow's own.
proc flowSpacing {} {
    return spacing=[dict get $::flowGen ls]
}

# The first grid lines and regions: a top layer of `mat` `top` thick (none
# when 0) on silicon, `width` wide.
proc flowInit {top mat width} {
    if {[flowExcludes fine]} {
        set sx [flowPick 0.01 0.02 0.05]
        set sy [flowPick 0.05 0.1]
        set depth 0.5
    } else {
        set sx [flowPick 0.005 0.01 0.02 0.05]
        set sy [flowPick 0.02 0.05]
        set depth 1
    }
    dict set ::flowGen width $width
    set lines {}
    if {$top > 0} {
        set sx [expr {min($sx, max(0.005, $top / 2))}]
        lappend lines "line x loc=0 tag=t spacing=$sx" "line x loc=$top tag=o spacing=$sx"
        lappend lines "line x loc=$depth tag=b spacing=0.1"
    } else {
        lappend lines "line x loc=0 tag=o spacing=$sx" "line x loc=$depth tag=b spacing=0.1"
    }
    lappend lines "line y loc=0 tag=l spacing=$sy" "line y loc=$width tag=r spacing=$sy"
    if {$top > 0} {lappend lines "region $mat xlo=t xhi=o ylo=l yhi=r"}
    lappend lines "region silicon xlo=o xhi=b ylo=l yhi=r" init
    flowStep init [join $lines "; "] width $width top $top topmat $mat
    dict set ::flowGen under [list [expr {$top > 0 ? $mat : "silicon"}]]
}

proc flowMask {left right negative} {
    dict incr ::flowGen n
    # Names of their own: a mask given again under a name adds to it.
    set name m[dict get $::flowGen seed]_[dict get $::flowGen n]
    set w [expr {$right - $left}]
    set open [expr {$negative ? $w : [dict get $::flowGen width] - $w}]
    flowStep mask "mask name=$name left=$left right=$right[expr {$negative ? { negative} : {}}]" name $name open $open
    return $name
}

# A negative mask of several windows, `spans` a list of {left right}: the
# mask given again under its name adds each window after the first. Its
# open width is their sum, and it has two walls per window. With
# `negative` 0 the spans are what the mask covers, and the rest is open.
proc flowMaskWindows {spans {negative 1}} {
    dict incr ::flowGen n
    set name m[dict get $::flowGen seed]_[dict get $::flowGen n]
    set cmds {}
    set open 0.0
    foreach span $spans {
        lassign $span left right
        lappend cmds "mask name=$name left=$left right=$right[expr {[llength $cmds] || !$negative ? {} : { negative}}]"
        set open [expr {$open + $right - $left}]
    }
    if {!$negative} {set open [expr {[dict get $::flowGen width] - $open}]}
    flowStep mask [join $cmds "; "] name $name open $open walls [expr {2 * [llength $spans]}]
    return $name
}

# A window of 0.1-1 um inside the width, away from the sides.
proc flowWindow {width} {
    set w [flowR3 [flowU 0.1 [expr {min(1.0, 0.6 * $width)}]]]
    set left [flowR3 [flowU [expr {0.2 * $width}] [expr {0.8 * $width - $w}]]]
    list $left [flowR3 [expr {$left + $w}]]
}

proc flowDeposit {mat d} {
    if {[flowExcludes deposit-same]} {
        # Not on the material at the top, nor on one an etch may have laid
        # bare: only on a surface known not to be of this material.
        set under [expr {[dict exists $::flowGen under] ? [dict get $::flowGen under] : {}}]
        set free [lmap m {oxide nitride polysilicon} {if {$m in $under} continue; set m}]
        if {![llength $free]} return
        if {$mat in $under} {set mat [flowPick {*}$free]}
    }
    dict set ::flowGen under [list $mat]
    flowStep deposit "deposit $mat rate=$d time=1 [flowSpacing]" mat $mat d $d
}

# An etch of `mat` by `d`: `how` is isotropic or anisotropic, through the
# speed model or (when drawn) a machine of that kind. `args` are keys
# added to the step (strips, the figures of flowCheckStrips).
proc flowEtch {mat d how {mask {}} args} {
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    set m [expr {$mask eq "" ? "" : " mask=$mask"}]
    if {![flowExcludes machine] && rand() < 0.25} {
        dict incr ::flowGen n
        set name k[dict get $::flowGen seed]_[dict get $::flowGen n]
        flowStep machine "machine name=$name $how $mat rate=$d"
        flowStep etch "etch $mat machine_name=$name time=1$m [flowSpacing]" mat $mat d $d how $how mask $mask machine 1 {*}$args
    } else {
        flowStep etch "etch $mat $how rate=$d time=1$m [flowSpacing]" mat $mat d $d how $how mask $mask {*}$args
    }
}

proc flowImplant {} {
    if {[flowExcludes implant]} return
    set s [flowPick boron phosphorus arsenic]
    set dose [flowPick 1e13 1e14 1e15]
    set e [flowPick 5 10 20 40]
    flowStep implant "implant $s dose=$dose energy=$e" species $s dose $dose
}

proc flowAnneal {} {
    set amb [flowPick {} dryO2]
    if {[flowExcludes dryO2]} {set amb {}}
    set t [flowPick 1 2 5]
    set temp [flowPick 900 950 1000]
    flowStep anneal [string trim "diffuse time=$t temperature=$temp $amb"] ambient $amb
}

proc flowMaybe {p script} {
    if {rand() < $p} {uplevel 1 $script}
}

proc flowWidth {args} {
    if {[flowExcludes fine]} {set args [lmap w $args {if {$w > 1} continue; set w}]}
    flowPick {*}$args
}

# The trench through a pad oxide and nitride opened by mask `m`, an
# optional liner, the oxide fill and its etch-back, the nitride stripped,
# then an implant and an anneal.
proc flowTrenchAndFill {nit pad m} {
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.3]}]] anisotropic $m
    flowEtch oxide [flowR3 [expr {$pad * [flowPick 1 1.2 1.5]}]] anisotropic $m
    flowEtch silicon [flowLog 0.05 0.3] anisotropic $m
    flowMaybe 0.5 {flowDeposit oxide [flowLog 0.005 0.02]}
    set fill [flowLog 0.05 0.2]
    flowDeposit oxide $fill
    flowEtch oxide [flowR3 [expr {$fill * [flowPick 0.5 1 1.1]}]] isotropic
    flowStep strip "strip nitride" mat nitride
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowImplant
    flowAnneal
}

# Pad oxide, nitride, a masked window through both, a trench, an optional
# liner, a fill, its etch back, the nitride stripped, an implant and an
# anneal.
proc flowFamily-trench {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.2]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowTrenchAndFill $nit $pad $w
}

# A gate oxide and a poly gate etched through a mask, a conformal spacer
# layer etched back without a mask, the source/drain implant and anneal.
proc flowFamily-gate {} {
    set width [flowWidth 1 1.5 2]
    flowInit 0 silicon $width
    set gox [flowLog 0.005 0.02]
    flowDeposit oxide $gox
    set poly [flowLog 0.05 0.2]
    flowDeposit polysilicon $poly
    set gl [flowR3 [flowU 0.1 [expr {0.5 * $width}]]]
    set left [flowR3 [expr {($width - $gl) / 2}]]
    set g [flowMask $left [flowR3 [expr {$left + $gl}]] 0]
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 1 1.1]}]] anisotropic $g
    flowMaybe 0.5 flowImplant
    set sp [flowLog 0.01 [expr {min(0.1, $poly / 2)}]]
    set spm [flowPick nitride oxide]
    flowDeposit $spm $sp
    flowEtch $spm [flowR3 [expr {$sp * [flowPick 1 1.1 1.2 1.5]}]] anisotropic
    flowImplant
    flowAnneal
}

# Pad oxide and nitride, a window opened in the nitride, an oxidizing
# anneal, a thick oxide and its etch back, the nitride stripped.
proc flowFamily-locos {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowEtch nitride $nit anisotropic $w
    flowMaybe 0.5 {flowEtch oxide $pad anisotropic $w}
    flowMaybe 0.5 flowAnneal
    set ox [flowLog 0.05 0.2]
    flowDeposit oxide $ox
    flowEtch oxide [flowR3 [expr {$ox * [flowPick 0.5 1]}]] [flowPick isotropic anisotropic]
    flowStep strip "strip nitride" mat nitride
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowImplant
    flowAnneal
}

# Layers deposited on a doped layer, implanted again, annealed, etched.
proc flowFamily-doped {} {
    set width [flowWidth 0.5 1 1.5]
    set top [expr {rand() < 0.5 ? [flowLog 0.005 0.05] : 0}]
    flowInit $top oxide $width
    flowImplant
    flowDeposit [flowPick oxide nitride polysilicon] [flowLog 0.005 0.2]
    flowMaybe 0.5 flowImplant
    flowDeposit [flowPick oxide nitride] [flowLog 0.005 0.2]
    flowMaybe 0.5 flowAnneal
    flowMaybe 0.5 {
        set steps [dict get $::flowGen steps]
        set last [lindex $steps end]
        while {[dict get $last kind] ne "deposit"} {
            set steps [lrange $steps 0 end-1]
            set last [lindex $steps end]
        }
        flowEtch [dict get $last mat] [flowR3 [expr {[dict get $last d] * [flowPick 0.5 1 1.2]}]] \
            [flowPick isotropic anisotropic]
    }
    flowStep write {struct outfile=flow.str}
    flowStep read {struct infile=flow.str}
    flowImplant
}

# The walk's account of the structure: columns across the width, each
# {left right stack}, the stack a list of {material thickness} from the
# top down over the silicon. Deposits cover every column, an etch thins
# or takes the film of its material at the top of the columns it reaches
# (an anisotropic etch through a mask those the mask leaves open), a strip
# takes its material from every column. The films an anisotropic etch
# leaves on walls are not counted, so a material the account holds is
# certainly in the structure; an isotropic etch also eats a film from
# the walls, so a column narrower than twice the isotropic etches of a
# material counts none of it.
proc flowWalkInit {width top} {
    set stack [expr {$top > 0 ? [list [list oxide $top]] : {}}]
    dict create columns [list [list 0.0 $width $stack]] iso {}
}

# Cuts the columns at y.
proc flowWalkCut {walk y} {
    set out {}
    foreach c [dict get $walk columns] {
        lassign $c l r stack
        if {$y > $l && $y < $r} {
            lappend out [list $l $y $stack] [list $y $r $stack]
        } else {
            lappend out $c
        }
    }
    dict set walk columns $out
}

proc flowWalkDeposit {walk mat d} {
    dict set walk columns [lmap c [dict get $walk columns] {
        lassign $c l r stack
        if {[llength $stack] && [lindex $stack 0 0] eq $mat} {
            lset stack 0 1 [expr {[lindex $stack 0 1] + $d}]
        } else {
            set stack [linsert $stack 0 [list $mat $d]]
        }
        list $l $r $stack
    }]
}

# An etch of mat by d over the columns between the open spans, a list of
# {left right} (all of them where empty). What it leaves of a film thinner
# than the level-set spacing counts as gone: the etch resolves a film no
# finer than its cell and may take it whole.
proc flowWalkEtch {walk mat d how spans} {
    # A film the etch thins below the level-set spacing may go whole.
    set thinnest [dict get $::flowGen ls]
    foreach span $spans {
        foreach y $span {set walk [flowWalkCut $walk $y]}
    }
    if {$how eq "isotropic"} {dict set walk iso $mat [expr {([dict exists $walk iso $mat] ? [dict get $walk iso $mat] : 0) + $d}]}
    dict set walk columns [lmap c [dict get $walk columns] {
        lassign $c l r stack
        set open [expr {![llength $spans]}]
        foreach span $spans {
            lassign $span a b
            if {$l >= $a && $r <= $b} {set open 1}
        }
        if {$open && [llength $stack] && [lindex $stack 0 0] eq $mat} {
            set left [expr {[lindex $stack 0 1] - $d}]
            set stack [expr {$left > $thinnest ? [lreplace $stack 0 0 [list $mat $left]] : [lrange $stack 1 end]}]
        }
        list $l $r $stack
    }]
}

proc flowWalkStrip {walk mat} {
    dict set walk columns [lmap c [dict get $walk columns] {
        lassign $c l r stack
        list $l $r [lmap f $stack {if {[lindex $f 0] eq $mat} continue; set f}]
    }]
}

# Whether the account holds mat (silicon always).
proc flowWalkHolds {walk mat} {
    if {$mat eq "silicon"} {return 1}
    set iso [expr {[dict exists $walk iso $mat] ? [dict get $walk iso $mat] : 0}]
    foreach c [dict get $walk columns] {
        lassign $c l r stack
        if {$r - $l > 2 * $iso && [lsearch -index 0 -exact $stack $mat] >= 0} {return 1}
    }
    return 0
}

# Steps drawn one after another from what the top of the structure holds.
# Etches and strips are drawn among the materials the structure holds at
# that point (flowWalkHolds): an etch of a material the structure lacks is
# refused, rightly, but no engineer asks for it.
proc flowFamily-walk {} {
    set width [flowWidth 0.5 1 1.5 2]
    set top [expr {rand() < 0.5 ? [flowLog 0.005 0.05] : 0}]
    flowInit $top oxide $width
    set walk [flowWalkInit $width $top]
    set mats [expr {$top > 0 ? {oxide silicon} : {silicon}}]
    set n [expr {4 + int(rand() * 5)}]
    set masks {}
    for {set i 0} {$i < $n} {incr i} {
        set k [flowPick deposit deposit etch etch mask implant anneal strip write]
        switch $k {
            deposit {
                set m [flowPick oxide nitride polysilicon]
                set d [flowLog 0.005 0.2]
                set before [llength [dict get $::flowGen steps]]
                flowDeposit $m $d
                # flowDeposit may lay another material where this one
                # would go on itself, or none.
                if {[llength [dict get $::flowGen steps]] > $before} {
                    set laid [dict get [lindex [dict get $::flowGen steps] end] mat]
                    set walk [flowWalkDeposit $walk $laid $d]
                    if {$laid ni $mats} {lappend mats $laid}
                }
            }
            mask {
                if {[flowExcludes masked-etch]} continue
                lassign [flowWindow $width] l r
                set negative [expr {rand() < 0.5}]
                set name [flowMask $l $r $negative]
                # The spans the mask leaves open.
                dict set open $name [expr {$negative ? [list [list $l $r]] : [list [list 0.0 $l] [list $r $width]]}]
                lappend masks $name
            }
            etch {
                set held [lmap m $mats {if {![flowWalkHolds $walk $m]} continue; set m}]
                set m [lindex $held [expr {int(rand() * [llength $held])}]]
                set how [flowPick isotropic anisotropic]
                set mask {}
                if {$how eq "anisotropic" && [llength $masks] && rand() < 0.7} {set mask [lindex $masks end]}
                set d [flowLog 0.005 0.2]
                flowEtch $m $d $how $mask
                set walk [flowWalkEtch $walk $m $d $how [expr {$mask eq "" ? {} : [dict get $open $mask]}]]
            }
            implant flowImplant
            anneal flowAnneal
            strip {
                set held [lmap m $mats {if {![flowWalkHolds $walk $m]} continue; set m}]
                set m [lindex $held end]
                if {$m ne "silicon"} {
                    flowStep strip "strip $m" mat $m
                    dict set ::flowGen under {oxide nitride polysilicon silicon}
                    set walk [flowWalkStrip $walk $m]
                }
            }
            write {
                flowStep write {struct outfile=flow.str}
                flowStep read {struct infile=flow.str}
            }
        }
    }
}

# Pad oxide and nitride, a window etched through both into the silicon,
# an oxidizing anneal, the nitride stripped and the pad over-etched by 1.0
# to 2.0 times its thickness.
proc flowFamily-padanneal {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.3]}]] anisotropic $w
    flowEtch oxide [flowR3 [expr {$pad * [flowPick 1 1.2 1.5]}]] anisotropic $w
    flowMaybe 0.7 {flowEtch silicon [flowLog 0.02 0.2] anisotropic $w}
    flowAnnealStripOverEtch $pad
}

# The end of a pad's flow under a nitride with a window: a dryO2 anneal,
# the nitride stripped, the pad (`pad` thick) etched over by 1-2 times
# its thickness, an implant and an anneal.
proc flowAnnealStripOverEtch {pad} {
    set t [flowLog 1 20]
    set temp [flowPick 950 1000 1050]
    flowStep anneal "diffuse time=$t temperature=$temp dryO2" ambient dryO2
    flowStep strip "strip nitride" mat nitride
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowEtch oxide [flowR3 [expr {$pad * [flowU 1 2]}]] isotropic
    flowImplant
    flowAnneal
}

# Pad oxide and nitride, a window through the nitride, the pad pulled back
# under the nitride by an isotropic etch, then the silicon etched through
# the window, a fill, its etch back and the nitride stripped.
proc flowFamily-pullback {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.2]}]] anisotropic $w
    flowEtch oxide [flowR3 [expr {$pad * [flowU 1 1.5]}]] isotropic
    flowEtch silicon [flowLog 0.02 0.3] anisotropic $w
    flowMaybe 0.5 {
        set fill [flowLog 0.05 0.2]
        flowDeposit oxide $fill
        flowEtch oxide [flowR3 [expr {$fill * [flowPick 0.5 1 1.1]}]] isotropic
    }
    flowStep strip "strip nitride" mat nitride
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowImplant
    flowAnneal
}

# A stack of three or four films (a thin oxide, poly, an oxide, and
# perhaps nitride over it); the top film etched through one mask, the film
# under it through a second mask 0-0.05 um off the first, and the poly
# through the second mask or without one, part of the way or through.
proc flowFamily-misalign {} {
    set width [flowWidth 1 1.5 2]
    flowInit 0 silicon $width
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.05 0.2]
    flowDeposit polysilicon $poly
    set films {}
    set hard [flowLog 0.01 0.05]
    flowDeposit oxide $hard
    lappend films oxide $hard
    flowMaybe 0.5 {
        set nit [flowLog 0.02 0.1]
        flowDeposit nitride $nit
        set films [linsert $films 0 nitride $nit]
    }
    set negative [expr {rand() < 0.5}]
    lassign [flowWindow $width] l r
    set off [flowR3 [expr {[flowPick -1 1] * [flowU 0 0.05]}]]
    set a [flowMask $l $r $negative]
    set b [flowMask [flowR3 [expr {$l + $off}]] [flowR3 [expr {$r + $off}]] $negative]
    lassign $films m1 t1 m2 t2
    flowEtch $m1 [flowR3 [expr {$t1 * [flowU 1 1.5]}]] anisotropic $a
    if {$m2 ne ""} {
        flowEtch $m2 [flowR3 [expr {$t2 * [flowU 1 1.5]}]] anisotropic $b
        flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 0.5 1 1.1]}]] anisotropic [flowPick $b {}]
    } else {
        flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 0.5 1 1.1]}]] anisotropic $b
    }
    flowImplant
    flowAnneal
}

# Silicon with a step 0.02-0.1 um high across the width, a gate oxide and
# a poly gate etched through a mask that crosses the step, a spacer layer
# etched back without a mask.
proc flowFamily-stepgate {} {
    set width [flowStepInit]
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.05 0.2]
    flowDeposit polysilicon $poly
    set at [dict get $::flowGen stepAt]
    set gl [flowR3 [flowU 0.1 [expr {0.4 * $width}]]]
    set left [flowR3 [expr {$at - $gl * [flowU 0.2 0.8]}]]
    set g [flowMask $left [flowR3 [expr {$left + $gl}]] 0]
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 1 1.1 1.3]}]] anisotropic $g
    set sp [flowLog 0.01 [expr {min(0.1, $poly / 2)}]]
    set spm [flowPick nitride oxide]
    flowDeposit $spm $sp
    flowEtch $spm [flowR3 [expr {$sp * [flowPick 1 1.1 1.2 1.5]}]] anisotropic
    flowImplant
    flowAnneal
}

# The first grid lines and regions of silicon with a step 0.02-0.1 um
# high across the width, its upper side on the left: the init step. The
# width is its result, the step's place ::flowGen's stepAt.
proc flowStepInit {} {
    set width [flowWidth 1 1.5 2]
    set h [flowLog 0.02 0.1]
    set at [flowR3 [flowU [expr {0.4 * $width}] [expr {0.6 * $width}]]]
    if {[flowExcludes fine]} {
        set sx [flowPick 0.01 0.02]
        set sy [flowPick 0.02 0.05]
        set depth 0.5
    } else {
        set sx [flowPick 0.005 0.01 0.02]
        set sy [flowPick 0.02 0.05]
        set depth 1
    }
    set sx [expr {min($sx, $h / 2)}]
    dict set ::flowGen width $width
    set lines [list "line x loc=0 tag=t spacing=$sx" "line x loc=$h tag=f spacing=$sx" \
        "line x loc=$depth tag=b spacing=0.1" "line y loc=0 tag=l spacing=$sy" \
        "line y loc=$at tag=ms spacing=[expr {min($sy, 0.01)}]" "line y loc=$width tag=r spacing=$sy" \
        "region silicon xlo=t xhi=b ylo=l yhi=ms" "region silicon xlo=f xhi=b ylo=ms yhi=r" \
        "region gas xlo=t xhi=f ylo=ms yhi=r" init]
    flowStep init [join $lines "; "] width $width top 0 topmat silicon flat 0
    dict set ::flowGen under silicon
    dict set ::flowGen stepAt $at
    return $width
}

# A mask of two or three windows side by side over a structure `width`
# wide: the windows and the gaps between them share 70-100 % of the middle
# 60 % of the width, the windows 40-60 % of that.
proc flowSideBySideWindows {width} {
    set n [flowPick 2 3]
    set span [expr {0.6 * $width * [flowU 0.7 1]}]
    set share [flowU 0.4 0.6]
    set w [expr {$span * $share / $n}]
    set gap [expr {$span * (1 - $share) / ($n - 1)}]
    set at [expr {0.2 * $width + (0.6 * $width - $span) * rand()}]
    set spans {}
    for {set k 0} {$k < $n} {incr k} {
        set l [flowR3 [expr {$at + $k * ($w + $gap)}]]
        lappend spans [list $l [flowR3 [expr {$l + $w}]]]
    }
    flowMaskWindows $spans
}

# Pad oxide and nitride, two or three windows side by side through one
# mask, trenches etched through them, a liner, a fill and its etch back.
proc flowFamily-trenches {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    set m [flowSideBySideWindows $width]
    flowTrenchAndFill $nit $pad $m
}

# A gate oxide and a poly gate, an implant, a spacer 0.02-0.1 um thick
# deposited and etched back by 1.0-1.5 times its thickness.
proc flowFamily-spacer {} {
    set width [flowWidth 1 1.5 2]
    flowInit 0 silicon $width
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.08 0.2]
    flowDeposit polysilicon $poly
    set gl [flowR3 [flowU 0.1 [expr {0.5 * $width}]]]
    set left [flowR3 [expr {($width - $gl) / 2}]]
    set g [flowMask $left [flowR3 [expr {$left + $gl}]] 0]
    flowEtch polysilicon $poly anisotropic $g
    flowMaybe 0.7 flowImplant
    set sp [flowLog 0.02 0.1]
    set spm [flowPick nitride oxide]
    flowDeposit $spm $sp
    flowEtch $spm [flowR3 [expr {$sp * [flowU 1 1.5]}]] anisotropic
    flowImplant
    flowAnneal
}

# A gate with one or two nitride spacers, the source/drain implant and an
# inert anneal, a thick oxide (0.2-0.4 um), contact windows etched
# straight down through it (one on the flat, one on the oxide's slope
# beside the gate, or both), aluminium deposited over them and patterned
# through a mask 0.03-0.08 um wider than each window on either side. The
# gate lies left of the middle; the slope contact right of it, the flat
# one further right, where the oxide and the metal over it lie flat but
# for the hole. The flat contact's figures: its window clears the oxide
# in its columns, the metal fills its hole as a film of even thickness
# (flowConformalArea), and the metal under its mask is kept.
proc flowFamily-aftergate {} {
    set gox [flowLog 0.005 0.02]
    set poly [flowLog 0.1 0.2]
    set gl [flowR3 [flowU 0.1 0.3]]
    set spacers [list [flowLog 0.01 0.05]]
    flowMaybe 0.5 {lappend spacers [flowLog 0.02 0.06]}
    set ox [flowR3 [flowU 0.2 0.4]]
    set al [flowR3 [flowU 0.15 0.4]]
    set where [flowPick flat slope both]
    set sp [tcl::mathop::+ {*}$spacers]
    set gleft [flowR3 [expr {$ox + $sp + [flowU 0.1 0.2]}]]
    set gright [flowR3 [expr {$gleft + $gl}]]
    # Where the oxide's side beside the gate meets the flat.
    set wall [expr {$gright + $sp + $ox}]
    set right $wall
    set windows {}
    set metal {}
    if {$where in {slope both}} {
        set l [flowR3 [expr {$gright + ($wall - $gright) * [flowU 0.3 0.8]}]]
        set r [flowR3 [expr {$l + [flowU 0.1 0.2]}]]
        set m [flowU 0.03 0.08]
        lappend windows [list $l $r]
        lappend metal [list [flowR3 [expr {$l - $m}]] [flowR3 [expr {$r + $m}]]]
        set right [expr {$r + $m}]
    }
    set flat {}
    if {$where in {flat both}} {
        set m [flowU 0.03 0.08]
        set l [flowR3 [expr {max($right + 0.1, $wall + $al + 0.05) + $m}]]
        set r [flowR3 [expr {$l + [flowU 0.1 0.25]}]]
        lappend windows [list $l $r]
        set flat [list [flowR3 [expr {$l - $m}]] [flowR3 [expr {$r + $m}]]]
        lappend metal $flat
        set right [expr {$r + $m}]
    }
    set width [flowR3 [expr {$right + [flowU 0.1 0.2]}]]
    flowInit 0 silicon $width
    flowDeposit oxide $gox
    flowDeposit polysilicon $poly
    set g [flowMask $gleft $gright 0]
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 1 1.1]}]] anisotropic $g
    flowMaybe 0.5 flowImplant
    foreach s $spacers {
        flowDeposit nitride $s
        flowEtch nitride [flowR3 [expr {$s * [flowU 1.1 1.5]}]] anisotropic
    }
    flowImplant
    flowStep anneal "diffuse time=[flowPick 0.5 1 2] temperature=[flowPick 900 950 1000]" ambient {}
    # The thick oxide goes on the gate oxide as it is drawn: the figures
    # below hold its thickness.
    flowStep deposit "deposit oxide rate=$ox time=1 [flowSpacing]" mat oxide d $ox
    set depth [expr {$ox + $gox}]
    set c [flowMaskWindows $windows]
    set strips {}
    if {$flat ne ""} {
        lassign [lindex $windows end] l r
        # The window's columns lose their oxide, to a level-set spacing at
        # each wall.
        lappend strips [list oxide $l $r [expr {-($r - $l) * $depth}] [expr {2 * $depth}]]
    }
    flowEtch oxide [flowR3 [expr {$depth * [flowU 1.05 1.3]}]] anisotropic $c strips $strips
    set strips {}
    if {$flat ne ""} {
        lassign $flat ml mr
        lassign [lindex $windows end] l r
        set profile [list [list -Inf $l 0.0] [list $l $r [expr {-$depth}]] [list $r Inf 0.0]]
        lappend strips [list aluminum $ml $mr [flowConformalArea $profile $al $ml $mr] [expr {4 * $al}]]
    }
    flowStep deposit "deposit aluminum rate=$al time=1 [flowSpacing]" mat aluminum d $al strips $strips
    set pm [flowMaskWindows $metal 0]
    set strips {}
    if {$flat ne ""} {
        lassign $flat ml mr
        # Under its mask the metal stays, to a level-set spacing at each
        # of the mask's edges.
        lappend strips [list aluminum $ml $mr 0.0 [expr {2 * $al}]]
    }
    flowEtch aluminum [flowR3 [expr {$al * [flowU 1.05 1.3]}]] anisotropic $pm strips $strips
}

# The area a film `a` thick laid evenly (every point within `a` of the
# solid) over a solid whose top is `profile`, a list of {left right
# height} (heights upward) covering the columns `left`-`right` and `a`
# on either side, between those columns: the integral over y of the
# film's top, the highest of each segment's height raised by the arc of
# radius `a` about its nearest point, less the solid's top. By the
# midpoint rule on 1000 columns between each two of the segments' ends
# and the points `a` beyond them, where the top jumps; to about 1e-5.
proc flowConformalArea {profile a left right} {
    set cuts [list $left $right]
    foreach seg $profile {
        lassign $seg l r
        foreach y [list $l $r [expr {$l - $a}] [expr {$r + $a}]] {
            if {$y > $left && $y < $right} {lappend cuts $y}
        }
    }
    set cuts [lsort -real -unique $cuts]
    set sum 0.0
    foreach lo [lrange $cuts 0 end-1] hi [lrange $cuts 1 end] {
        set n 1000
        set dy [expr {($hi - $lo) / double($n)}]
        for {set i 0} {$i < $n} {incr i} {
            set y [expr {$lo + ($i + 0.5) * $dy}]
            set top -Inf
            set base {}
            foreach seg $profile {
                lassign $seg l r h
                if {$y >= $l && $y < $r} {set base $h}
                set off [expr {$y < $l ? $l - $y : ($y > $r ? $y - $r : 0.0)}]
                if {$off <= $a} {set top [expr {max($top, $h + sqrt($a * $a - $off * $off))}]}
            }
            set sum [expr {$sum + ($top - $base) * $dy}]
        }
    }
    return $sum
}

# Pad oxide, a poly buffer and nitride, a window through the nitride (and
# at times the poly), an oxidizing anneal, the nitride stripped and the
# poly etched away isotropically or stripped.
proc flowFamily-polylocos {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set buf [flowLog 0.02 0.08]
    set nit [flowLog 0.05 0.15]
    flowInit $pad oxide $width
    flowDeposit polysilicon $buf
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.2]}]] anisotropic $w
    flowMaybe 0.3 {flowEtch polysilicon [flowR3 [expr {$buf * [flowPick 1 1.1]}]] anisotropic $w}
    set t [flowLog 2 30]
    set temp [flowPick 950 1000 1050]
    flowStep anneal "diffuse time=$t temperature=$temp dryO2" ambient dryO2
    flowStep strip "strip nitride" mat nitride
    if {rand() < 0.5} {
        flowStep strip "strip polysilicon" mat polysilicon
    } else {
        flowEtch polysilicon [flowR3 [expr {$buf * [flowU 1 1.5]}]] isotropic
    }
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowImplant
    flowAnneal
}

# A gate oxide and a poly gate etched through a mask, the poly re-oxidised
# in dry oxygen, an implant, a nitride or oxide spacer deposited and
# etched back, the source/drain implant and anneal.
proc flowFamily-reoxgate {} {
    set width [flowWidth 1 1.5 2]
    flowInit 0 silicon $width
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.08 0.2]
    flowDeposit polysilicon $poly
    set gl [flowR3 [flowU 0.1 [expr {0.5 * $width}]]]
    set left [flowR3 [expr {($width - $gl) / 2}]]
    set g [flowMask $left [flowR3 [expr {$left + $gl}]] 0]
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 1 1.1]}]] anisotropic $g
    flowStep anneal "diffuse time=[flowLog 1 10] temperature=[flowPick 900 950 1000] dryO2" ambient dryO2
    flowMaybe 0.5 flowImplant
    set sp [flowLog 0.02 0.1]
    set spm [flowPick nitride oxide]
    flowDeposit $spm $sp
    flowEtch $spm [flowR3 [expr {$sp * [flowU 1 1.5]}]] anisotropic
    flowImplant
    flowAnneal
}

# Pad oxide and nitride, a window through the nitride, the pad pulled back
# under it by an isotropic etch, an oxidizing anneal, the nitride
# stripped and the pad over-etched by 1.0 to 2.0 times its thickness.
proc flowFamily-pullanneal {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    lassign [flowWindow $width] l r
    set w [flowMask $l $r 1]
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.2]}]] anisotropic $w
    flowEtch oxide [flowR3 [expr {$pad * [flowU 1 1.5]}]] isotropic
    flowAnnealStripOverEtch $pad
}

# The misaligned stack: a thin oxide, poly, an oxide and perhaps nitride
# over it; the top film etched straight down through one mask, the oxide
# under the nitride by an isotropic machine through a second mask 0-0.05
# um off the first (the oxide alone, when there is no nitride, through the
# first), then the poly straight down through the second mask or without
# one.
proc flowFamily-wetmisalign {} {
    set width [flowWidth 1 1.5 2]
    flowInit 0 silicon $width
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.05 0.2]
    flowDeposit polysilicon $poly
    set hard [flowLog 0.01 0.05]
    flowDeposit oxide $hard
    set nit 0
    flowMaybe 0.5 {
        set nit [flowLog 0.02 0.1]
        flowDeposit nitride $nit
    }
    set negative [expr {rand() < 0.5}]
    lassign [flowWindow $width] l r
    set off [flowR3 [expr {[flowPick -1 1] * [flowU 0 0.05]}]]
    set a [flowMask $l $r $negative]
    set b [flowMask [flowR3 [expr {$l + $off}]] [flowR3 [expr {$r + $off}]] $negative]
    set wet $a
    if {$nit > 0} {
        flowEtch nitride [flowR3 [expr {$nit * [flowU 1 1.5]}]] anisotropic $a
        set wet $b
    }
    dict incr ::flowGen n
    set k k[dict get $::flowGen seed]_[dict get $::flowGen n]
    set d [flowR3 [expr {$hard * [flowU 1 1.5]}]]
    flowStep machine "machine name=$k isotropic oxide rate=$d"
    flowStep etch "etch oxide machine_name=$k time=1 mask=$wet [flowSpacing]" mat oxide d $d how isotropic mask $wet machine 1
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 0.5 1 1.1]}]] anisotropic [flowPick $b {}]
    flowImplant
    flowAnneal
}

# Pad oxide and nitride, two or three windows side by side through one
# mask, the pad pulled back under the nitride by an isotropic etch, the
# trenches etched through the windows, a liner, a fill, its etch back and
# the nitride stripped.
proc flowFamily-trenchpull {} {
    set width [flowWidth 1 1.5 2]
    set pad [flowLog 0.005 0.03]
    set nit [flowLog 0.02 0.15]
    flowInit $pad oxide $width
    flowDeposit nitride $nit
    set m [flowSideBySideWindows $width]
    flowEtch nitride [flowR3 [expr {$nit * [flowPick 1 1.1 1.2]}]] anisotropic $m
    flowEtch oxide [flowR3 [expr {$pad * [flowU 1 1.5]}]] isotropic
    flowEtch silicon [flowLog 0.05 0.3] anisotropic $m
    flowMaybe 0.5 {flowDeposit oxide [flowLog 0.005 0.02]}
    set fill [flowLog 0.05 0.2]
    flowDeposit oxide $fill
    flowEtch oxide [flowR3 [expr {$fill * [flowPick 0.5 1 1.1]}]] isotropic
    flowStep strip "strip nitride" mat nitride
    dict set ::flowGen under {oxide nitride polysilicon silicon}
    flowImplant
    flowAnneal
}

# Silicon with a step across the width, a gate oxide and a poly gate over
# the step, an oxide liner and a nitride spacer etched back without a
# mask, at times the liner etched off the flat after it.
proc flowFamily-stepspacers {} {
    set width [flowStepInit]
    flowDeposit oxide [flowLog 0.005 0.02]
    set poly [flowLog 0.08 0.2]
    flowDeposit polysilicon $poly
    set at [dict get $::flowGen stepAt]
    set gl [flowR3 [flowU 0.1 [expr {0.4 * $width}]]]
    set left [flowR3 [expr {$at - $gl * [flowU 0.2 0.8]}]]
    set g [flowMask $left [flowR3 [expr {$left + $gl}]] 0]
    flowEtch polysilicon [flowR3 [expr {$poly * [flowPick 1 1.1 1.3]}]] anisotropic $g
    flowMaybe 0.5 flowImplant
    set liner [flowLog 0.005 0.02]
    flowDeposit oxide $liner
    set sp [flowLog 0.02 0.1]
    flowDeposit nitride $sp
    flowEtch nitride [flowR3 [expr {$sp * [flowU 1 1.5]}]] anisotropic
    flowMaybe 0.5 {flowEtch oxide [flowR3 [expr {$liner * [flowU 1 1.5]}]] anisotropic}
    flowImplant
    flowAnneal
}

# The flow's text: a script that tervan runs as a file.
proc flowScript {flow} {
    set text "# flow seed [dict get $flow seed] ([dict get $flow family], [dict get $flow road])\nProcessPackage\n"
    foreach s [dict get $flow steps] {append text [dict get $s cmd] \n}
    return $text
}

# --- Reading the structure file -----------------------------------------

# The structure file's contents: a dict with pts (x y in um per point), xs
# and ys (the same coordinates as two flat lists), fields (the node fields'
# names), blocks (one per region mesh: a dict of mat, nodes {point values}
# and faces {point ...}).
proc flowParse {path} {
    set fh [open $path]
    set text [read $fh]
    close $fh
    flowParseText $text
}

# The same from the file's text, as the structure writer lays it out: a
# record's key starts its line. The records of one kind are picked out of
# the lines by lsearch, so that the many records no check reads (the
# edges) are never taken apart.
proc flowParseText {text} {
    set lines [split $text \n]
    set pts {}
    set xs {}
    set ys {}
    foreach {- x y -} [join [lsearch -all -inline -glob $lines {c *}] " "] {
        set x [expr {$x * 1e4}]
        set y [expr {$y * 1e4}]
        lappend pts [list $x $y]
        lappend xs $x
        lappend ys $y
    }
    set fields {}
    foreach l [lsearch -all -inline -regexp $lines {^s( |$)}] {set fields [lrange $l 1 end]}
    set faceFields {}
    foreach l [lsearch -all -inline -regexp $lines {^sf( |$)}] {set faceFields [lrange $l 1 end]}
    # A region block runs from its "r" record to the next "r", "i" or "B".
    set marks [lsearch -all -regexp $lines {^[riB]( |$)}]
    lappend marks [llength $lines]
    set blocks {}
    foreach at [lrange $marks 0 end-1] end [lrange $marks 1 end] {
        set l [lindex $lines $at]
        if {[string index $l 0] ne "r"} continue
        set block [lrange $lines [expr {$at + 1}] [expr {$end - 1}]]
        set nodes [lmap n [lsearch -all -inline -glob $block {n *}] {string range $n 2 end}]
        set faces [lsearch -all -inline -glob $block {f[0-9]*}]
        if {[llength $faceFields]} {
            set faces [lmap f $faces {lrange $f 1 [string range [lindex $f 0] 1 end]}]
        } else {
            # Without face fields a face's record is its key and its corners.
            set faces [lmap f $faces {string range $f [string first " " $f]+1 end}]
        }
        lappend blocks [dict create mat [expr {[llength $l] > 2 ? [lindex $l 2] : "Gas"}] nodes $nodes faces $faces]
    }
    dict create pts $pts xs $xs ys $ys fields $fields blocks $blocks
}

# The coordinates of the points as two flat lists {xs ys}, from a parsed
# file or from its list of points.
proc flowCoords {parsed} {
    if {[dict exists $parsed xs]} {return [list [dict get $parsed xs] [dict get $parsed ys]]}
    set xs {}
    set ys {}
    foreach p [dict get $parsed pts] {
        lassign $p x y
        lappend xs $x
        lappend ys $y
    }
    list $xs $ys
}

# Per block, the signed area of each of its faces (as flowFaceArea gives
# it); taken from the parsed file when it holds them (faceAreas).
proc flowFaceAreas {parsed} {
    if {[dict exists $parsed faceAreas]} {return [dict get $parsed faceAreas]}
    lassign [flowCoords $parsed] xs ys
    set pts [dict get $parsed pts]
    set out {}
    foreach b [dict get $parsed blocks] {
        set as {}
        foreach f [dict get $b faces] {
            if {[llength $f] == 3} {
                # flowFaceArea's sum in its order, so that the figures agree
                # to the last bit.
                lassign $f i j k
                set x1 [lindex $xs $i]
                set y1 [lindex $ys $i]
                set x2 [lindex $xs $j]
                set y2 [lindex $ys $j]
                set x3 [lindex $xs $k]
                set y3 [lindex $ys $k]
                lappend as [expr {($x1 * $y2 - $x2 * $y1 + $x2 * $y3 - $x3 * $y2 + $x3 * $y1 - $x1 * $y3) / 2.0}]
            } else {
                lappend as [flowFaceArea $pts $f]
            }
        }
        lappend out $as
    }
    return $out
}

# Per material: its area in um^2.
proc flowAreas {parsed} {
    set out {}
    foreach b [dict get $parsed blocks] as [flowFaceAreas $parsed] {
        set a 0.0
        foreach v $as {set a [expr {$a + abs($v)}]}
        if {![dict exists $out [dict get $b mat]]} {dict set out [dict get $b mat] 0.0}
        dict set out [dict get $b mat] [expr {[dict get $out [dict get $b mat]] + $a}]
    }
    return $out
}

proc flowFaceArea {pts corners} {
    set a 0.0
    set k [llength $corners]
    for {set i 0} {$i < $k} {incr i} {
        lassign [lindex $pts [lindex $corners $i]] x1 y1
        lassign [lindex $pts [lindex $corners [expr {($i + 1) % $k}]]] x2 y2
        set a [expr {$a + $x1 * $y2 - $x2 * $y1}]
    }
    expr {$a / 2}
}

# The meshes' conformity, from the parsed file; a list of faults (empty
# when they conform). `box` is {xmax ymin ymax}: the bottom and sides the
# structure was built with. Returns also, through `outlineVar`, the
# outline's length above the bottom (the exposed surface and the sides).
proc flowConformity {parsed box {topVar {}}} {
    set pts [dict get $parsed pts]
    lassign [flowCoords $parsed] xs ys
    set np [llength $pts]
    set bad {}
    # Points at the same place. Two sorts by value (by x, then stably by
    # y) put equal places side by side; only when there are some are the
    # points walked again as the text they print as, which is what tells
    # two points apart.
    set order [lsort -real -indices $xs]
    set byY [lmap i $order {lindex $ys $i}]
    set px {}
    set py {}
    foreach j [lsort -real -indices $byY] {
        set i [lindex $order $j]
        set x [lindex $xs $i]
        set y [lindex $ys $i]
        if {$x == $px && $y == $py} {
            set seen {}
            foreach p $pts {
                if {[dict exists $seen $p]} {
                    lappend bad "two points at $p"
                    if {[llength $bad] > 5} {return $bad}
                }
                dict set seen $p 1
            }
            break
        }
        set px $x
        set py $y
    }
    # Every side of every face: `edges` numbers its two points whichever
    # way round, `heads` holds the point it starts from, both in the order
    # of the faces.
    set edges {}
    set heads {}
    set total 0.0
    set sign 0
    foreach b [dict get $parsed blocks] as [flowFaceAreas $parsed] {
        set mat [dict get $b mat]
        foreach f [dict get $b faces] a $as {
            # Each face's corners turn one way; which way the file lists them
            # is the writer's choice, but it is the same for all.
            set s [expr {$a > 0 ? 1 : -1}]
            if {$sign == 0} {set sign $s}
            if {abs($a) <= 1e-14 || $s != $sign} {
                lappend bad "$mat face [lmap c $f {lindex $pts $c}] area $a"
                if {[llength $bad] > 5} {return $bad}
            }
            set total [expr {$total + abs($a)}]
            if {[llength $f] == 3 && $s == $sign} {
                lassign $f i j k
                if {$i != $j && $j != $k && $k != $i} {
                    lappend edges [expr {$i < $j ? $i * $np + $j : $j * $np + $i}] \
                        [expr {$j < $k ? $j * $np + $k : $k * $np + $j}] [expr {$k < $i ? $k * $np + $i : $i * $np + $k}]
                    lappend heads $i $j $k
                    continue
                }
            }
            set ring [lrange $f 1 end]
            lappend ring [lindex $f 0]
            foreach p $f q $ring {
                if {$p == $q} {
                    lappend bad "$mat face with a zero-length side at [lindex $pts $p]"
                    continue
                }
                if {$s != $sign} {lassign [list $q $p] p q}
                lappend edges [expr {$p < $q ? $p * $np + $q : $q * $np + $p}]
                lappend heads $p
            }
        }
    }
    # The uses of each edge, side by side after a stable sort: an edge
    # inside is used twice, once each way; an edge used once is on the
    # outline, from its start to its end. What an edge tells is taken in
    # the order of its first use.
    set told {}
    set key -1
    foreach u [lsort -integer -indices $edges] {
        set k [lindex $edges $u]
        if {$k != $key} {
            if {$key >= 0 && ($n != 2 || $twin)} {lappend told $first [list $n $head $key]}
            set key $k
            set first $u
            set n 1
            set head [lindex $heads $u]
            set twin 0
            continue
        }
        # A second use that runs the same way as the first.
        if {$n == 1 && [lindex $heads $u] == $head} {set twin 1}
        incr n
    }
    if {$key >= 0 && ($n != 2 || $twin)} {lappend told $first [list $n $head $key]}
    set next {}
    foreach {u what} [lsort -integer -stride 2 -index 0 $told] {
        lassign $what n p key
        set lo [expr {$key / $np}]
        set hi [expr {$key % $np}]
        set ends [list [lindex $pts $lo] [lindex $pts $hi]]
        if {$n == 2} {
            lappend bad "two faces on one side of the edge $ends"
        } elseif {$n == 1} {
            if {[dict exists $next $p]} {
                lappend bad "the outline passes twice through [lindex $pts $p]"
            }
            dict set next $p [expr {$p == $lo ? $hi : $lo}]
        } else {
            lappend bad "$n faces share the edge $ends"
        }
        if {[llength $bad] > 5} {return $bad}
    }
    set loops 0
    set left $next
    set outlineArea 0.0
    set top 0.0
    lassign $box xmax ymin ymax
    set tol 1e-9
    while {[dict size $left]} {
        incr loops
        set start [lindex [dict keys $left] 0]
        set p $start
        while {[dict exists $left $p]} {
            set q [dict get $left $p]
            dict unset left $p
            set x1 [lindex $xs $p]
            set y1 [lindex $ys $p]
            set x2 [lindex $xs $q]
            set y2 [lindex $ys $q]
            set outlineArea [expr {$outlineArea + $x1 * $y2 - $x2 * $y1}]
            if {!(abs($x1 - $xmax) < $tol && abs($x2 - $xmax) < $tol)} {
                set top [expr {$top + hypot($x2 - $x1, $y2 - $y1)}]
            }
            set p $q
        }
        if {$p != $start} {lappend bad "the outline is not closed at [lindex $pts $p]"}
    }
    if {$loops != 1} {lappend bad "the regions' union has $loops outlines"}
    set outlineArea [expr {abs($outlineArea) / 2}]
    if {abs($outlineArea - $total) > 1e-9 * max(1.0, $total)} {
        lappend bad "faces cover $total um2, their outline $outlineArea um2"
    }
    # The sides and the bottom lie whole on the outline: from each bottom
    # corner up to the side's top point, and across the bottom.
    set corners {}
    foreach b [dict get $parsed blocks] {lappend corners {*}[dict get $b faces]}
    set used [llength [lsort -unique [concat {*}$corners]]]
    if {$used != $np} {lappend bad "[expr {$np - $used}] points on no face"}
    set along {0.0 0.0 0.0}
    dict for {p q} $next {
        set x1 [lindex $xs $p]
        set y1 [lindex $ys $p]
        set x2 [lindex $xs $q]
        set y2 [lindex $ys $q]
        foreach k {0 1} y [list $ymin $ymax] {
            if {abs($y1 - $y) < $tol && abs($y2 - $y) < $tol} {lset along $k [expr {[lindex $along $k] + abs($x2 - $x1)}]}
        }
        if {abs($x1 - $xmax) < $tol && abs($x2 - $xmax) < $tol} {lset along 2 [expr {[lindex $along 2] + abs($y2 - $y1)}]}
    }
    set top0 Inf
    set top1 Inf
    foreach x $xs y $ys {
        if {abs($y - $ymin) < $tol && $x < $top0} {set top0 $x}
        if {abs($y - $ymax) < $tol && $x < $top1} {set top1 $x}
    }
    set sideTop [list $top0 $top1]
    foreach k {0 1} name {left right} {
        set want [expr {$xmax - [lindex $sideTop $k]}]
        if {abs([lindex $along $k] - $want) > $tol} {lappend bad "the outline takes [lindex $along $k] um of the $name side, not $want"}
    }
    if {abs([lindex $along 2] - ($ymax - $ymin)) > $tol} {lappend bad "the outline takes [lindex $along 2] um of the bottom"}
    if {abs([tcl::mathfunc::max {*}$xs] - $xmax) > $tol || abs([tcl::mathfunc::min {*}$ys] - $ymin) > $tol
        || abs([tcl::mathfunc::max {*}$ys] - $ymax) > $tol} {
        lappend bad "the structure spans x to [tcl::mathfunc::max {*}$xs], y [tcl::mathfunc::min {*}$ys] to\
            [tcl::mathfunc::max {*}$ys], not the box $box"
    }
    if {$topVar ne ""} {upvar 1 $topVar t; set t $top}
    return $bad
}

# Per point: the values of each field at its nodes, {point {values ...}}.
proc flowNodeValues {parsed} {
    set out {}
    foreach b [dict get $parsed blocks] {
        foreach n [dict get $b nodes] {dict lappend out [lindex $n 0] [lrange $n 1 end]}
    }
    return $out
}

# --- Running and checking -----------------------------------------------

# Where two structure files differ: "" when they are the same. The node
# values of the interface meshes ("i" blocks), which reading builds again
# from the regions, are compared unless "interface-values" is excluded.
proc flowTextDiff {a b} {
    if {$a eq $b} {return ""}
    set la [split $a \n]
    set lb [split $b \n]
    set block ""
    foreach x $la y $lb {
        if {[string match {i *} $x]} {set block $x}
        if {$x ne $y} {
            if {[string match {i *} $block] && [flowExcludes interface-values]
                && [lrange $x 0 1] eq [lrange $y 0 1] && [string match {n *} $x]} continue
            return "[expr {$block eq {} ? {} : "in block '$block', "}]'$x' against '$y'"
        }
    }
    return ""
}

proc flowInternalText {msg} {
    foreach t $::flowInternal {
        if {[string first [string tolower $t] [string tolower $msg]] >= 0} {return 1}
    }
    return 0
}

# A message's class: the text with its numbers and names of files taken
# out, cut to 70 characters.
proc flowMessageClass {msg} {
    set m [lindex [split [string trim $msg] \n] 0]
    regsub -all {/[^ ]*} $m {PATH} m
    regsub -all {[-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?} $m {#} m
    string range $m 0 69
}

# The doses of the species in each material: a dict species -> material
# -> integral (cm-1), to about 1e-11 of it where `integrate` prints six
# digits: the first figure, and the integral of the remainder, the species
# less the constant that spreads that figure over the material's area.
proc flowDoses {parsed} {
    set out {}
    set areas [flowAreas $parsed]
    set mats [lsort -unique [lmap b [dict get $parsed blocks] {dict get $b mat}]]
    foreach s {Boron Phosphorus Arsenic} {
        if {$s ni [dict get $parsed fields]} continue
        foreach m $mats {
            if {$m eq "Gas"} continue
            sel z=$s*Material($m)
            set first [integrate]
            set area [expr {[dict get $areas $m] * 1e-8}]
            if {$first != 0 && $area > 0} {
                sel z=($s-[expr {$first / $area}])*Material($m)
                set first [expr {$first + [integrate]}]
            }
            dict set out $s $m $first
        }
    }
    return $out
}

proc flowWrite {path} {
    struct outfile=$path
    set fh [open $path]
    set t [read $fh]
    close $fh
    return $t
}

# The state after a step: md5, the parsed file and its text, areas, doses.
# The text is parsed once, and its faces' areas are worked out once for the
# areas and the conformity check.
proc flowState {path} {
    set text [flowWrite $path]
    set parsed [flowParseText $text]
    dict set parsed faceAreas [flowFaceAreas $parsed]
    dict create md5 [fs md5] text $text parsed $parsed areas [flowAreas $parsed] doses [flowDoses $parsed]
}

# Reads the file into a structure of its own: its md5 and what it writes.
proc flowReadBack {path} {
    set here [fs current]
    fs add name=flowrt
    try {
        struct infile=$path
        set md5 [fs md5]
        set text [flowWrite $path.rt]
    } finally {
        fs select name=$here
        fs delete name=flowrt
        file delete $path.rt
    }
    list $md5 $text
}

proc flowDose {doses s m} {
    if {[dict exists $doses $s $m]} {return [dict get $doses $s $m]}
    return 0.0
}

proc flowSpeciesTotal {doses s} {
    set t 0.0
    if {[dict exists $doses $s]} {
        foreach {m v} [dict get $doses $s] {set t [expr {$t + $v}]}
    }
    return $t
}

# Runs the flow; a dict: seed, status (ok or broken), step (the index of
# the step that broke), kind, message, class, refused (the steps refused
# with the structure kept), steps; and, when FLOW_HASH is set in the
# environment, files: the md5 of the structure file written after each
# step that answered 0, {step md5} each, so that two builds' runs of the
# same seeds can be compared file by file. FLOW_HASH=only runs the steps
# and writes and hashes the files without the checks (flowRunHashed).
set ::flowHashFiles [expr {[info exists ::env(FLOW_HASH)] ? $::env(FLOW_HASH) : ""}]
if {$::flowHashFiles eq "0"} {set ::flowHashFiles ""}
proc flowRun {flow {dir .}} {
    if {$::flowHashFiles eq "only"} {return [flowRunHashed $flow $dir]}
    set seed [dict get $flow seed]
    set path [file join $dir flow-[pid].state.str]
    set result [dict create seed $seed status ok step {} kind {} message {} class {} refused {} \
                    steps [llength [dict get $flow steps]] family [dict get $flow family] road [dict get $flow road]]
    set ::flowMasks {}
    set ::flowMaskWalls {}
    # The column figures hold while every step before has run.
    set ::flowStripsHeld 1
    set fsName flow[incr ::flowCount]
    set old [fs current]
    fs add name=$fsName
    if {$old ne ""} {fs delete name=$old}
    set width [dict get $flow width]
    set state {}
    set written {}
    # The hand model: per column (out, and in for each mask's window) the
    # layers from the top, {material thickness}, while the structure is
    # such that a figure can be worked out by hand.
    set model {}
    set i -1
    set saveDir [pwd]
    cd $dir
    try {
        foreach step [dict get $flow steps] {
            incr i
            set kind [dict get $step kind]
            if {[info exists ::flowProgress]} {
                puts $::flowProgress [list step $i $kind]
                flush $::flowProgress
            }
            # Taken just before the step: the checks of the step before
            # evaluate `sel` expressions, which add the fields a species'
            # expression keeps beside it (BoronOld, Weight).
            set before [expr {$state eq "" ? "" : [fs md5]}]
            set code [catch {uplevel #0 [dict get $step cmd]} msg]
            if {$kind in {pdb mask machine}} {
                if {$code} {return [flowBroken $result $i $kind "refused: $msg"]}
                if {$kind eq "mask"} {
                    dict set ::flowMasks [dict get $step name] [dict get $step open]
                    if {[dict exists $step walls]} {dict set ::flowMaskWalls [dict get $step name] [dict get $step walls]}
                }
                continue
            }
            if {$code} {
                if {$state eq ""} {return [flowBroken $result $i $kind "init refused: $msg"]}
                if {[catch {fs md5} now]} {return [flowBroken $result $i $kind "after: $msg; fs md5: $now"]}
                if {$now ne $before} {return [flowBroken $result $i $kind "changed the structure and answered: $msg"]}
                if {[flowInternalText $msg]} {return [flowBroken $result $i $kind "internal text: $msg"]}
                dict lappend result refused [list $i $kind [flowMessageClass $msg] $msg]
                set ::flowStripsHeld 0
                # A refused read leaves the structure that was written.
                continue
            }
            if {[catch {flowState $path} next]} {
                return [flowBroken $result $i $kind "the structure after the step: $next"]
            }
            if {$::flowHashFiles ne ""} {
                dict lappend result files [list $i [lindex [exec md5sum $path] 0]]
            }
            if {$kind eq "init"} {
                set pts [dict get $next parsed pts]
                set box [list [tcl::mathfunc::max {*}[lmap p $pts {lindex $p 0}]] 0.0 $width]
                set boxArea [expr {[lindex $box 0] * $width}]
                # A structure that is not a flat stack has no hand figures.
                set model [expr {[dict exists $step flat] && ![dict get $step flat] ? {}
                                 : [dict create out [flowInitStack $step]]}]
            }
            set faults [flowConformity [dict get $next parsed] $box top]
            if {[llength $faults]} {return [flowBroken $result $i $kind "meshes: [join $faults {; }]"]}
            if {$kind ne "init"} {
                set faults [flowCheckStep $step $state $next $top $boxArea $width model written]
                if {[llength $faults]} {return [flowBroken $result $i $kind [join $faults {; }]]}
            }
            lassign [flowReadBack $path] md5 text
            if {$md5 ne [dict get $next md5]} {
                return [flowBroken $result $i $kind "written and read back: fs md5 $md5, was [dict get $next md5]"]
            }
            set diff [flowTextDiff [dict get $next text] $text]
            if {$diff ne ""} {
                return [flowBroken $result $i $kind "written and read back, it writes another file: $diff"]
            }
            if {$kind eq "write"} {set written $next}
            set state $next
        }
    } on error {msg opts} {
        return [flowBroken $result $i $kind "check failed: $msg"]
    } finally {
        cd $saveDir
        file delete $path [file join $dir flow.str]
    }
    return $result
}

# The flow's steps alone, each step that changes the structure followed
# by the structure written and its md5 (the result's files); a step refused
# goes in refused with its message, and the flow goes on.
proc flowRunHashed {flow dir} {
    set path [file join $dir flow-[pid].state.str]
    set result [dict create seed [dict get $flow seed] status ok step {} kind {} message {} class {} refused {} \
                    steps [llength [dict get $flow steps]] family [dict get $flow family] road [dict get $flow road] files {}]
    set old [fs current]
    fs add name=flow[incr ::flowCount]
    if {$old ne ""} {fs delete name=$old}
    set i -1
    set saveDir [pwd]
    cd $dir
    try {
        foreach step [dict get $flow steps] {
            incr i
            set kind [dict get $step kind]
            if {[catch {uplevel #0 [dict get $step cmd]} msg]} {
                if {$kind in {pdb mask machine init}} {return [flowBroken $result $i $kind "refused: $msg"]}
                dict lappend result refused [list $i $kind [flowMessageClass $msg] $msg]
                continue
            }
            if {$kind in {pdb mask machine}} continue
            struct outfile=$path
            dict lappend result files [list $i [lindex [exec md5sum $path] 0]]
        }
    } on error {msg} {
        return [flowBroken $result $i $kind "check failed: $msg"]
    } finally {
        cd $saveDir
        file delete $path [file join $dir flow.str]
    }
    return $result
}

proc flowBroken {result i kind msg} {
    dict set result status broken
    dict set result step $i
    dict set result kind $kind
    dict set result message $msg
    dict set result class [flowMessageClass $msg]
    return $result
}

proc flowInitStack {step} {
    set stack {}
    if {[dict get $step top] > 0} {lappend stack [list [string totitle [dict get $step topmat]] [dict get $step top]]}
    lappend stack [list Silicon 1.0]
}

proc flowPdbName {m} {
    switch -- [string tolower $m] {
        polysilicon - poly {return Poly}
        default {return [string totitle $m]}
    }
}

# The checks of one step that answered 0; a list of faults.
proc flowCheckStep {step old new top boxArea width modelVar writtenVar} {
    upvar 1 $modelVar model $writtenVar written
    set kind [dict get $step kind]
    set bad {}
    set a0 [dict get $old areas]
    set a1 [dict get $new areas]
    set d0 [dict get $old doses]
    set d1 [dict get $new doses]
    set mat [expr {[dict exists $step mat] ? [flowPdbName [dict get $step mat]] : ""}]
    set mats [lsort -unique [concat [dict keys $a0] [dict keys $a1]]]
    set areaTol [expr {1e-9 * $boxArea}]
    # The materials the step may change, and how.
    set touched {}
    switch -- $kind {
        deposit {set touched [list $mat up]}
        etch {
            set touched [list $mat down]
            if {[dict get $step how] eq "isotropic"} {
                # Other materials go at 1 % of the rate.
                set slack [expr {0.01 * [dict get $step d] * $top + $areaTol}]
                foreach m $mats {if {$m ne $mat} {dict set touched $m [list down $slack]}}
            }
        }
        strip {
            # A piece of another material that lay on the stripped one
            # alone goes with it, and only such a piece. A strip that
            # reaches none of the material (all of it buried) takes
            # nothing, and nothing goes with it.
            set touched [list $mat down]
            set x0 [expr {[dict exists $a0 $mat] ? [dict get $a0 $mat] : 0.0}]
            set x1 [expr {[dict exists $a1 $mat] ? [dict get $a1 $mat] : 0.0}]
            if {$x0 - $x1 > $areaTol} {
                dict for {m a} [flowHeldOnlyBy [dict get $old parsed] $mat] {dict set touched $m [list carried $a]}
            }
        }
        anneal {
            if {[dict get $step ambient] ne ""} {
                set touched {Oxide up Silicon down Poly down}
            }
        }
    }
    dict set touched Gas any
    foreach m $mats {
        set x0 [expr {[dict exists $a0 $m] ? [dict get $a0 $m] : 0.0}]
        set x1 [expr {[dict exists $a1 $m] ? [dict get $a1 $m] : 0.0}]
        set how [expr {[dict exists $touched $m] ? [dict get $touched $m] : "kept"}]
        switch -- [lindex $how 0] {
            kept {
                if {abs($x1 - $x0) > $areaTol} {lappend bad "$m area $x1 um2, was $x0 (not etched or deposited)"}
            }
            up {if {$x1 < $x0 - $areaTol} {lappend bad "$m area $x1 um2 fell from $x0"}}
            carried {
                set a [lindex $how 1]
                if {abs($x0 - $a - $x1) > $areaTol} {
                    lappend bad "$m area $x1 um2, was $x0 less $a that lay on the stripped material alone"
                }
            }
            down {
                if {$x1 > $x0 + $areaTol} {lappend bad "$m area $x1 um2 grew from $x0"}
                if {[llength $how] > 1 && $x0 - $x1 > [lindex $how 1]} {
                    lappend bad "$m area $x1 um2 fell from $x0, more than 1 % of the etch takes"
                }
            }
        }
    }
    if {$kind eq "read" && $written ne ""} {
        if {[dict get $new md5] ne [dict get $written md5]} {lappend bad "read back: fs md5 differs from the one written"}
        set diff [flowTextDiff [dict get $written text] [dict get $new text]]
        if {$diff ne ""} {lappend bad "read back: writes another file: $diff"}
    }
    lappend bad {*}[flowHand $step $a0 $a1 $width model]
    lappend bad {*}[flowCheckStrips $step $old $new]
    lappend bad {*}[flowCheckDoses $step $old $new $a0 $a1 $width]
    return $bad
}

# The area per material (um2) of the pieces of other regions, their faces
# joined through sides, that regions of `mat` alone hold: with those gone,
# such a piece neither reaches the structure's bottom (the largest x of the
# regions' points) nor shares a side with a held piece of another region,
# while it did before. A dict, empty when there is none.
proc flowHeldOnlyBy {parsed mat} {
    set pts [dict get $parsed pts]
    set areas [flowFaceAreas $parsed]
    set blocks [dict get $parsed blocks]
    set bottom -1e30
    foreach b $blocks {
        if {[dict get $b mat] eq "Gas"} continue
        foreach f [dict get $b faces] {
            foreach i $f {set bottom [expr {max($bottom, [lindex $pts $i 0])}]}
        }
    }
    # The pieces: per block, faces joined through sides (union-find).
    set piece {}
    set pieceMat {}
    set pieceArea {}
    set pieceBlock {}
    set pieceLow {}
    set sideOf [dict create]
    set bi -1
    foreach b $blocks as $areas {
        incr bi
        set m [dict get $b mat]
        if {$m eq "Gas"} continue
        array unset up
        array unset seen
        set faces [dict get $b faces]
        set fi -1
        foreach f $faces {
            incr fi
            set up($fi) $fi
            set n [llength $f]
            for {set k 0} {$k < $n} {incr k} {
                set p [lindex $f $k]
                set q [lindex $f [expr {($k + 1) % $n}]]
                set key [expr {$p < $q ? "$p $q" : "$q $p"}]
                if {[info exists seen($key)]} {
                    set r1 [flowFindRoot up $fi]
                    set r2 [flowFindRoot up $seen($key)]
                    if {$r1 != $r2} {set up($r1) $r2}
                } else {
                    set seen($key) $fi
                }
            }
        }
        array unset idOf
        set fi -1
        foreach f $faces a $as {
            incr fi
            set r [flowFindRoot up $fi]
            if {![info exists idOf($r)]} {
                set idOf($r) [llength $pieceMat]
                lappend pieceMat $m
                lappend pieceArea 0.0
                lappend pieceBlock $bi
                lappend pieceLow 0
            }
            set id $idOf($r)
            lset pieceArea $id [expr {[lindex $pieceArea $id] + abs($a)}]
            foreach i $f {
                if {[lindex $pts $i 0] >= $bottom - 1e-9} {lset pieceLow $id 1}
            }
            set n [llength $f]
            for {set k 0} {$k < $n} {incr k} {
                set p [lindex $f $k]
                set q [lindex $f [expr {($k + 1) % $n}]]
                dict lappend sideOf [expr {$p < $q ? "$p $q" : "$q $p"}] $id
            }
        }
    }
    set beside [lrepeat [llength $pieceMat] {}]
    dict for {key ids} $sideOf {
        foreach a $ids {
            foreach b $ids {
                if {[lindex $pieceBlock $a] != [lindex $pieceBlock $b]} {lset beside $a end+1 $b}
            }
        }
    }
    # Held before the strip, and held once the regions of mat are gone.
    foreach without {0 1} {
        set held [lmap low $pieceLow {expr {$low}}]
        set queue {}
        for {set i 0} {$i < [llength $held]} {incr i} {
            if {$without && [lindex $pieceMat $i] eq $mat} {lset held $i 0}
            if {[lindex $held $i]} {lappend queue $i}
        }
        for {set k 0} {$k < [llength $queue]} {incr k} {
            foreach b [lindex $beside [lindex $queue $k]] {
                if {[lindex $held $b] || ($without && [lindex $pieceMat $b] eq $mat)} continue
                lset held $b 1
                lappend queue $b
            }
        }
        set heldBy($without) $held
    }
    set out {}
    foreach m $pieceMat a $pieceArea before $heldBy(0) after $heldBy(1) {
        if {$m eq $mat || !$before || $after} continue
        dict set out $m [expr {([dict exists $out $m] ? [dict get $out $m] : 0.0) + $a}]
    }
    return $out
}

proc flowFindRoot {upVar i} {
    upvar 1 $upVar up
    set root $i
    while {$up($root) != $root} {set root $up($root)}
    # Every node on the way points at the root from now on: without that
    # the chains of a mesh of 1e5 faces grow long enough to take minutes.
    while {$up($i) != $root} {
        set next $up($i)
        set up($i) $root
        set i $next
    }
    return $root
}

# The figures a family draws for columns of the structure: each entry of
# the step's strips, {mat left right change perSpacing}, wants the area of
# mat between y = left and y = right to change by `change` um2, within
# 1e-3 of it and perSpacing times the level set's spacing (that of the
# step, or its depth where that is less). They are drawn for the flow as
# a whole: after a step refused, none is held.
proc flowCheckStrips {step old new} {
    if {![dict exists $step strips] || ([info exists ::flowStripsHeld] && !$::flowStripsHeld)} {return {}}
    set ls [lindex [regexp -inline {spacing=([0-9.]+)} [dict get $step cmd]] 1]
    set sp [expr {min($ls, [dict get $step d])}]
    set bad {}
    foreach strip [dict get $step strips] {
        lassign $strip mat left right change perSpacing
        set m [flowPdbName $mat]
        set got [expr {[flowStripArea [dict get $new parsed] $m $left $right]
                       - [flowStripArea [dict get $old parsed] $m $left $right]}]
        set tol [expr {1e-3 * abs($change) + $perSpacing * $sp + 1e-9}]
        if {abs($got - $change) > $tol} {
            lappend bad "$m between y = $left and $right: its area changed by $got um2, by hand $change (within $tol)"
        }
    }
    return $bad
}

# The area (um2) of the regions of `mat` between y = left and y = right:
# each face cut to those columns.
proc flowStripArea {parsed mat left right} {
    set pts [dict get $parsed pts]
    set total 0.0
    foreach b [dict get $parsed blocks] {
        if {[dict get $b mat] ne $mat} continue
        foreach f [dict get $b faces] {
            set poly [lmap i $f {lindex $pts $i}]
            set ys [lmap p $poly {lindex $p 1}]
            if {[tcl::mathfunc::max {*}$ys] <= $left || [tcl::mathfunc::min {*}$ys] >= $right} continue
            set poly [flowClipY $poly $left 1]
            set poly [flowClipY $poly $right -1]
            if {[llength $poly] < 3} continue
            set a 0.0
            set k [llength $poly]
            for {set i 0} {$i < $k} {incr i} {
                lassign [lindex $poly $i] x1 y1
                lassign [lindex $poly [expr {($i + 1) % $k}]] x2 y2
                set a [expr {$a + $x1 * $y2 - $x2 * $y1}]
            }
            set total [expr {$total + abs($a) / 2}]
        }
    }
    return $total
}

# The part of the polygon (a list of {x y}) on the side of the line
# y = at that `side` (1: y >= at, -1: y <= at) names.
proc flowClipY {poly at side} {
    set out {}
    set k [llength $poly]
    for {set i 0} {$i < $k} {incr i} {
        lassign [lindex $poly $i] x1 y1
        lassign [lindex $poly [expr {($i + 1) % $k}]] x2 y2
        set in1 [expr {$side * ($y1 - $at) >= 0}]
        set in2 [expr {$side * ($y2 - $at) >= 0}]
        if {$in1} {lappend out [list $x1 $y1]}
        if {$in1 != $in2} {
            set t [expr {($at - $y1) / ($y2 - $y1)}]
            lappend out [list [expr {$x1 + $t * ($x2 - $x1)}] $at]
        }
    }
    return $out
}

# Hand figures on a flat stack and in windows etched straight down.
proc flowHand {step a0 a1 width modelVar} {
    upvar 1 $modelVar model
    set kind [dict get $step kind]
    set bad {}
    if {$model eq ""} {return {}}
    set mat [expr {[dict exists $step mat] ? [flowPdbName [dict get $step mat]] : ""}]
    set got [expr {([dict exists $a1 $mat] ? [dict get $a1 $mat] : 0) - ([dict exists $a0 $mat] ? [dict get $a0 $mat] : 0)}]
    switch -- $kind {
        implant - write - read {}
        anneal {if {[dict get $step ambient] ne ""} {set model {}}}
        deposit {
            if {[dict size $model] == 1} {
                set d [dict get $step d]
                set want [expr {$d * $width}]
                if {abs($got - $want) > 1e-3 * $want} {
                    lappend bad "deposit on a flat surface: $mat grew by $got um2, by hand $want"
                }
                set stack [dict get $model out]
                if {[lindex $stack 0 0] eq $mat} {
                    lset stack 0 1 [expr {[lindex $stack 0 1] + $d}]
                } else {
                    set stack [linsert $stack 0 [list $mat $d]]
                }
                dict set model out $stack
            } else {
                set model {}
            }
        }
        etch {
            set d [dict get $step d]
            set ls [lindex [regexp -inline {spacing=([0-9.]+)} [dict get $step cmd]] 1]
            set mask [dict get $step mask]
            # The level set of a shallow etch is as fine as the etch is deep.
            set sp [expr {min($ls, $d)}]
            if {[dict get $step how] eq "isotropic"} {
                # An isotropic etch through a mask reaches under its edges.
                if {[dict size $model] > 1 || $mask ne ""} {set model {}; return {}}
                # A covered material: the layer over it goes at 1 % of the
                # rate, unless that is less than the level set resolves. A
                # machine etches only the materials it names.
                set stack [dict get $model out]
                if {[lindex $stack 0 0] ne $mat} {
                    if {[dict exists $step machine]} {return {}}
                    set thin [expr {0.01 * $d}]
                    set t [lindex $stack 0 1]
                    if {$thin >= 0.1 * $sp} {
                        if {$t - $thin > 0.5 * $sp} {
                            lset stack 0 1 [expr {$t - $thin}]
                            dict set model out $stack
                        } else {
                            set model {}
                        }
                    }
                    return {}
                }
            }
            if {$mask ne "" && ![dict exists $model $mask]} {
                # A second mask opens where the first may or may not have
                # etched: the columns no longer say what lies under it.
                if {[dict size $model] > 1} {set model {}; return {}}
                set w [flowMaskWidth $mask]
                if {$w eq ""} {set model {}; return {}}
                dict set model $mask [dict get $model out]
            }
            set want 0.0
            set slack 0.0
            foreach col [dict keys $model] {
                if {$mask ne "" && $col ne $mask} continue
                set stack [dict get $model $col]
                if {[lindex $stack 0 0] ne $mat} continue
                set t [lindex $stack 0 1]
                set cw [expr {$col eq "out" ? $width : [flowMaskWidth $col]}]
                if {$col eq "out" && [dict size $model] > 1} {
                    foreach c [dict keys $model] {if {$c ne "out"} {set cw [expr {$cw - [flowMaskWidth $c]}]}}
                }
                set cut [expr {min($d, $t)}]
                # A film the etch leaves thinner than a tenth of the level
                # set's spacing goes whole.
                if {$t > $d && $t - $d < 0.1 * $sp} {
                    set cut $t
                    set d $t
                }
                set want [expr {$want - $cut * $cw}]
                if {$col ne "out"} {set slack [expr {$slack + [flowMaskWalls $col] * $ls * $cut}]}
                if {$d >= $t} {
                    set stack [lrange $stack 1 end]
                    if {[dict get $step how] eq "isotropic" && $d > $t} {set model {}; break}
                } else {
                    lset stack 0 1 [expr {$t - $d}]
                }
                dict set model $col $stack
            }
            if {[dict get $step how] eq "isotropic" && [dict size $model] > 1} {set model {}}
            set tol [expr {1e-3 * abs($want) + $slack + 1e-9}]
            if {abs($got - $want) > $tol} {
                lappend bad "etch of $mat: its area changed by $got um2, by hand $want (within $tol)"
            }
        }
        default {set model {}}
    }
    return $bad
}

# The number of walls a mask's windows cut: two per window.
proc flowMaskWalls {name} {
    if {![dict exists $::flowMaskWalls $name]} {return 2}
    dict get $::flowMaskWalls $name
}

proc flowMaskWidth {name} {
    if {![dict exists $::flowMasks $name]} {return ""}
    dict get $::flowMasks $name
}

# Doses: kept per material but where the step may take the material away;
# a deposit's new points hold nothing; an implant adds its dose; an anneal
# keeps each species' total.
proc flowCheckDoses {step old new a0 a1 width} {
    set kind [dict get $step kind]
    set d0 [dict get $old doses]
    set d1 [dict get $new doses]
    set bad {}
    set species [lsort -unique [concat [dict keys $d0] [dict keys $d1]]]
    foreach s $species {
        set t0 [flowSpeciesTotal $d0 $s]
        set t1 [flowSpeciesTotal $d1 $s]
        set tol [expr {($kind eq "deposit" ? 1e-6 : 1e-5) * max(abs($t0), abs($t1))}]
        if {$kind eq "implant" && [string totitle [dict get $step species]] eq $s} {
            set want [expr {$t0 + [dict get $step dose] * $width * 1e-4}]
            if {abs($t1 - $want) > 1e-4 * $want} {
                lappend bad "implant: $s total $t1 cm-1, by hand $want"
            }
            continue
        }
        if {$kind eq "anneal"} {
            if {abs($t1 - $t0) > $tol} {lappend bad "anneal: $s total $t1 cm-1, was $t0"}
            continue
        }
        set mats [lsort -unique [concat [dict keys [dict get $d0 $s]] \
            [expr {[dict exists $d1 $s] ? [dict keys [dict get $d1 $s]] : {}}]]]
        foreach m $mats {
            set x0 [flowDose $d0 $s $m]
            set x1 [flowDose $d1 $s $m]
            set lost [expr {[dict exists $a0 $m] && [dict exists $a1 $m] ? [dict get $a1 $m] < [dict get $a0 $m] : ![dict exists $a1 $m]}]
            if {$kind in {etch strip} && $lost} {
                if {$x1 > $x0 + $tol} {lappend bad "$kind: $s in $m $x1 cm-1 grew from $x0"}
            } elseif {abs($x1 - $x0) > $tol} {
                lappend bad "$kind: $s in $m $x1 cm-1, was $x0"
            }
        }
    }
    if {$kind eq "deposit"} {lappend bad {*}[flowDepositNodes $old $new]}
    return $bad
}

proc flowKey {p} {format "%.8f %.8f" {*}$p}

# The key under which `at` (keys of flowKey) holds the point p, or "": a
# point that came back from the remeshing rounded in its last digit may
# fall on the other side of a rounding boundary, so the keys of the points
# 2e-9 um aside are tried as well (the points of a mesh lie far further
# apart).
proc flowFindKey {at p} {
    lassign $p x y
    foreach dx {0 -2e-9 2e-9} {
        foreach dy {0 -2e-9 2e-9} {
            set k [flowKey [list [expr {$x + $dx}] [expr {$y + $dy}]]]
            if {[dict exists $at $k]} {return $k}
        }
    }
    return ""
}

# After a deposit: a node on a point that the structure did not have holds
# no dopant; a node on a point it had holds a value it had there, or none,
# or, on the old exposed surface, a part of it (the node that the new
# layer of its material shares).
proc flowDepositNodes {old new} {
    set fields0 [dict get $old parsed fields]
    set fields1 [dict get $new parsed fields]
    set bad {}
    set pts0 [dict get $old parsed pts]
    set pts1 [dict get $new parsed pts]
    set at {}
    # Points are matched to 1e-8 um (flowFindKey): a kept region's points
    # may come back from the remeshing rounded in their last digit.
    foreach {p vals} [flowNodeValues [dict get $old parsed]] {dict set at [flowKey [lindex $pts0 $p]] $vals}
    # The points of the old exposed surface: those of the gas's nodes.
    set surface {}
    foreach b [dict get $old parsed blocks] {
        if {[dict get $b mat] ne "Gas"} continue
        foreach n [dict get $b nodes] {dict set surface [flowKey [lindex $pts0 [lindex $n 0]]] 1}
    }
    foreach s {Boron Phosphorus Arsenic} {
        set k1 [lsearch -exact $fields1 $s]
        if {$k1 < 0} continue
        set k0 [lsearch -exact $fields0 $s]
        foreach b [dict get $new parsed blocks] {
            if {[dict get $b mat] eq "Gas"} continue
            foreach n [dict get $b nodes] {
                set v [lindex $n [expr {$k1 + 1}]]
                if {$v == 0} continue
                set p [lindex $pts1 [lindex $n 0]]
                set xy [flowFindKey $at $p]
                if {$xy eq ""} {
                    lappend bad "deposit: $s $v at the new point [flowKey $p] ([dict get $b mat])"
                } else {
                    set ok 0
                    foreach vals [dict get $at $xy] {
                        if {$k0 < 0} continue
                        set was [lindex $vals $k0]
                        if {abs($was - $v) <= 1e-6 * abs($v)} {set ok 1}
                        if {[dict exists $surface $xy] && $v * $was > 0 && abs($v) <= abs($was) * (1 + 1e-6)} {set ok 1}
                    }
                    if {!$ok} {lappend bad "deposit: $s $v at $xy ([dict get $b mat]), a value the point did not hold"}
                }
                if {[llength $bad] > 3} {return $bad}
            }
        }
    }
    return $bad
}

# --- Batches in child processes -----------------------------------------

# What the suite leaves out of the draw until the faults behind them are
# mended; each entry {name reason}. The names: gmsh, triangle (a road),
# family-NAME, machine, dryO2, masked-etch (etches through a mask, and with
# them the trench, gate and LOCOS families), fine (the finer half of the ranges: line
# spacings below 0.01, level-set spacings below 0.01, widths above 1 um),
# interface-values (the round trip compares the interface meshes' node
# values too).
set ::flowSuiteExcluded {
    {fine {time: the suite draws the coarser half of the ranges (line spacings 0.01-0.05, level-set spacings 0.01-0.02,
        widths up to 1 um, 0.5 um of silicon); the full ranges take about twice as long for the same seeds;
        scripts/run-flows.sh draws them all}}
    {family-aftergate {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-polylocos {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-reoxgate {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-pullanneal {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-wetmisalign {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-trenchpull {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
    {family-stepspacers {refusals: its flows still stop at refused steps more often than the suite allows; scripts/run-flows.sh draws it}}
}

# The number of flows the suite runs (seeds 1 .. N); FLOW_SUITE_COUNT in
# the environment changes it.
set ::flowSuiteCount [expr {[info exists ::env(FLOW_SUITE_COUNT)] ? $::env(FLOW_SUITE_COUNT) : 36}]

# Runs the flows of the seeds first .. first + count - 1 in `jobs` child
# tervan processes at once (each running tests/script/flowdriver.tcl), in
# the directory `work`; a flow that ends its process (a crash) or takes
# longer than `hang` seconds is a broken flow, and its process is started
# again after it. `excluded` is the ::flowExcluded of the children. Returns
# the results in the order of the seeds, each with its script.
# A child runs at most ::flowChunk seeds (FLOW_CHUNK in the environment)
# and a new one takes the next seeds not yet given out: the processes stay
# small however many flows a batch runs, and a child that draws slow flows
# holds up no other seeds.
proc flowBatch {first count jobs work excluded {hang 300}} {
    file mkdir $work
    set driver [file join $::flowDir flowdriver.tcl]
    set ::flowJobs {}
    set ::flowResults {}
    set ::flowNext $first
    set ::flowEnd [expr {$first + $count}]
    for {set j 0} {$j < $jobs} {incr j} {
        if {![flowTake $j $work]} break
        flowStart $j $driver $work $excluded
    }
    set ::flowWatch [after 2000 [list flowWatch $hang]]
    while {[dict size $::flowJobs]} {vwait ::flowEvent}
    after cancel $::flowWatch
    return [lsort -integer -index 1 $::flowResults]
}

set ::flowResults {}
set ::flowChunk [expr {[info exists ::env(FLOW_CHUNK)] ? $::env(FLOW_CHUNK) : 25}]

# Gives job j the next seeds not yet given out, at most ::flowChunk of
# them, each chunk with a result file of its own; 0 when none are left.
proc flowTake {j work} {
    if {$::flowNext >= $::flowEnd} {return 0}
    set lo $::flowNext
    set hi [expr {min($::flowEnd, $lo + $::flowChunk)}]
    set ::flowNext $hi
    dict set ::flowJobs $j [dict create next $lo end $hi out [file join $work job$j-$lo.out] chan {}]
    return 1
}

proc flowStart {j driver work excluded} {
    set job [dict get $::flowJobs $j]
    set env [list FLOW_FIRST=[dict get $job next] FLOW_END=[dict get $job end] FLOW_OUT=[dict get $job out] \
                 FLOW_WORK=[file join $work w$j] FLOW_EXCLUDED=$excluded]
    file mkdir [file join $work w$j]
    set fh [open [dict get $job out] w]
    close $fh
    # The child's output is read and dropped: only its end is awaited.
    set chan [open |[list env {*}$env $::tervanExe $driver -noplot < /dev/null 2>@1] r]
    fconfigure $chan -blocking 0
    fileevent $chan readable [list flowEnded $j $driver $work $excluded]
    dict set ::flowJobs $j chan $chan
    dict set ::flowJobs $j started [clock seconds]
    dict set ::flowJobs $j driverArgs [list $driver $work $excluded]
}

# Reads a child's result file: the results it finished, and the seed it
# began last without finishing ("" if none).
proc flowCollect {j} {
    set job [dict get $::flowJobs $j]
    set fh [open [dict get $job out]]
    set lines [split [read $fh] \n]
    close $fh
    set open ""
    set at {? ?}
    set done {}
    set part ""
    foreach line $lines {
        # A result holds its script's lines.
        append part $line \n
        if {![info complete $part]} continue
        set l $part
        set part ""
        if {[llength $l] == 0} continue
        if {[lindex $l 0] eq "begin"} {
            set open [lindex $l 1]
            set at {? ?}
        }
        if {[lindex $l 0] eq "step"} {set at [lrange $l 1 2]}
        if {[lindex $l 0] eq "result"} {
            lappend done [lindex $l 1]
            set open ""
        }
    }
    list $done $open $at
}

proc flowEnded {j driver work excluded {why crash}} {
    set job [dict get $::flowJobs $j]
    set chan [dict get $job chan]
    if {$why eq "crash"} {
        read $chan
        if {![eof $chan]} return
    }
    fconfigure $chan -blocking 1
    catch {close $chan} status
    lassign [flowCollect $j] done open at
    lappend ::flowResults {*}$done
    set next [expr {[llength $done] ? [dict get [lindex $done end] seed] + 1 : [dict get $job next]}]
    if {$open ne ""} {
        set flow [flowGenerate $open]
        set msg [expr {$why eq "hang" ? "no answer within the time allowed" : "the process ended: [string range $status 0 200]"}]
        set r [flowBroken [dict create seed $open status ok step ? kind ? message {} class {} refused {} \
            steps [llength [dict get $flow steps]] family [dict get $flow family] road [dict get $flow road]] \
            {*}$at $msg]
        dict set r script [flowScript $flow]
        lappend ::flowResults $r
        set next [expr {$open + 1}]
    }
    if {$next < [dict get $job end]} {
        dict set ::flowJobs $j next $next
        flowStart $j $driver $work $excluded
    } elseif {[flowTake $j $work]} {
        flowStart $j $driver $work $excluded
    } else {
        dict unset ::flowJobs $j
    }
    set ::flowEvent 1
}

# Ends a child whose current flow has run longer than `hang` seconds.
proc flowWatch {hang} {
    dict for {j job} $::flowJobs {
        set out [dict get $job out]
        set since [expr {[file exists $out] ? [file mtime $out] : [dict get $job started]}]
        if {[clock seconds] - $since > $hang} {
            foreach p [pid [dict get $job chan]] {catch {exec kill $p}}
            flowEnded $j {*}[dict get $job driverArgs] hang
        }
    }
    set ::flowWatch [after 2000 [list flowWatch $hang]]
}

# A table of the results: flows, broken (by step kind and message
# class), steps refused (by message class), and per family the flows that
# stop at a refused step (a flow with one refused step or more).
proc flowSummary {results} {
    set broken 0
    set refused 0
    set stopped 0
    set steps 0
    set classes {}
    set refusals {}
    set families {}
    foreach r $results {
        incr steps [dict get $r steps]
        set family [dict get $r family]
        if {![dict exists $families $family]} {dict set families $family {0 0}}
        lassign [dict get $families $family] n s
        if {[dict get $r status] ne "ok"} {
            incr broken
            dict incr classes "[dict get $r kind] | [dict get $r road] | [dict get $r class]"
        }
        foreach x [dict get $r refused] {
            incr refused
            dict incr refusals "[lindex $x 1] | [lindex $x 2]"
        }
        set stop [expr {[llength [dict get $r refused]] > 0}]
        incr stopped $stop
        dict set families $family [list [incr n] [expr {$s + $stop}]]
    }
    set out "flows [llength $results], broken $broken, steps $steps, refused $refused\n"
    append out "broken, by step | road | message class:\n"
    foreach {k n} [lsort -stride 2 -index 1 -integer -decreasing $classes] {append out [format "%6d  %s\n" $n $k]}
    append out "refused, by step | message class:\n"
    foreach {k n} [lsort -stride 2 -index 1 -integer -decreasing $refusals] {append out [format "%6d  %s\n" $n $k]}
    append out "flows that stop at a refused step, by family:\n"
    foreach family [lsort [dict keys $families]] {
        lassign [dict get $families $family] n s
        append out [format "%6d of %6d  %6.2f %%  %s\n" $s $n [expr {100.0 * $s / $n}] $family]
    }
    set n [llength $results]
    append out [format "%6d of %6d  %6.2f %%  all families\n" $stopped $n [expr {$n ? 100.0 * $stopped / $n : 0.0}]]
    return $out
}
