// The `mater` command: lists the regions of the run or the materials of the
// current structure, creates a material, sets its colour, adds an alias.
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/FieldsCommands.h"
#include "fields/PlotColors.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// Gives each region its own line. Aliases are listed for bulk materials only, so another region
// shows just its name.
std::string AllRegions(bool bulkOnly) {
    std::string out;
    for (Region* r : RegList()) {
        if (bulkOnly && !r->isType(kBulkMaterial)) continue;
        out += r->pdbName() + " ";
        if (r->isType(kBulkMaterial) && r->aliases().count() > 0) {
            out += "aliased to ";
            for (const std::string& a : r->aliases().names()) out += a + " ";
        }
        out += "\n";
    }
    return out;
}

// Names each material once, in mesh order, and gives an empty text when there is no structure.
std::string StructureMaterials() {
    std::string out;
    if (fs == nullptr) return out;
    std::vector<const Region*> seen;
    for (Mesh* m : fs->bulkMeshes()) {
        const Region* r = &FieldServer::RegionOf(*m);
        bool known = false;
        // Compares regions by value and not by address, so two meshes with equal regions add one
        // name.
        for (const Region* s : seen) known = known || *s == *r;
        if (known) continue;
        seen.push_back(r);
        out += r->pdbName() + " ";
    }
    return out;
}

}  // namespace

// Either lists or edits, not both: "all" is tested before "list", and each returns before the
// name, colour or alias is looked at.
int mater_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList colors(16);
    ParamParse parse(ti, "mater");
    UserParamList& list = parse.List();
    auto* all = new UserParamBool("all", 0, "list all defined materials", 0, list);
    auto* inStructure = new UserParamBool("list", 0, "list the materials in the structure", 0, list);
    auto* bulk = new UserParamBool("bulk", 0, "list only bulk materials", 0, list);
    auto* add = new UserParamBool("add", 0, "create a new material", 0, list);
    auto* name = new UserParamString("name", nullptr, "new material name", 0, list);
    auto* alias = new UserParamString("alias", nullptr, "material alias", 0, list);
    AddColors(parse, colors);

    parse.Clear();
    int code = parse.Parser(argc, argv, "mater");
    if (code != 0) return code;

    if (all->BoolValue()) {
        ti.AppendResult(AllRegions(bulk->BoolValue() != 0));
        return TCL_OK;
    }
    if (inStructure->BoolValue()) {
        ti.AppendResult(StructureMaterials());
        return TCL_OK;
    }

    // Null marks an option that was not given, and the tests below rely on it.
    const char* nameText = name->IsSpecified() ? name->StringValue() : nullptr;
    const char* aliasText = alias->IsSpecified() ? alias->StringValue() : nullptr;
    if (add->BoolValue() && nameText == nullptr) {
        ti.AppendResult("must specify the name of the new material");
        return TCL_ERROR;
    }
    // Every check comes before the first change.
    Material* material = nameText != nullptr ? MatchMaterial(nameText) : nullptr;
    // A material that exists checks the alias itself. One still to be created cannot, so only the
    // text is checked, ahead of MakeMaterial.
    if (aliasText != nullptr) {
        if (material != nullptr) material->CheckAlias(aliasText);
        else Region::CheckAliasText(aliasText);
    }
    // Adding a name that already matches creates nothing; the colour and alias then go to the
    // existing material.
    if (add->BoolValue() && material == nullptr) material = MakeMaterial(nameText);
    // Without "add", an unknown name ends here with TCL_OK and no message, and a colour given with
    // it is not applied.
    if (material == nullptr) return TCL_OK;
    if (ColorNamed(parse)) material->SetColor(SelectColor(parse));
    if (aliasText != nullptr) material->AddAlias(aliasText);
    return TCL_OK;
}
