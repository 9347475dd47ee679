// The `newton` command: one algebraic equation F(u) = 0 solved for a
// solution variable at every node of the current structure's bulk meshes
// (or of one material's), node by node, with Newton steps that may be
// damped. A failure (no variable, an equation that does not parse or
// split, a spatial or time term, a zero or non-finite derivative, no
// convergence within the iteration cap, a numerical failure of the
// evaluation) is a Tcl error and leaves every value as it was before the
// command.
#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/NodeValues.h"
#include "expr/ParseEqn.h"
#include "expr/StaticMatrix.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/AssemblyInfo.h"
#include "pde/ExprNodes.h"
#include "pde/PartialDiffEq.h"
#include "pde/PdeCommands.h"
#include "pde/SolutionExpr.h"
#include "pde/Solver.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"


namespace {

// Iterations allowed per mesh before the command gives up.
constexpr int kIterationCap = 100;

// The values of a field at the nodes of the meshes it is restored on.
class Snapshot {
public:
    // Covers every bulk mesh, not only the chosen material's, and must be taken before the first
    // step changes the field. It holds node pointers, so the nodes have to outlive it.
    Snapshot(RealData& f, FieldServer& s) : field_(f) {
        for (Mesh* m : s.bulkMeshes())
            for (Node* n : m->Nodes())
                if (n != nullptr) saved_.emplace_back(n, f[*n]);
    }
    void Restore() {
        for (auto& [n, v] : saved_) field_[*n] = v;
    }

private:
    RealData& field_;
    std::vector<std::pair<Node*, double>> saved_;
};

// A step of the damped Newton method.
double Damped(double d, double D) {
    // D must be above zero. r measures the step in units of D, and the sign is split off so that
    // steps up and down are damped alike.
    const double r = std::fabs(d) / D, sigma = d > 0 ? 1.0 : -1.0;
    if (r <= 1) return d;
    // With D = 1, a step of 4 shrinks to about 3.03.
    if (r <= 5) return sigma * D * std::pow(r, 0.8);
    // Beyond 5 D growth is only logarithmic: with D = 1, a step of 100 becomes about 10.4. The
    // factor makes both branches meet at r = 5, where each gives about 3.62 D, so the damped step
    // has no jump.
    return sigma * D * std::log(r) * 2.2516546245065925;
}

// Solves on one mesh; 0, or 1 with the reason in the result.
int SolveMesh(TclInterp_cl& ti, FieldServer& f, Mesh& m, const SolutionID& s, RealData& u, const std::string& text,
              bool damp, double D) {
    Region& region = FieldServer::RegionOf(m);
    Expr* tree = ParseEqn(ti, f, text, kParseCommand, region, nullptr);
    if (tree == nullptr) {
        ti.AppendResult("Parsing Equation...\n");
        return 1;
    }
    // Releases the tree on every way out. Being declared before the equations, it is destroyed
    // after them, so they are gone when the reference is dropped.
    struct Release {
        Expr* e;
        ~Release() { e->Deref(); }
    } release{tree};
    PartialDiffEq eq(*tree, s, m, ti);
    if (eq.SplitTerms()) {
        ti.AppendResult("Failed in Split Terms for ", region.pdbName());
        return 1;
    }
    // Each node is solved by itself with a single division, which holds only if F at a node
    // depends on no neighbour and no earlier time.
    if (eq.SpatialCount() > 0 || eq.TimeCount() > 0) {
        ti.ResetResult();
        ti.AppendResult("Resolving Equation...\n", "Found Spatial or Time Dependent Term");
        return 1;
    }
    // eq stays F while the copy is turned into its derivative by the solved variable, so both are
    // evaluated at the same values.
    PartialDiffEq d(eq);
    d.Derivative(s);
    {
        std::ostringstream os;
        os << d << "\n";
        out::Write(os.str());
    }
    m.SetNodalIndices();
    // Gathers the nodes of both equations, as one info serves the two evaluations.
    ExprNodeSet used;
    eq.CollectNodes(used);
    d.CollectNodes(used);
    NodeInfo info;
    info.cacheNodes = &used;
    NodeValues R(1, 1, 1);
    StaticMatrix J;
    for (int it = 0; it < kIterationCap; ++it) {
        // Rebuilt for every iteration, because the loop below empties it.
        ElementQueue q(m.Nodes().count() + 2);
        for (Node* n : m.Nodes())
            if (n != nullptr) q.Build(*n);
        double E = 0.0;
        while (info.Set(m, q, kSteady) > 0) {
            // F and F' are both evaluated for the whole batch before any of its values is written.
            eq.PreCompute(info);
            d.PreCompute(info);
            eq.Assemble(info, R, 0);
            d.Assemble(info, J);
            for (int i = 0; i < info.length; ++i) {
                Node& n = *info.nb(0).node[i];
                const double F = R[0][0][i];
                // A derivative without an area term is taken as zero and J is not read. The
                // division then gives infinity or, when F is also 0, NaN, and the test below
                // refuses both.
                const double Fp = d.AreaCount() > 0 ? J.block(0, 0).at(0, 0)[i] : 0.0;
                const double step = F / Fp;
                if (!std::isfinite(F) || !std::isfinite(step)) {
                    std::ostringstream os;
                    os << "newton: the equation or its derivative is " << (std::isfinite(F) ? "zero" : "not finite")
                       << " at the node at " << n.position() << " of " << region.pdbName()
                       << " (F = " << F << ", F' = " << Fp << ")";
                    ti.ResetResult();
                    ti.AppendResult(os.str());
                    return 1;
                }
                // The finite test above sees the raw step; damping only changes what is applied.
                const double sstep = damp ? Damped(step, D) : step;
                const double old = u[n];
                u[n] = old - sstep;
                // Relative change of the step actually applied. The added 1 keeps the division
                // valid at old = 0: from 99, a step of 1 gives 0.01 and adds 0.0001 to E.
                const double rel = sstep / (std::fabs(old) + 1.0);
                E += rel * rel;
            }
        }
        std::ostringstream os;
        os << "Iteration " << E << "\n";
        out::Write(os.str());
        // No later step is tried from such values; the loop ends in the no-convergence message.
        if (!std::isfinite(E)) break;
        // E is a sum over the mesh, not a mean, so the test tightens with node count: 100 nodes
        // each changing by 5e-5 give 2.5e-7 and pass, 1000 such nodes give 2.5e-6 and do not. The
        // last step is already applied, and a mesh without nodes passes at once.
        if (E <= 1e-6) return 0;
    }
    ti.ResetResult();
    ti.AppendResult("newton: no convergence on ", region.pdbName(), " within ", std::to_string(kIterationCap),
                    " iterations");
    return 1;
}

}  // namespace

// Checks the variable, equation and damping before touching the structure, so a refused call
// creates no solution. Meshes are then solved one after another, with one snapshot behind them
// all.
int newton_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "solves an algebraic equation for a solution variable at every node");
    UserParamList& list = parse.List();
    UserParam* eqn = new UserParamString("eqn", nullptr, "equation to solve", 0, list);
    UserParam* damp = new UserParamFloat("damp", 0.0, "damping parameter", 0, list);
    UserParam* var = new UserParamString("var", nullptr, "variable to solve for", 0, list);
    parse.AddAllBulkMaterials(0);
    parse.AddSolutions(0);
    parse.Clear();
    int code = parse.Parser(argc, argv, "newton");
    if (code != 0) return code;

    SolutionID* s = nullptr;
    // An explicit var takes precedence over a solution named as an option.
    if (var->IsSpecified() && var->StringValue() != nullptr)
        s = MatchSolutionID(var->StringValue());
    else
        s = parse.SolParse();
    if (s == nullptr) {
        ti.AppendResult("have to specify a solution name");
        return TCL_ERROR;
    }
    if (!eqn->IsSpecified() || eqn->StringValue() == nullptr) {
        ti.AppendResult("newton: no equation (eqn) given");
        return TCL_ERROR;
    }
    if (s->dim()) {
        ti.AppendResult("newton: ", s->name(), " is a vector variable; newton solves scalar variables only");
        return TCL_ERROR;
    }
    // Giving the option turns damping on; its sign is dropped, so -0.5 acts as 0.5.
    const bool damped = damp->IsSpecified() > 0;
    const double D = std::fabs(damp->FloatValue());
    // Damped divides by D. Written as a negation, the test refuses NaN as well as 0.
    if (damped && !(D > 0)) {
        ti.AppendResult("newton: the damping value must not be 0");
        return TCL_ERROR;
    }
    FieldServer& f = *fs;
    InstallSolutionHooks();
    Solution* sol = FindSolution(f, *s);
    if (sol == nullptr) {
        sol = new Solution(f, *s, 0.0);
        Solutions(f).append(sol);
    }
    sol->DCInit(f, 0.0);
    RealData& u = *sol->valueField;
    // Null selects every bulk mesh.
    Region* chosen = parse.MatSpecified() ? parse.MaterParse() : nullptr;
    const std::string text = eqn->StringValue();

    // Taken once, ahead of all meshes: if the second fails, the values already converged on the
    // first are undone too.
    Snapshot before(u, f);
    try {
        std::vector<Mesh*> meshes;
        for (Mesh* m : f.bulkMeshes())
            if (chosen == nullptr || &FieldServer::RegionOf(*m) == chosen) meshes.push_back(m);
        for (Mesh* m : meshes) {
            if (SolveMesh(ti, f, *m, *s, u, text, damped, D)) {
                before.Restore();
                return TCL_ERROR;
            }
        }
    } catch (...) {
        // An exception gets the same rollback as a refused mesh before it travels on.
        before.Restore();
        GlobalExpr.ClearCache();
        throw;
    }
    GlobalExpr.ClearCache();
    return TCL_OK;
}
