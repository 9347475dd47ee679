// `kp`: makes, queries and clears the one k.p valence-band object (KP.h)
// from a material's k.p keys in the parameter database, and opens or
// updates its plot window (KPPlot.h).
#include <string>

#include "device/KPRequest.h"
#include "fields/Region.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// A text option's value, or the fallback when it has none.
const char* TextOr(const UserParam* p, const char* fallback) {
    // An option without a text hands back a null pointer, and a std::string field of KPRequest
    // cannot be assigned from one.
    return p->StringValue() != nullptr ? p->StringValue() : fallback;
}

}  // namespace

// Declares each option in the parser's list, parses the arguments, copies the answers into a
// KPRequest and leaves all the work to RunKP. The option objects hold their defaults until Parser
// has run, so nothing is read from them before that.
int kp_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "kp");
    parse.AddCurrentBulkMaterials(1);
    UserParamList& list = parse.List();
    auto* init = new UserParamBool("init", 0, "new kp", 0, list);
    auto* clear = new UserParamBool("clear", 0, "clear current kp", 0, list);
    auto* silent = new UserParamBool("silent", 0, "verbosity", 0, list);
    auto* bands = new UserParamBool("GetBandStructure", 0,
                                    "Retrieves the Bandstructure for the pseudopotential parameters", 0, list);
    auto* params = new UserParamBool("GetParameters", 0,
                                     "Retrieves the Multivalley parameters from the pseudopotential parameters", 0, list);
    UserParamFloat* strain[6];
    // The slots follow the Voigt order of VoigtStrain (xx, yy, zz, yz, xz, xy), not the order of
    // declaration: XYstrain belongs in slot 5, YZstrain in 3 and XZstrain in 4. Changing an index
    // here would feed a shear into the wrong term of the band models.
    strain[0] = new UserParamFloat("Xstrain", 0, "Value of X Strain to compute KP", 0, list);
    strain[1] = new UserParamFloat("Ystrain", 0, "Value of Y Strain to compute KP", 0, list);
    strain[2] = new UserParamFloat("Zstrain", 0, "Value of Z Strain to compute KP", 0, list);
    strain[5] = new UserParamFloat("XYstrain", 0, "Value of XY Strain to compute KP", 0, list);
    strain[3] = new UserParamFloat("YZstrain", 0, "Value of YZ Strain to compute KP", 0, list);
    strain[4] = new UserParamFloat("XZstrain", 0, "Value of XZ Strain to compute KP", 0, list);
    auto* solver = new UserParamString("solver", "",
                                       "String solver type (LK, XYZPauli, XYZ, BirPikus, Creemer)", 0, list);
    auto* vt = new UserParamFloat("Vt", 0.025, "Thermal Voltage for Fermi Surface DOS calcuation", 0, list);
    auto* miller = new UserParamString("miller", "(001)<100>", "miller index for effective mass calculation", 0, list);
    auto* update = new UserParamBool("tkplotUpdate", 0, "Update existing kp constant energy surface", 0, list);
    auto* plot = new UserParamBool("tkplot", 0, "Plot the kp constant energy surfaces", 0, list);
    auto* phi = new UserParamFloat("phi", 0, "X axis rotation (deg) for the kp constant energy surface plot", 0, list);
    auto* theta =
        new UserParamFloat("theta", 0, "Z axis rotation (deg) for the kp constant energy surface plot", 0, list);
    auto* width = new UserParamInt("width", 600, "tkplot inner window width", 0, list);
    auto* height = new UserParamInt("height", 600, "tkplot inner window height", 0, list);
    parse.Clear();
    // A nonzero code ends the command here with that code, before a material is looked up or the
    // kp object is touched.
    int code = parse.Parser(argc, argv, "kp");
    if (code != 0) return code;

    Region* mat = parse.MaterParse();
    if (mat == nullptr) {
        ti.AppendResult("Error No Material Specified!");
        return TCL_ERROR;
    }
    KPRequest r;
    r.material = mat->plName();
    r.plotMaterial = mat->pdbName();
    r.Vt = vt->FloatValue();
    r.miller = TextOr(miller, "");
    r.solver = TextOr(solver, "");
    r.width = width->IntValue();
    r.height = height->IntValue();
    // init, clear, tkplot and tkplotUpdate count as soon as they are named, whatever value they
    // carry, while silent, GetBandStructure and GetParameters go by their value.
    r.init = init->IsSpecified();
    r.clear = clear->IsSpecified();
    r.silent = silent->BoolValue() != 0;
    r.bands = bands->BoolValue() != 0;
    r.params = params->BoolValue() != 0;
    r.plot = plot->IsSpecified();
    r.update = update->IsSpecified();
    for (int k = 0; k < 6; ++k) r.strain.e[k] = strain[k]->FloatValue();
    // Only the three axial options count, and a component given as 0 counts too. With a shear
    // alone this stays false, so RunKP answers GetBandStructure with the unstrained table and
    // refuses GetParameters.
    r.axial = strain[0]->IsSpecified() || strain[1]->IsSpecified() || strain[2]->IsSpecified();
    r.phi = phi->FloatValue();
    r.theta = theta->FloatValue();
    return RunKP(interp, r);
}
