/*
 * Carries out one request on a single k.p object that lives on between calls of the command. The
 * material's parameters are read first, then the object is made or dropped if asked, and then one
 * action follows: plot, redraw, band tables or valley parameters, in that order of precedence.
 * Plotting and queries make the object when there is none, whereas a redraw insists on an existing
 * one. Verbosity is a global setting, changed for the length of the request and put back by a
 * guard.
 */
#include "device/KPRequest.h"

#include <sys/resource.h>

#include <memory>

#include "device/KPPlot.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/TclInterp.h"

namespace {

// The object of the `kp` command; empty until the first request makes it.
std::unique_ptr<KP>& CurrentKP() {
    // Returned by reference so that RunKP can replace or empty the holder itself.
    static std::unique_ptr<KP> kp;
    return kp;
}

// Processor time the whole process has spent in user mode, not elapsed time; only differences
// between two calls are of use.
double UserSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6;
}

// Restores the verbosity however the command ends.
struct VerbosityGuard {
    // Saved at construction, so the guard must be declared before any line that changes the
    // verbosity.
    int saved = simopts.verbosity;
    ~VerbosityGuard() { simopts.verbosity = saved; }
};

// The material's eight k.p keys; every key is looked for before any is read.
int ReadParameters(Tcl_Interp* interp, const std::string& material, KPParameters& p) {
    // The order is tied to the assignments from v[0] to v[7] below.
    static const char* const keys[8] = {"kp_a0", "kp_g1", "kp_g2", "kp_g3", "kp_a", "kp_b", "kp_d", "kp_delta"};
    for (int k = 0; k < 8; ++k) {
        int available = 0;
        if (pdbIsAvailable(interp, available, {material, keys[k]}) != TCL_OK) return TCL_ERROR;
        if (!available) {
            TclInterp_cl ti(interp);
            ti.ResetResult();
            ti.AppendResult(keys[k], " not found in pdb for material ", material);
            return TCL_ERROR;
        }
    }
    double v[8];
    for (int k = 0; k < 8; ++k)
        if (pdbgetDouble(interp, v[k], {material, keys[k]}) != TCL_OK) return TCL_ERROR;
    p.a0 = v[0], p.g1 = v[1], p.g2 = v[2], p.g3 = v[3], p.a = v[4], p.b = v[5], p.d = v[6], p.delta = v[7];
    return TCL_OK;
}

}  // namespace

int RunKP(Tcl_Interp* interp, const KPRequest& r) {
    KPParameters p;
    // Comes before everything else, so even a clear or a redraw fails when the material lacks a
    // key.
    if (ReadParameters(interp, r.material, p) != TCL_OK) return TCL_ERROR;
    std::unique_ptr<KP>& kp = CurrentKP();
    // An object that already exists is used as it is: the material, solver and miller of a later
    // request take effect only when an object is made again.
    auto make = [&]() { return std::make_unique<KP>(r.Vt, p, r.miller, r.solver, r.width, r.height); };
    if (r.init) kp = make();
    // With both init and clear the new object is dropped at once, and a plot or query in the same
    // request makes another.
    if (r.clear) kp.reset();

    VerbosityGuard verbosity;
    if (r.plot) {
        simopts.verbosity = 0;
        if (!kp) kp = make();
        // Kept in the object because a redraw takes its strain from there and not from its own
        // request.
        kp->plotStrain = r.strain;
        tkplotBandPlot(interp, *kp, r.plotMaterial, r.Vt, r.phi, r.theta);
        return TCL_OK;
    }
    if (r.update) {
        if (!kp) throw TervanError("kp: tkplotUpdate needs an existing kp object", {"TERVAN", "KP"});
        tkplotBandPlot(interp, *kp, r.plotMaterial, r.Vt, r.phi, r.theta);
        return TCL_OK;
    }
    if (r.silent) simopts.verbosity = 0;
    TclInterp_cl ti(interp);
    const double start = UserSeconds();
    int code = TCL_OK;
    if (r.bands) {
        ti.ResetResult();
        if (!kp) kp = make();
        ti.AppendResult(r.axial ? kp->getBandStructureStrain(r.strain) : kp->getBandStructure());
    } else if (r.params) {
        ti.ResetResult();
        if (!kp) kp = make();
        if (!r.axial) {
            ti.AppendResult("Error Need Xstrain");
            code = TCL_ERROR;
        } else {
            ti.AppendResult(kp->getParams(r.Vt, r.strain));
        }
    }
    // Goes to the program's output, not into the Tcl result, and is also written when the axial
    // strain was missing.
    out::Write("Total KP Solution Time " + std::to_string(UserSeconds() - start) + "\n");
    return code;
}
