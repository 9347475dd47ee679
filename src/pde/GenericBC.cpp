/*
 * Puts equations on the nodes of an interface mesh, using the assembly and update machinery of
 * GenericPDE. SetOffsets reads the equation texts, SetEquations parses and splits them, and
 * NumberEquations hands out rows where the interface needs its own. The "Fixed" flag steers what
 * follows: when set, EquationMapping sends the side-one rows to side two, while the interface's
 * own assembly and updates ignore the map, so that the freed side-one rows carry the interface
 * equation. Numbers must exist before the mapping is built, and the mapping before assembly, since
 * each step reads what the one before left.
 */
#include "pde/PDEObjects.h"

#include <cmath>

#include "batch/ElementInfo.h"
#include "expr/Expr.h"
#include "expr/ExprStore.h"
#include "expr/ParseEqn.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/Matrix.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "pde/PDEObjectsImpl.h"
#include "shell/Error.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

using namespace pdeobjects;

GenericBC::GenericBC(TclInterp_cl& interp, Mesh& mesh, const SolutionID& variable)
    : GenericPDE(interp, mesh, variable) {
    // The methods below cast mesh_ to InterfaceMesh without testing it, so the kind is settled
    // here.
    if (mesh.kind() != Mesh::kInterface) VESK_panic("Called a boundary condition constructor on bulk mesh");
}

// BuildFromTree calls this right before it splits the terms, so the side equations are attached
// here, in time for the split. A side for which no text was given is passed as null.
std::unique_ptr<PartialDiffEq> GenericBC::MakeEquation(Expr& tree) {
    auto eq = std::make_unique<InterfacePDE>(tree, *variable_, *mesh_, *interp_);
    eq->SetSideEquations(side1_, side2_);
    return eq;
}

int GenericBC::SetOffsets(SolverType t, const std::vector<Solution*>& unknowns, int& count) {
    const std::string N = RegionName(), S = variable_->name();
    if (SetConvParams(N)) return 1;
    auto& im = static_cast<InterfaceMesh&>(*mesh_);
    const std::string M1 = im.side1() != nullptr ? FieldServer::RegionOf(*im.side1()).pdbName() : "";
    const std::string M2 = im.side2() != nullptr ? FieldServer::RegionOf(*im.side2()).pdbName() : "";
    Tcl_Interp* ti = interp_->interp();
    std::string own, s1, s2;
    // A ReadText result above 0 is a failure and one below 0 a missing text. Missing is no error
    // here: an interface may have its own equation, side equations, both or neither.
    int r0 = ReadText(ti, {N, S, "Equation"}, own);
    if (r0 > 0) {
        interp_->AppendResult("No Equation for ", N, " and ", S, " available");
        return 1;
    }
    int fixed = 0;
    if (ReadBool(ti, {N, S, "Fixed"}, fixed)) return 1;
    // A side without a mesh has an empty name and counts as missing (-1), so no parameter with an
    // empty region name is looked up.
    int r1 = M1.empty() ? -1 : ReadText(ti, {N, S, M1, "Equation"}, s1);
    int r2 = M2.empty() ? -1 : ReadText(ti, {N, S, M2, "Equation"}, s2);
    if (r1 > 0 || r2 > 0) return 1;
    return SetEquations(t, r0 == 0 ? own : "", r1 == 0 ? s1 : "", r2 == 0 ? s2 : "", fixed, unknowns, count);
}

int GenericBC::SetEquations(SolverType t, const std::string& own, const std::string& side1,
                            const std::string& side2, int fixed, const std::vector<Solution*>& unknowns, int& count) {
    const std::string N = RegionName(), S = variable_->name();
    fixed_ = fixed;
    Region& region = FieldServer::RegionOf(*mesh_);
    Expr* tree = nullptr;
    if (!own.empty()) {
        tree = ParseEqn(*interp_, *structure_, own, kParsePDE, region, nullptr);
        if (tree == nullptr) {
            interp_->AppendResult("interface equation for ", N, " and ", S, " doesn't parse");
            return 1;
        }
    } else {
        // With no equation text there is still a tree to split: it is made from the variable's own
        // storage, which has to exist first.
        Solution* storage = &EnsureSolution(*structure_, *variable_);
        tree = GlobalExpr.SolMakeMatch(*variable_, structure_, storage, region, static_cast<ExprModifier>(6));
    }
    // Fills one side slot. Empty text is a success that leaves the slot alone. The new tree is
    // parsed before the old one is released, so a parse failure keeps what the slot held.
    auto parseSide = [&](const std::string& text, Expr*& slot) {
        if (text.empty()) return 0;
        Expr* e = ParseEqn(*interp_, *structure_, text, kParsePDE, region, nullptr);
        if (e == nullptr) {
            interp_->AppendResult("interface equation for ", N, " and ", S, " doesn't parse");
            return 1;
        }
        if (slot != nullptr) slot->Deref();
        slot = e;
        return 0;
    };
    // tree_ has not taken over the new main tree yet, so a side that fails to parse must release
    // it here; the former tree_ and pde_ stay in use.
    if (parseSide(side1, side1_) || parseSide(side2, side2_)) {
        tree->Deref();
        return 1;
    }
    if (tree_ != nullptr) tree_->Deref();
    tree_ = tree;
    int failed = BuildFromTree(*tree_, unknowns);
    // The side equations are held by the interface equation from here on.
    for (Expr** e : {&side1_, &side2_})
        if (*e != nullptr) {
            (*e)->Deref();
            *e = nullptr;
        }
    // Tested after the side trees are released, so that their references are dropped whether or
    // not the build succeeded.
    if (failed) {
        interp_->AppendResult("Fault in Split Terms for ", N, " and ", S);
        return 1;
    }
    // A vector variable has no equations of its own at interface nodes:
    // without an interface equation the sides' equations are all there is;
    // one that would need its own unknowns is refused.
    ownEquation_ = !own.empty();
    if (variable_->dim() && ownEquation_ && pde_->NeedInterfaceNumber()) {
        interp_->AppendResult("the interface equation for ", N, " and ", S,
                              " needs unknowns of its own, which a vector variable does not have at interfaces");
        return 1;
    }
    return NumberEquations(t, count);
}

// Finds the node of side 1 or 2 that shares the mesh point of interface node n. A missing side
// mesh, point or node ends in an exception, so callers use the result unchecked.
Node& GenericBC::Side(Node& n, int side) const {
    auto& im = static_cast<InterfaceMesh&>(*mesh_);
    Mesh* m = side == 1 ? im.side1() : im.side2();
    Node* o = (m != nullptr && n.point() != nullptr) ? n.point()->NodeofRegion(*m) : nullptr;
    if (o == nullptr)
        throw TervanError("the interface node of " + RegionName() + " has no node of side " + std::to_string(side) +
                              " at its point",
                          {"TERVAN", "SOLVER"});
    return *o;
}

// Numbers start at count + 1, leaving 0 to mean "no equation". With count at 10, the first
// small-signal node gets 11 (real) and 12 (imaginary), the next 13 and 14; the other solvers give
// 11, 12 and so on. Unlike NumberNode, this overwrites numbers already present and shares none
// with other nodes.
int GenericBC::NumberEquations(SolverType t, int& count) {
    if (pde_ == nullptr || solution_ == nullptr || !pde_->NeedInterfaceNumber()) return 0;
    if (variable_->dim()) {
        if (ownEquation_) VESK_panic("dimensional solution with unqiue interface equation?");
        return 0;
    }
    if (t == kSolverAC) {
        IntData* re = solution_->realEqnNumbers;
        IntData* im = solution_->imagEqnNumbers;
        if (re == nullptr || im == nullptr) throw SetupError("no small-signal equation numbers of " + variable_->name());
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) {
                (*re)[*n] = ++count;
                (*im)[*n] = ++count;
            }
        return 0;
    }
    IntData* f = solution_->eqnNumbers;
    for (Node* n : mesh_->Nodes())
        if (n != nullptr) (*f)[*n] = ++count;
    return 0;
}

// The number fields a solver type uses for a scalar variable.
std::vector<IntData*> GenericBC::Fields(SolverType t) const {
    std::vector<IntData*> out;
    for (int c = 0; c < components(); ++c) {
        if (t == kSolverAC) {
            out.push_back(ACNumbers(*solution_, 0, c));
            out.push_back(ACNumbers(*solution_, 1, c));
        } else {
            out.push_back(Numbers(*solution_, c));
        }
    }
    return out;
}

// Redirects side-one rows to side two. If side one has number 7 and side two 12, map[7] becomes
// 12: bulk contributions to equation 7 are added to row 12, and row 7 is left for the interface
// equation. Without "Fixed" the map is not touched.
void GenericBC::EquationMapping(SolverType t, EquationMap& map) {
    if (!fixed_ || solution_ == nullptr) return;
    for (IntData* f : Fields(t)) {
        if (f == nullptr) continue;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            Node& p1 = Side(*n, 1);
            Node& p2 = Side(*n, 2);
            long a = Magnitude((*f)[p1]);
            if (a > 0) map[static_cast<size_t>(a)] = (*f)[p2];
        }
    }
}

void GenericBC::ACAssemble(ElementInfo& info, Matrix& A, Vector& rhs, const EquationMap& map) {
    ACAssembleBatch(info, A, rhs, map, !fixed_);
}

// With "Fixed" the side-one rows hold the interface's own equations, so
// the side-one small-signal parts are this object's to store.
UpdateReport GenericBC::ACUpdate(Vector& x, IntData& done, const EquationMap& map) {
    UpdateReport r = ACUpdateNodes(x, done, map, !fixed_);
    if (!fixed_ || pde_ == nullptr) return r;
    const int nc = components();
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr) continue;
        Node& p1 = Side(*n, 1);
        // Bulk updates leave nodes with redirected rows unmarked, which is why side one is still
        // open here; the mark stops a second write.
        if (done[p1] != 0) continue;
        MarkDone(p1, done);
        for (int c = 0; c < nc; ++c) {
            IntData* re = ACNumbers(*solution_, 0, c);
            IntData* im = ACNumbers(*solution_, 1, c);
            if (re == nullptr || im == nullptr) continue;
            const long a = Magnitude((*re)[p1]) - 1, b = Magnitude((*im)[p1]) - 1;
            if (a < 0) continue;
            SetValue(p1, *ACField(*solution_, 0, c), x[static_cast<int>(a)]);
            if (b >= 0) SetValue(p1, *ACField(*solution_, 1, c), x[static_cast<int>(b)]);
        }
    }
    return r;
}

long GenericBC::NumberNZero() {
    return 18L * components() * static_cast<long>(unknowns_.size()) * mesh_->Nodes().count();
}

void GenericBC::Assemble(ElementInfo& info, Matrix* A, Vector& rhs, const EquationMap& map) {
    AssembleBatch(info, A, rhs, map, !fixed_);
}

void GenericBC::TimeScatter(int tp, Vector& v, double c, const EquationMap& map) {
    if (pde_ == nullptr) return;
    scatter_.ReSize(pde_->TimeLength());
    pde_->TimeScatter(tp, scatter_, c);
    const int nc = components();
    for (int k = 0; k < nc; ++k) {
        IntData* f = Numbers(*solution_, k);
        if (f == nullptr) continue;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            long e = (*f)[*n];
            if (e <= 0) continue;
            long m = map[static_cast<size_t>(e)];
            long target = (!fixed_ && m > 0) ? m : e;
            // The scatter vector holds three node slots per interface node, of which the first is
            // read. With one component, node index 4 reads entry 12; with two components, its
            // second one reads entry 25.
            const int slot = 3 * n->nodalIndex() * nc + k;
            if (slot < scatter_.size()) v[static_cast<int>(target - 1)] += scatter_[slot];
        }
    }
}

// Only rows without time terms: a time-dependent interface equation keeps
// its share of the start-of-step right-hand side.
void GenericBC::ClearVector(SolverType t, Vector& v) {
    if (pde_ == nullptr || !IsSteady()) return;
    for (IntData* f : Fields(t)) {
        if (f == nullptr) continue;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            long e = Magnitude((*f)[*n]) - 1;
            if (e >= 0) v[static_cast<int>(e)] = 0.0;
        }
    }
}

UpdateReport GenericBC::Update(Vector& dx, Vector& rhs, IntData& done, const EquationMap& map) {
    UpdateReport r;
    r.updateWhere = r.rhsWhere = Label();
    if (pde_ == nullptr) return r;
    IntData* numbers[3];
    RealData* values[3];
    const int nc = UpdateFields(numbers, values);
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr || done[*n] != 0) continue;
        MarkDone(*n, done);
        // NodeUpdate needs these per-node sums, but they are not stored for interface nodes.
        double rsq = 0.0, usq = 0.0;
        for (int c = 0; c < nc; ++c) NodeUpdate(*n, *numbers[c], *values[c], dx, rhs, map, !fixed_, r, rsq, usq);
    }
    if (!fixed_) return r;
    // With "Fixed" the solved step of side one sits in its own rows, which the bulk update skipped
    // because the map moved them. It is applied here in full, with neither damping nor the clamp
    // at zero that NodeUpdate has.
    for (Node* n : mesh_->Nodes()) {
        if (n == nullptr) continue;
        Node& p1 = Side(*n, 1);
        if (done[p1] != 0) continue;
        done[p1] = 1;
        for (int c = 0; c < nc; ++c) {
            IntData* f = Numbers(*solution_, c);
            RealData* field = variable_->dim() ? solution_->componentFields[c] : solution_->valueField;
            if (f == nullptr || field == nullptr) continue;
            long k = Magnitude((*f)[p1]) - 1;
            if (k < 0) continue;
            const double q = rhs[static_cast<int>(k)];
            r.rhsSquares += q * q;
            if (std::fabs(q) > r.rhsMax) r.rhsMax = std::fabs(q);
            // A value of 2 with a step of 0.1, Rel.Error 0.01 and Abs.Error 1e-6 enters as 0.1 /
            // 0.020001, about 5, where 1 would be a step just at the tolerance.
            const double v = (*field)[p1], d = dx[static_cast<int>(k)];
            (*field)[p1] = v - d;
            Enter(r, d / (std::fabs(v * relError_) + absError_));
            // Hands back the step as stored, which can differ from d by rounding.
            if (writeSteps_) dx[static_cast<int>(k)] = v - (*field)[p1];
        }
    }
    return r;
}
