#include "plot/SelectCommand.h"

#include <string>

#include "expr/ExprStore.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "pde/PlotVariable.h"
#include "plot/NodeEvaluation.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

const char* const def_name = "Z_Plot_Var";

namespace {

// The names of the stored real and vector node fields, each followed by a
// blank.
std::string StoredNodeFields(const FieldServer& f) {
    std::string names;
    for (BaseData* d : f.fields()) {
        bool kind = d->Type() == FieldServer::kRealData || d->Type() == FieldServer::kVectorData;
        if (kind && d->Store(Element::kNode)) names += d->name() + " ";
    }
    return names;
}

// The expression store is compacted however the evaluation ends.
struct CompactOnExit {
    ~CompactOnExit() { GlobalExpr.Compact(); }
};

// Number of live expression nodes, each typed store sorted first.
long SortedExpressionCount() {
    for (int k = 0; k < kExprTypeCount; ++k) GlobalExpr.store(k).Sort();
    return GlobalExpr.LiveCount();
}

// The structure's real node field of that name, made when there is none;
// null when a field of that name exists but has no node values.
RealData* NodeField(FieldServer& f, const std::string& name) {
    RealData* r = f.RealFindMatch(name);
    if (r == nullptr) r = new RealData(f, Element::kNode, name.c_str());
    return r->DefinedOn(Element::kNode) ? r : nullptr;
}

}  // namespace

int sel_var_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "select");
    UserParamList& list = parse.List();
    auto* lst = new UserParamBool("list", 0, "list all available data fields", 0, list);
    auto* name = new UserParamString("name", nullptr, "new field name", 0, list);
    new UserParamBool("real", 0, "list real data fields", 0, list);
    auto* store = new UserParamBool("store", 0, "write to a file?", 0, list);
    auto* z = new UserParamString("z", nullptr, "expression to evaluate", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Select");
    if (fs == nullptr || fs->MaxNodes() == 0) throw TervanError("No Grid Defined", {"TERVAN", "SELECT"});
    if (code != 0) return code;
    FieldServer& f = *fs;

    bool zGiven = z->IsSpecified() != 0;
    bool storeGiven = store->IsSpecified() != 0;
    if ((lst->IsSpecified() && lst->BoolValue()) || (!zGiven && !storeGiven)) {
        ti.AppendResult(StoredNodeFields(f));
        return TCL_OK;
    }
    if (!zGiven) return TCL_OK;

    SelectBuf = z->StringValue() != nullptr ? z->StringValue() : "";
    ti.AppendResult("Parsing Equation...\n");
    CompactOnExit compact;
    RealData* plot = NodeField(f, def_name);
    if (plot == nullptr) return TCL_OK;
    plot->SetStore(0);
    *plot = 0.0;
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kInterface || m->kind() == Mesh::kGas) continue;
        EvaluateAtNodes(ti, SelectBuf, *m, *plot);
    }
    out::Write("Select Command Solutions Left " + std::to_string(SortedExpressionCount()) + "\n");

    if (name->IsSpecified() && name->StringValue() != nullptr) {
        RealData* copy = NodeField(f, name->StringValue());
        if (copy != nullptr && copy != plot) {
            if (storeGiven) copy->SetStore(store->BoolValue() != 0 ? 1 : 0);
            *copy = *plot;
        }
    }
    return TCL_OK;
}
