/*
 * Draws the valence bands of one KP object in a Tk window, first as an E-k diagram and then as
 * three clouds of circles, one canvas for each band. The first call for an object samples the
 * bands into global Tcl variables and runs a script that builds the window from them; the object's
 * plotMade flag makes later calls go straight to the circles. For each direction of a sphere
 * sweep, the wave number at which a band lies Vt beyond its edge is found by inverse
 * interpolation, then rotated and projected to pixels. Dragging on a canvas deletes the circles
 * and calls the kp command again with new angles, which comes back here.
 */
#include "device/KPPlot.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/KP.h"
#include "shell/Error.h"

namespace {

// Throws, so a caller needs no return after it; the text gets the prefix "kp: " and the error
// carries the code list TERVAN KP PLOT.
[[noreturn]] void Refuse(const std::string& why) { throw TervanError("kp: " + why, {"TERVAN", "KP", "PLOT"}); }

// Evaluates a script of this file; a failure is refused with Tcl's message.
void Eval(Tcl_Interp* interp, const char* script) {
    // Global evaluation puts the script's procedures and variables in the global namespace even
    // when kp is called from inside a Tcl procedure.
    if (Tcl_EvalEx(interp, script, -1, TCL_EVAL_GLOBAL) != TCL_OK) Refuse(Tcl_GetStringResult(interp));
}

// Also tells whether a window exists, since Tk registers a command under the path name of each
// widget; BuildWindow asks for ".kp" this way.
bool HasCommand(Tcl_Interp* interp, const char* name) {
    Tcl_CmdInfo info;
    return Tcl_GetCommandInfo(interp, name, &info) != 0;
}

// The list comes back with a reference count of zero and belongs to whoever stores it, here the
// variable written by SetVar.
Tcl_Obj* ListOf(const std::vector<double>& v) {
    Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
    for (double x : v) Tcl_ListObjAppendElement(nullptr, l, Tcl_NewDoubleObj(x));
    return l;
}

// Names are resolved from the global namespace, so "kp::width" means ::kp::width.
// TCL_LEAVE_ERR_MSG puts the reason of a failure where Refuse picks it up.
void SetVar(Tcl_Interp* interp, const char* name, Tcl_Obj* value) {
    if (Tcl_SetVar2Ex(interp, name, nullptr, value, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) == nullptr)
        Refuse(Tcl_GetStringResult(interp));
}

// The procedures and the window. The picture goes through a private
// temporary file that is removed however the drawing ends.
const char* const kWindowScript = R"TCL(
proc EK {{val 0.1}} {
    set n [llength $::K]
    foreach m {k E_LH_fit E_HH_fit E_SO_fit E_LH E_HH E_SO} {
        matrix $m f $n
    }
    set pi [expr {acos(-1.0)}]
    for {set i 0} {$i < $n} {incr i} {
        k $i = [expr {[lindex $::K $i] / $pi / 2.0}]
        E_LH_fit $i = [lindex $::ELH_fit $i]
        E_HH_fit $i = [lindex $::EHH_fit $i]
        E_SO_fit $i = [lindex $::ESO_fit $i]
        E_LH $i = [lindex $::ELH $i]
        E_HH $i = [lindex $::EHH $i]
        E_SO $i = [lindex $::ESO $i]
    }
    loopback cmd plcol1 0.5
    loopback cmd plenv -0.08 0.08 -0.08 0.08 0 0
    loopback cmd pllab "k (2pi/a0) " "Energy (eV) " "Standard E-k plot from <110> to <100>"
    loopback cmd plcol0 1
    loopback cmd plstring k E_LH_fit "*"
    loopback cmd plline k E_LH
    loopback cmd plcol1 0.5
    loopback cmd plstring k E_HH_fit "*"
    loopback cmd plline k E_HH
    loopback cmd plcol0 3
    loopback cmd plstring k E_SO_fit "*"
    loopback cmd plline k E_SO
    loopback cmd plcol1 0.5
    # Legend: background (32) and bounding box (64); LH a line (2), its fit
    # a line with symbols (2 | 4).
    loopback cmd plscol0a 15 255 255 255 0.70
    loopback cmd pllegend 96 0 0.0 0.0 0.1 15 1 1 0 0 {2 6} 1.0 1.0 2.0 1.0 {9 9} {LH {LH Fit}} \
        {} {} {} {} {0 3} {1 0} {1.0 1.0} {0 3} {1.0 1.0} {0 4} {{} *}
    foreach m {k E_LH_fit E_HH_fit E_SO_fit E_LH E_HH E_SO} {
        rename $m {}
    }
}

proc createImage {{val 0.1}} {
    set fd [file tempfile path tervan-kp.png]
    close $fd
    try {
        loopback cmd plsdev pngcairo
        loopback cmd plsfam 0 0 1000000
        loopback cmd plsetopt -geometry ${kp::width}x${kp::height}
        loopback cmd plsfnam $path
        loopback cmd plscolbg 250 250 250
        loopback cmd plinit
        EK
        loopback cmd plend
        image create photo ekplot -file $path
    } finally {
        file delete $path
    }
}

toplevel .kp -width 1000 -height 1000
createImage
canvas .kp.ekplotCanvas -width $kp::width -height $kp::height -background white
.kp.ekplotCanvas create image 0 0 -image ekplot -anchor nw
foreach c {.kp.canvas0 .kp.canvas1 .kp.canvas2} {
    canvas $c -width $kp::width -height $kp::height -background white
    bind $c <ButtonPress-1> {set kp::active "%x %y"}
    bind $c <ButtonRelease-1> {set kp::active ""}
    bind $c <Motion> {
        if {$kp::active ne ""} {
            lassign $kp::active ox oy
            set dx [expr {%x - $ox}]
            set dy [expr {%y - $oy}]
            set kp::theta [expr {$kp::theta + ($kp::theta == 0 ? 1 : sign($kp::theta)) * $dx / 5.}]
            set kp::phi [expr {$kp::phi - ($kp::phi == 0 ? 1 : sign($kp::phi)) * $dy / 5.}]
            set kp::active "%x %y"
            foreach w {.kp.canvas0 .kp.canvas1 .kp.canvas2} { $w delete point }
            kp $kp::material tkplotUpdate phi=$kp::phi theta=$kp::theta Vt=$kp::Vt
        }
    }
}
grid .kp.ekplotCanvas .kp.canvas0 -sticky nsew
grid .kp.canvas1 .kp.canvas2 -sticky nsew
)TCL";

// Checks for Tk and PLplot before anything is changed, then samples the bands, fills the Tcl
// variables and runs the window script, which reads those variables as soon as it starts.
void BuildWindow(Tcl_Interp* interp, KP& kp, const std::string& material, double Vt, double phi, double theta) {
    if (!HasCommand(interp, "toplevel") || !HasCommand(interp, "canvas"))
        Refuse("tkplot needs the Tk window shell (start with -gui)");
    if (!HasCommand(interp, "loopback") || !HasCommand(interp, "matrix"))
        Refuse("tkplot needs PLplot's Tcl commands (loopback, matrix)");
    // The window of an earlier object gives way to this one.
    if (HasCommand(interp, ".kp")) Eval(interp, "destroy .kp; catch {image delete ekplot}");
    const VoigtStrain& e = kp.plotStrain;
    // The diagram covers two directions but shows one parabola per band, so the inverse curvatures
    // along <100> and <110> are averaged. They are in K^2 per eV, hence kk * kk / mf below is an
    // energy in eV.
    const BandTriple mA = kp.BandQuadraticFit(Kvec{1, 0, 0}, e), mB = kp.BandQuadraticFit(Kvec{1, 1, 0}, e);
    BandTriple mf;
    for (int b = 0; b < 3; ++b) mf[b] = (mA[b] + mB[b]) / 2;
    // Energies come in pairs LH, LH, HH, HH, SO, SO, so index 2 * b picks one member of pair b.
    const BandEnergies E0 = kp.findEigenStrain(Kvec{}, e);
    std::vector<double> K, fit[3], exact[3];
    const double pi = kp.pi;
    // The path runs from <110> on the negative side through k = 0 to <100> on the positive side in
    // steps of pi/100. Slot 0 is -pi/2, slot 49 is -pi/100, slot 50 is 0 and slot 99 is 49 pi/100.
    for (int i = 0; i < 100; ++i) {
        double kk;
        Kvec k;
        if (i < 50) {
            kk = (50 - i) * (pi / 2) / 50;
            // Dividing by the square root of 2 gives the vector the length kk, so both halves of
            // the abscissa have the same scale.
            k = Kvec{kk / std::sqrt(2.0), kk / std::sqrt(2.0), 0.0};
            K.push_back(-kk);
        } else {
            kk = (i - 50) * (pi / 2) / 50;
            k = Kvec{kk, 0.0, 0.0};
            K.push_back(kk);
        }
        const BandEnergies E = kp.findEigenStrain(k, e);
        for (int b = 0; b < 3; ++b) {
            // The model counts energies positive away from the band edge; the minus sign makes the
            // valence bands open downwards in the diagram.
            fit[b].push_back(-(kk * kk / mf[b] + E0[2 * b]));
            exact[b].push_back(-E[2 * b]);
        }
    }
    // The namespace must exist before the SetVar calls, as Tcl does not create one when a variable
    // is set. An empty kp::active means that no drag is going on, and the motion binding then does
    // nothing.
    Eval(interp, "namespace eval kp {variable width; variable height; variable Vt; variable phi; "
                 "variable theta; variable active; variable material}; set kp::active {}");
    SetVar(interp, "kp::width", Tcl_NewIntObj(kp.plotWidth));
    SetVar(interp, "kp::height", Tcl_NewIntObj(kp.plotHeight));
    SetVar(interp, "kp::Vt", Tcl_NewDoubleObj(Vt));
    SetVar(interp, "kp::phi", Tcl_NewDoubleObj(phi));
    SetVar(interp, "kp::theta", Tcl_NewDoubleObj(theta));
    SetVar(interp, "kp::material", Tcl_NewStringObj(material.c_str(), -1));
    SetVar(interp, "K", ListOf(K));
    const char* fitNames[3] = {"ELH_fit", "EHH_fit", "ESO_fit"};
    const char* names[3] = {"ELH", "EHH", "ESO"};
    for (int b = 0; b < 3; ++b) {
        SetVar(interp, fitNames[b], ListOf(fit[b]));
        SetVar(interp, names[b], ListOf(exact[b]));
    }
    Eval(interp, kWindowScript);
    // Set only after the script has succeeded. After a failure the next call builds again and
    // first destroys whatever part of .kp was left.
    kp.plotMade = true;
}

}  // namespace

// Only adds circles and deletes none; the drag binding removes the items tagged "point" before it
// asks for a redraw.
void tkplotBandPlot(Tcl_Interp* interp, KP& kp, const std::string& material, double Vt, double phi, double theta) {
    // Written as a negation so that NaN is refused as well; Vt is a divisor further down.
    if (!(Vt > 0.0) || !std::isfinite(Vt)) Refuse("Vt must be positive");
    if (!kp.plotMade) BuildWindow(interp, kp, material, Vt, phi, theta);
    const VoigtStrain& e = kp.plotStrain;
    const double pi = kp.pi;
    double kg[5], table[3][5];
    // Five radii from 0 to 0.4 pi in steps of 0.1 pi, one more than the four points interpolate
    // needs.
    for (int i = 0; i < 5; ++i) kg[i] = 0.4 * pi * i * 0.25;
    const BandEnergies E0 = kp.findEigenStrain(Kvec{}, e);
    // The energy at k = 0 is the same for every direction, so slot 0 is filled once and the sweep
    // computes only slots 1 to 4.
    for (int b = 0; b < 3; ++b) table[b][0] = E0[2 * b];
    const double cp = std::cos(phi * pi / 180), sp = std::sin(phi * pi / 180);
    const double ct = std::cos(theta * pi / 180), st = std::sin(theta * pi / 180);
    // The picture shrinks as Vt grows: the factor is 0.5 at Vt = 0.025 and 0.25 at Vt = 0.05.
    const double f = 0.025 / Vt * 0.5;
    const double W = std::max(kp.plotWidth, kp.plotHeight);
    // Magnification of LH, HH and SO. The same wave number is drawn on the HH canvas at 5/12 of
    // its size on the other two, so sizes cannot be compared across canvases.
    const double scale[3] = {12, 5, 12};
    const char* canvases[3] = {".kp.canvas0", ".kp.canvas1", ".kp.canvas2"};
    radialKSpaceSweep([&](const Kvec& u, double, double) {
        for (int i = 1; i < 5; ++i) {
            const BandEnergies E = kp.findEigenStrain(Kvec{kg[i] * u.x, kg[i] * u.y, kg[i] * u.z}, e);
            for (int b = 0; b < 3; ++b) table[b][i] = E[2 * b];
        }
        double k[3];
        for (int b = 0; b < 3; ++b) {
            const double target = table[b][0] + Vt;
            // Energies serve as abscissa and radii as ordinate, which yields k for a given energy.
            // The energies must therefore ascend along the ray, and a target beyond the one at 0.4
            // pi is refused by interpolate.
            k[b] = interpolate(target, 5, table[b], kg);
            kp.verifyBrillouinZone(target, 5, k[b], table[b], kg);
        }
        // The direction is turned by phi in the y-z plane, then by theta in the plane of x and the
        // new z. Sx and Ry become screen coordinates, while Dz is the depth and affects only the
        // colour. With both angles 0 they are proportional to u.x, u.y and u.z.
        const double Sx = (u.x * ct + (u.z * cp - u.y * sp) * st) * f;
        const double Ry = (u.y * cp + u.z * sp) * f;
        const double Dz = ((u.z * cp - u.y * sp) * ct - u.x * st) * f * 200;
        for (int b = 0; b < 3; ++b) {
            // k = 0 falls on the middle of the canvas, and the larger side W scales both axes so
            // that shapes are not stretched. For a 600 x 600 LH canvas with k = 0.2 pi and Sx =
            // 0.5 the offset is 12 * 0.5 * 0.1 * 600 = 360, giving x = (360 + 600) / 2 = 480.
            const double x = (scale[b] * Sx * k[b] * 0.5 / pi * W + kp.plotWidth) * 0.5;
            const double y = (scale[b] * Ry * k[b] * 0.5 / pi * W + kp.plotHeight) * 0.5;
            // Depth shifts the colour number around 3840, which is #f00. With k = 0.2 pi, a Dz of
            // 100 adds 10 and gives #f0a, and -100 gives #ef6.
            int colour = static_cast<int>(k[b] * Dz * 0.5 / pi + 200) + 3640;
            // The limits keep the number at exactly three hexadecimal digits, the #rgb form that
            // Tk reads.
            colour = std::min(0xfff, std::max(0x100, colour));
            char fill[16];
            std::snprintf(fill, sizeof fill, "#%x", colour);
            Tcl_Obj* words[14] = {
                Tcl_NewStringObj(canvases[b], -1), Tcl_NewStringObj("create", -1), Tcl_NewStringObj("oval", -1),
                Tcl_NewDoubleObj(x),              Tcl_NewDoubleObj(y),            Tcl_NewDoubleObj(x + 10),
                Tcl_NewDoubleObj(y + 10),         Tcl_NewStringObj("-fill", -1),  Tcl_NewStringObj(fill, -1),
                Tcl_NewStringObj("-outline", -1), Tcl_NewStringObj("#000", -1),   Tcl_NewStringObj("-tag", -1),
                Tcl_NewStringObj("point", -1),    nullptr};
            // The references keep the words alive during the call. They are dropped before the
            // code is tested, so a refusal does not leak them.
            for (int w = 0; w < 13; ++w) Tcl_IncrRefCount(words[w]);
            const int code = Tcl_EvalObjv(interp, 13, words, TCL_EVAL_GLOBAL);
            for (int w = 0; w < 13; ++w) Tcl_DecrRefCount(words[w]);
            if (code != TCL_OK) Refuse(Tcl_GetStringResult(interp));
        }
    });
    // Each create leaves its item number as the result; clearing it makes a successful plot answer
    // with nothing.
    Tcl_ResetResult(interp);
}
