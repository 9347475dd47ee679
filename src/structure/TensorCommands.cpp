// The `line` and `region` commands: parse, check, one call into the
// builder TensorInit.
#include "structure/TensorCommands.h"

#include <memory>
#include <optional>
#include <string>

#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "structure/TensorProduct.h"

// Turns the Tcl commands `line` and `region` into records in the shared builder TensorInit. Each
// handler registers its parameters on a ParamParse list, runs the parser and returns a nonzero
// code before the builder is touched. Lines of one direction must arrive in increasing order,
// while a region may come before its lines, because its tags are stored as text and looked up only
// when the grid is planned.
int LineCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The switch's choices live here and outlive the parser that holds them.
    UserParamList dirChoices(3);
    ParamParse parse(ti, "line");
    UserParamList& list = parse.List();

    new UserParamBool("x.dir", 0, "line at constant x", 0, dirChoices);
    auto* ydir = new UserParamBool("y.dir", 0, "line at constant y", 0, dirChoices);
    auto* zdir = new UserParamBool("z.dir", 0, "line at constant z", 0, dirChoices);
    new UserParamSwitch("dir", dirChoices, "which direction?", 0, list);
    auto* location = new UserParamFloat("location", 0.0, "location of line", 0, list);
    auto* spacing = new UserParamFloat("spacing", 0.01, "desired spacing", 0, list);
    auto* tag = new UserParamString("tag", nullptr, "line name", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "line");
    if (code != 0) return code;

    auto given = [](const UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    // z is tested before y, and x is the fallback, so a line given without a direction lies at
    // constant x.
    TensorProduct::Direction d = given(zdir)   ? TensorProduct::kZ
                                 : given(ydir) ? TensorProduct::kY
                                               : TensorProduct::kX;
    double scale = simopts.lengthScale;
    double at = location->FloatValue() * scale;
    // The sign carries meaning: PlanLines shortens only values above the interval length, so a
    // negated request is never capped. With a scale of 1e-4, a spacing of 0.05 is stored as -5e-6.
    // The 0.01 default is never stored, since an omitted spacing becomes kNoSpacing.
    double sp = spacing->IsSpecified() ? -(spacing->FloatValue() * scale) : DataLine::kNoSpacing;
    TensorInit.AddLine(d, at, sp, tag->GivenText());
    return TCL_OK;
}

int RegionCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "region");
    UserParamList& list = parse.List();

    parse.AddAllBulkMaterials(0);
    static const char* const kNames[6] = {"xlo", "xhi", "ylo", "yhi", "zlo", "zhi"};
    static const char* const kHelps[6] = {"low x tag name",  "high x tag name", "low y tag name",
                                          "high y tag name", "low z tag name",  "high z tag name"};
    UserParam* tags[6];
    // The name order matches UserReg::Side, so slot s can be copied straight across below.
    for (int s = 0; s < 6; ++s) tags[s] = new UserParamString(kNames[s], nullptr, kHelps[s], 0, list);
    auto* aniso = new UserParamBool("aniso", 0, "anisotropic mesh region", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "region");
    if (code != 0) return code;

    Region* chosen = parse.MaterParse();
    Material* material = chosen != nullptr ? MatchMaterial(chosen->pdbName()) : nullptr;
    if (material == nullptr)
        throw TervanError("A material must be specified with the region command", {"TERVAN", "REGION"});

    auto region = std::make_unique<UserReg>(material, aniso->BoolValue() ? 1 : 0);
    for (int s = 0; s < 6; ++s) region->tag[s] = tags[s]->GivenText();
    // TensorInit owns the record from here on.
    TensorInit.AddRegion(region.release());
    return TCL_OK;
}
