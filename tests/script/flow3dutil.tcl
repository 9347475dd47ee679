# Generated three-dimensional flows and the checks run after their steps.
#
# `flow3dGenerate seed` draws a hard-mask flow on a block of oxide over
# silicon (0.6 x 0.6 um across, grid lines 0.05 apart): a nitride deposit
# (0.03-0.08 um) on oxide (0.04-0.1 um), a window of a negative mask
# (0.12-0.3 um on a side, anywhere on the block) etched straight down
# through the nitride, then the oxide under it etched straight down
# through the same mask, part way (0.3-0.7 of it) or through to the
# silicon. `flow3dRun flow` runs it in the current interpreter and checks:
#  - every step answers 0;
#  - the oxide etch keeps the nitride's and the silicon's volumes (to
#    1e-4 of each);
#  - the oxide etch takes the window's area times its depth (or the
#    oxide's thickness, where it goes through), within a tenth of a
#    level-set spacing at each wall.
# A failure is returned as a text that names the seed and holds the flow's
# script, which replays it.

# A uniform draw in [lo, hi), rounded to a thousandth.
proc flow3dU {lo hi} {expr {round(1000.0 * ($lo + ($hi - $lo) * rand())) / 1000.0}}

proc flow3dGenerate {seed} {
    expr {srand($seed)}
    set ox [flow3dU 0.04 0.1]
    set ni [flow3dU 0.03 0.08]
    set wy [flow3dU 0.12 0.3]
    set wz [flow3dU 0.12 0.3]
    set left [flow3dU 0.05 [expr {0.55 - $wy}]]
    set front [flow3dU 0.05 [expr {0.55 - $wz}]]
    set share [expr {rand() < 0.5 ? [flow3dU 0.3 0.7] : 1.1}]
    set depth [expr {round(1000.0 * $share * $ox) / 1000.0}]
    set sp 0.02
    set right [expr {$left + $wy}]
    set back [expr {$front + $wz}]
    set script [join [list \
        "line x loc=0 tag=t spacing=0.02; line x loc=$ox tag=o spacing=0.02; line x loc=[expr {$ox + 0.3}] tag=b spacing=0.1" \
        "line y loc=0 tag=l spacing=0.05; line y loc=0.6 tag=r spacing=0.05" \
        "line z loc=0 tag=f spacing=0.05; line z loc=0.6 tag=k spacing=0.05" \
        "region oxide xlo=t xhi=o ylo=l yhi=r zlo=f zhi=k" \
        "region silicon xlo=o xhi=b ylo=l yhi=r zlo=f zhi=k" \
        "init" \
        "deposit nitride rate=$ni time=1 spacing=$sp" \
        "mask name=w$seed left=$left right=$right front=$front back=$back negative" \
        "etch nitride anisotropic rate=[expr {1.1 * $ni}] time=1 mask=w$seed spacing=$sp" \
        "etch oxide anisotropic rate=$depth time=1 mask=w$seed spacing=$sp"] \n]
    dict create seed $seed script $script oxide $ox depth $depth spacing $sp \
        window [list [expr {$right - $left}] [expr {$back - $front}]]
}

# The volume of a material's regions (um3) to ten digits.
proc flow3dVolume {mat} {
    set v 0
    foreach b [flow3dSummary] {
        if {[lindex $b 0] eq $mat} {set v [expr {$v + [lindex $b 2]}]}
    }
    return $v
}
proc flow3dSummary {} [string map {%.4g %.10g} [info body meshSummary]]

# Runs the flow in a structure of its own; returns "" or what failed.
proc flow3dRun {flow} {
    set seed [dict get $flow seed]
    fs add name=flow3d$seed
    set lines [split [dict get $flow script] \n]
    set fail {}
    foreach line [lrange $lines 0 end-1] {
        if {[catch {uplevel #0 $line} m]} {
            set fail "step \"$line\" answered: $m"
            break
        }
    }
    if {$fail eq ""} {
        set before [dict create]
        foreach m {Nitride Oxide Silicon} {dict set before $m [flow3dVolume $m]}
        set last [lindex $lines end]
        if {[catch {uplevel #0 $last} m]} {
            set fail "step \"$last\" answered: $m"
        } else {
            foreach m {Nitride Silicon} {
                set was [dict get $before $m]
                set now [flow3dVolume $m]
                if {abs($now - $was) > 1e-4 * $was} {append fail "$m $now from $was; "}
            }
            lassign [dict get $flow window] wy wz
            set deep [expr {min([dict get $flow depth], [dict get $flow oxide])}]
            set want [expr {$wy * $wz * $deep}]
            set tol [expr {2 * ($wy + $wz) * $deep * 0.1 * [dict get $flow spacing]}]
            set taken [expr {[dict get $before Oxide] - [flow3dVolume Oxide]}]
            if {abs($taken - $want) > $tol} {append fail "oxide taken $taken against $want (within $tol); "}
        }
    }
    if {$fail eq ""} {return ""}
    return "seed $seed: $fail\nreplay:\nProcessPackage\n[dict get $flow script]"
}
