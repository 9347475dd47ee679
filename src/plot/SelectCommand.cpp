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
#include "shell/StructureHold.h"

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

// The structure's real field of that name when it has node values; null
// when there is none. A field of that name without node values is refused
// (TervanError naming it) rather than written through.
RealData* ExistingNodeField(FieldServer& f, const std::string& name) {
    RealData* r = f.RealFindMatch(name);
    if (r != nullptr && !r->DefinedOn(Element::kNode))
        throw TervanError("the field " + name + " has no node values", {"TERVAN", "SELECT", name});
    return r;
}

// An unnamed node field deleted with the guard unless kept.
class ScratchField {
public:
    explicit ScratchField(FieldServer& f) : f_(f), d_(new RealData(f, Element::kNode, nullptr)) {}
    ~ScratchField() {
        if (d_ != nullptr) f_.DataDelete(*d_);
    }
    ScratchField(const ScratchField&) = delete;
    ScratchField& operator=(const ScratchField&) = delete;
    RealData& operator*() { return *d_; }

private:
    FieldServer& f_;
    RealData* d_;
};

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
    // The equation's Tcl parts run while the values are gathered.
    StructureHold hold(&f, f.name(), "select");

    bool zGiven = z->IsSpecified() != 0;
    bool storeGiven = store->IsSpecified() != 0;
    if ((lst->IsSpecified() && lst->BoolValue()) || (!zGiven && !storeGiven)) {
        ti.AppendResult(StoredNodeFields(f));
        return TCL_OK;
    }
    if (!zGiven) return TCL_OK;

    std::string text = z->StringValue() != nullptr ? z->StringValue() : "";
    std::string copyName = name->IsSpecified() && name->StringValue() != nullptr ? name->StringValue() : "";
    if (!copyName.empty()) CheckFieldName(copyName, "select name");
    // Everything is checked and evaluated before anything is changed: a
    // failed select keeps the previous text and values of the plot variable.
    RealData* plot = ExistingNodeField(f, def_name);
    RealData* copy = copyName.empty() ? nullptr : ExistingNodeField(f, copyName);
    CompactOnExit compact;
    {
        ScratchField values(f);
        *values = 0.0;
        for (Mesh* m : f.meshes()) {
            if (m->kind() == Mesh::kInterface || m->kind() == Mesh::kGas) continue;
            // A named field is refused a value that is not finite; the
            // plot variable alone may hold one, which the graphs leave out.
            EvaluateAtNodes(ti, text, *m, *values, !copyName.empty());
        }
        if (plot == nullptr) {
            plot = new RealData(f, Element::kNode, def_name);
        }
        *plot = *values;
    }
    plot->SetStore(0);
    SelectBuf = text;
    ti.AppendResult("Parsing Equation...\n");
    out::Write("Select Command Solutions Left " + std::to_string(SortedExpressionCount()) + "\n");

    if (!copyName.empty() && copy != plot) {
        if (copy == nullptr) {
            copy = new RealData(f, Element::kNode, copyName.c_str());
        }
        if (storeGiven) copy->SetStore(store->BoolValue() != 0 ? 1 : 0);
        *copy = *plot;
    }
    return TCL_OK;
}
