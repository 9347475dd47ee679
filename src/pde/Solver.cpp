/*
 * Turns the registry of variables and the parameter database into a numbered system of equations
 * for one structure. The sorted list of solved variables gives the rows, and the meshes or bounds
 * give the columns, of two tables of equation objects, so the list is sorted before the tables are
 * made and must keep its order afterwards. Walking those tables sets up offsets and numbers, with
 * node equations first and bound equations last. The variable ranges, the equation map and the
 * block layout handed to a matrix all rest on that numbering. Database and procedure failures
 * travel up as non-zero codes, while broken internal bookkeeping panics.
 */
#include "pde/Solver.h"

#include <tcl.h>

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ExprStore.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/Matrix.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "pde/AssemblyInfo.h"
#include "pde/CouplingClip.h"
#include "pde/CpuSeconds.h"
#include "pde/SolutionExpr.h"
#include "pde/SpatialTerm.h"
#include "shell/DynString.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"

using pdeclock::CpuSeconds;

namespace {

// The return value tells only whether the query itself failed; whether the key exists comes back
// in avail, which is zeroed first. Callers therefore test both: a failure usually stops set-up, a
// missing key just means nothing to do.
int Available(Tcl_Interp* interp, const PdbPath& path, int& avail) {
    avail = 0;
    return pdbIsAvailable(interp, avail, path) != TCL_OK ? 1 : 0;
}

// The equation of the variable in the region is of a kind the solver
// solves (not constant).
bool Solved(const SolutionID& s, const Region& r) { return s.Find(&r).kind != EqnComplex::kConstant; }

}  // namespace

// Keeps a plain pointer to the structure, which must outlive the solver.
Solver::Solver(FieldServer& structure, Tcl_Interp* interp, SolverType type)
    : structure_(&structure), interp_(interp), solverType_(type) {
    InstallSolutionHooks();
    InstallStrainHooks();
}

// The equation objects are destroyed before the equations held by the variables are cleared. The
// clearing walks the whole shared registry, so it also reaches variables this solver never listed.
Solver::~Solver() {
    meshPDEs_.clear();
    boundPDEs_.clear();
    for (SolutionID* s : SolList()) {
        s->defaultEqn().ClearEquation();
        for (EqnComplex& e : s->regionEqns()) e.ClearEquation();
    }
}

// Finds the mesh by address in its own server's list. The result is the column of the mesh in
// meshPDEs_, so the mesh list must keep its order while the table is in use.
int Solver::MeshIndex(const Mesh& m) {
    MeshList& list = m.server().meshes();
    for (int j = 0; j < list.count(); ++j)
        if (list[j] == &m) return j;
    VESK_panic("self-consistency error in creating pde's");
}

// Null has two meanings here: the solution is not in the solve list, or it is listed but has no
// equation on this mesh.
GenericPDE* Solver::PDEptr(const Solution& s, const Mesh& m) const {
    for (size_t i = 0; i < solveList_.size(); ++i)
        if (*solveList_[i] == s) return meshPDE(static_cast<int>(i), MeshIndex(m));
    return nullptr;
}

int Solver::isSteady(const Solution& s, const Mesh& m) const {
    GenericPDE* p = PDEptr(s, m);
    return p == nullptr ? 1 : p->IsSteady();
}

// The kind is checked first because the cast to InterfaceMesh below is unchecked. Either side may
// be null and is then passed over.
int Solver::InterfaceSol(const Solution& s, const Mesh& m) const {
    if (m.kind() != Mesh::kInterface) throw TervanError("can only ask for interface solutions on interface meshes");
    const auto& im = static_cast<const InterfaceMesh&>(m);
    if (PDEptr(s, m) != nullptr) return 1;
    for (const Mesh* side : {im.side1(), im.side2()})
        if (side != nullptr && PDEptr(s, *side) != nullptr) return 1;
    return 0;
}

// Indices outside the table give null, which also covers calls made before MakeGenericEqns, when
// the table is still empty.
GenericPDE* Solver::meshPDE(int i, int j) const {
    if (i < 0 || static_cast<size_t>(i) >= meshPDEs_.size()) return nullptr;
    const auto& row = meshPDEs_[static_cast<size_t>(i)];
    return j >= 0 && static_cast<size_t>(j) < row.size() ? row[static_cast<size_t>(j)].get() : nullptr;
}

GenericPDE* Solver::boundPDE(int i, int b) const {
    if (i < 0 || static_cast<size_t>(i) >= boundPDEs_.size()) return nullptr;
    const auto& row = boundPDEs_[static_cast<size_t>(i)];
    return b >= 0 && static_cast<size_t>(b) < row.size() ? row[static_cast<size_t>(b)].get() : nullptr;
}

int Solver::Setup() {
    CreateSolutions();
    // The short-circuit keeps the order and stops at the first failure. Sorting must come first
    // because the equation tables are indexed by position in the solve list.
    if (SortforBlock() || MakeGenericEqns() || CheckEquations()) {
        setupStatus_ = 1;
        return setupStatus_;
    }
    // Symbolic has already numbered the equations once. EqnNumber restarts its count at 0, so
    // running it again below replaces those numbers instead of adding to them.
    setupStatus_ = Symbolic();
    if (setupStatus_ == 0) {
        EqnNumber();
        Mapping();
    }
    return setupStatus_;
}

// Variables solved on this structure: always, or (solve mode "if present")
// when every listed field exists.
void Solver::CreateSolutions() {
    solveList_.clear();
    // Guards against two variables leading to the same Solution object; only the first is listed,
    // since a second entry would give it two rows of equations.
    std::unordered_set<const Solution*> listed;
    for (SolutionID* s : SolList()) {
        if (s->solveMode() == SolutionID::kNeverSolved) continue;
        if (s->solveMode() == SolutionID::kSolvedIfPresent) {
            int n = 0;
            const char** words = nullptr;
            const std::string list = s->presentList();
            bool all = true;
            // A null interpreter means a malformed list leaves no error message. A list with no
            // words passes the test, because no field is found missing.
            if (Tcl_SplitList(nullptr, list.c_str(), &n, &words) == TCL_OK) {
                for (int k = 0; k < n; ++k)
                    if (structure_->RealFindMatch(words[k]) == nullptr) all = false;
                // Tcl_SplitList allocates the array and its strings as one block, so a single free
                // releases both, and only a successful split has anything to free.
                Tcl_Free(reinterpret_cast<char*>(words));
            } else {
                // A list that cannot be split counts as fields not present, so the variable is
                // left out without an error.
                all = false;
            }
            if (!all) continue;
        }
        Solution& sol = EnsureSolution(*structure_, *s);
        if (listed.insert(&sol).second) solveList_.push_back(&sol);
    }
    for (Solution* s : solveList_) s->SetBoundCount(structure_->bounds().count());
}

// Reorders the solve list into diagonal blocks. "IsDiag" variables become heads in their present
// order, each followed by the variables its "BlockWith" names, and whatever remains forms blocks
// of one. With A, B, C, D where B is the only head and names "D A", the order becomes B, A, D, C
// and blockStart_ becomes 1, 0, 0, 1, 1.
int Solver::SortforBlock() {
    Tcl_Interp* ti = interp_.interp();
    std::vector<Solution*> remaining = solveList_, heads, sorted;
    const size_t before = remaining.size();
    for (bool found = true; found;) {
        found = false;
        for (size_t k = 0; k < remaining.size(); ++k) {
            int avail = 0, diag = 0;
            const PdbPath path = {"DiffBlock", remaining[k]->variable().name(), "IsDiag"};
            // A failed query is treated like a missing key: the variable is simply not a head. The
            // scan restarts after each erase because the positions have shifted.
            if (Available(ti, path, avail) || !avail) continue;
            if (pdbgetBoolean(ti, diag, path) != TCL_OK || !diag) continue;
            heads.push_back(remaining[k]);
            remaining.erase(remaining.begin() + static_cast<long>(k));
            found = true;
            break;
        }
    }
    // One slot more than there are variables, so the end of the list can be marked as a start too.
    blockStart_.assign(before + 1, 0);
    for (Solution* h : heads) {
        const size_t p = sorted.size();
        sorted.push_back(h);
        blockStart_[p] = 1;
        const PdbPath path = {"DiffBlock", h->variable().name(), "BlockWith"};
        int avail = 0;
        if (Available(ti, path, avail) || !avail) continue;
        DynString text;
        int n = 0;
        const char** words = nullptr;
        if (pdbgetString(ti, text, path) != TCL_OK || Tcl_SplitList(nullptr, text.text(), &n, &words) != TCL_OK) {
            interp_.ResetResult();
            interp_.AppendResult("the BlockWith value of ", h->variable().name(), " is not a list of solution names");
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            SolutionID* s = MatchSolutionID(words[k]);
            // Names that match no registered variable are skipped. So are heads and variables
            // already taken by an earlier block, since those are no longer in remaining.
            if (s == nullptr) continue;
            for (size_t r = 0; r < remaining.size(); ++r)
                if (remaining[r]->variable() == *s) {
                    // Each partner goes in directly behind the head, so partners end up in the
                    // reverse of their listed order.
                    sorted.insert(sorted.begin() + static_cast<long>(p) + 1, remaining[r]);
                    remaining.erase(remaining.begin() + static_cast<long>(r));
                    break;
                }
        }
        Tcl_Free(reinterpret_cast<char*>(words));
    }
    for (Solution* r : remaining) {
        blockStart_[sorted.size()] = 1;
        sorted.push_back(r);
    }
    blockStart_[sorted.size()] = 1;
    // Every variable must have moved to exactly one place; a lost or doubled one would misalign
    // the equation tables built from this list.
    if (sorted.size() != before) VESK_panic("SortforBlock: length at end not equal to length at end contact ROZ ");
    solveList_ = sorted;
    blockRecords_.clear();
    blockOptions_.clear();
    for (size_t k = 0; k < sorted.size(); ++k) {
        // Only the first variable of a block is asked for "SolverOpt"; the setting of its partners
        // is not read.
        if (!blockStart_[k]) continue;
        BlockRecord r;
        const PdbPath path = {"DiffBlock", sorted[k]->variable().name(), "SolverOpt"};
        int avail = 0;
        long opt = 0;
        if (!Available(ti, path, avail) && avail && pdbgetSwitch(ti, opt, path) == TCL_OK && opt == 1) r.solverOpt = 1;
        blockRecords_.push_back(r);
        // Kept apart from the records because SetBlock replaces those with a list that may leave
        // out blocks, while this one stays indexed by block of the solve order.
        blockOptions_.push_back(r.solverOpt);
    }
    blockCount_ = static_cast<int>(blockRecords_.size());
    return 0;
}

// Builds both tables from scratch, with null wherever a variable has no equation. Each mesh is
// finished for all variables before the next one starts, and bounds come after all meshes.
int Solver::MakeGenericEqns() {
    const size_t ns = solveList_.size();
    MeshList& meshes = structure_->meshes();
    const int nm = meshes.count();
    const int nb = structure_->bounds().count();
    meshPDEs_.clear();
    boundPDEs_.clear();
    // A new generation marks earlier results as belonging to other equations, and the matrices
    // kept for the old ones are dropped with it.
    ++equationsGeneration_;
    keptMatrices_.clear();
    meshPDEs_.resize(ns);
    boundPDEs_.resize(ns);
    for (auto& row : meshPDEs_) row.resize(static_cast<size_t>(nm));
    for (auto& row : boundPDEs_) row.resize(static_cast<size_t>(nb));
    out::Write("MAXMESH  " + std::to_string(nm) + "\nMAXREFLECT  " + std::to_string(nb) + "\nMAXSOL  " +
               std::to_string(ns) + "\n");
    // Marks the first mesh of each region, so that the region's "EquationProc" runs once per
    // variable. For meshes in regions P, Q, P the marks are 1, 1, 0.
    std::vector<int> runProc(static_cast<size_t>(nm), 0);
    for (int j = 0; j < nm; ++j) {
        int k = 0;
        Region& r = FieldServer::RegionOf(*meshes[j]);
        for (int i = 0; i < j; ++i)
            if (&FieldServer::RegionOf(*meshes[i]) == &r) ++k;
        out::Write(" mater " + r.pdbName() + " fnd " + std::to_string(k) + " index " + std::to_string(j) + "\n");
        runProc[static_cast<size_t>(j)] = k == 0 ? 1 : 0;
    }
    for (int j = 0; j < nm; ++j)
        for (size_t i = 0; i < ns; ++i)
            if (MakePDE(*meshes[j], i, runProc[static_cast<size_t>(j)])) return 1;
    BoundList& bounds = structure_->bounds();
    for (int j = 0; j < nb; ++j) {
        Bound& b = *bounds[j];
        out::Write("Boundary Number " + b.name() + " " + std::to_string(j) + " " + std::to_string(b.number()) + "\n");
        // The bound's own number serves as its column in boundPDEs_, so it has to agree with its
        // place in the list.
        if (b.number() != j) VESK_panic("boundary number mismatch");
        for (size_t i = 0; i < ns; ++i)
            if (MakePDE(b, i)) return 1;
    }
    return 0;
}

// Returning 0 covers both an equation made and none wanted; 1 is kept for failures. Gas and
// invisible meshes, circuit variables and constant equations leave their slot null.
int Solver::MakePDE(Mesh& m, size_t i, int runProc) {
    if (m.kind() == Mesh::kGas || m.kind() == Mesh::kInvisible) return 0;
    const SolutionID& v = solveList_[i]->variable();
    Region& r = FieldServer::RegionOf(m);
    if (v.circuit() || !Solved(v, r)) return 0;
    const bool isInterface = m.kind() == Mesh::kInterface;
    std::string m1, m2;
    if (isInterface) {
        auto& im = static_cast<InterfaceMesh&>(m);
        bool any = false;
        for (Mesh* side : {im.side1(), im.side2()})
            if (side != nullptr && Solved(v, FieldServer::RegionOf(*side))) any = true;
        // An interface gets an equation only if the variable is solved in at least one adjoining
        // region.
        if (!any) return 0;
        if (im.side1() != nullptr) m1 = FieldServer::RegionOf(*im.side1()).pdbName();
        if (im.side2() != nullptr) m2 = FieldServer::RegionOf(*im.side2()).pdbName();
    }
    Tcl_Interp* ti = interp_.interp();
    const std::string n = r.pdbName(), s = v.name();
    int avail = 0;
    // The path is tested one level at a time, so a region or variable absent from the database
    // ends quietly before any deeper key is read.
    if (Available(ti, {n}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s, "EquationProc"}, avail)) return 1;
    // This runs before "Equation" is looked up below, so an equation the procedure stores in the
    // database is found.
    if (avail && runProc) {
        DynString proc;
        if (pdbgetString(ti, proc, {n, s, "EquationProc"}) != TCL_OK) return 1;
        if (proc.str() != "NULL" && interp_.EvalObjv({proc.str(), n, s}) != TCL_OK) {
            interp_.AppendResult("\nEquation procedure ", proc.str(), " failed for ", n, " and ", s);
            return 1;
        }
    }
    if (isInterface) {
        int a0 = 0, a1 = 0, a2 = 0;
        if (Available(ti, {n, s, "Equation"}, a0)) return 1;
        if (!m1.empty() && Available(ti, {n, s, m1, "Equation"}, a1)) return 1;
        if (!m2.empty() && Available(ti, {n, s, m2, "Equation"}, a2)) return 1;
        // One object serves the whole interface, made if the shared key or the key of either
        // side's material holds an equation.
        if (a0 || a1 || a2) meshPDEs_[i][static_cast<size_t>(MeshIndex(m))] = std::make_unique<GenericBC>(interp_, m, v);
        return 0;
    }
    if (Available(ti, {n, s, "Equation"}, avail)) return 1;
    if (avail) meshPDEs_[i][static_cast<size_t>(MeshIndex(m))] = std::make_unique<GenericPDE>(interp_, m, v);
    return 0;
}

// Uses the bound's name where the mesh version uses the region's. There is no run-once flag,
// because each bound is visited once per variable and its procedure runs on that visit.
int Solver::MakePDE(Bound& b, size_t i) {
    const SolutionID& v = solveList_[i]->variable();
    Tcl_Interp* ti = interp_.interp();
    const std::string n = b.name(), s = v.name();
    int avail = 0;
    if (Available(ti, {n}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s}, avail)) return 1;
    // Whether the variable is solved is decided by the region the bound belongs to.
    if (!avail || !Solved(v, b.region())) return 0;
    if (Available(ti, {n, s, "EquationProc"}, avail)) return 1;
    if (avail) {
        DynString proc;
        if (pdbgetString(ti, proc, {n, s, "EquationProc"}) != TCL_OK) return 1;
        if (proc.str() != "NULL" && interp_.EvalObjv({proc.str(), n, s}) != TCL_OK) {
            interp_.AppendResult("\nEquation procedure ", proc.str(), " failed for ", n, " and ", s);
            return 1;
        }
    }
    if (Available(ti, {n, s, "Equation"}, avail)) return 1;
    if (avail) boundPDEs_[i][static_cast<size_t>(b.number())] = std::make_unique<ReflectPDE>(interp_, b, v);
    return 0;
}

// Sets up every solved variable's storage for this solver's type and clears
// its equation numbers.
void Solver::InitStorage() {
    for (Solution* s : solveList_) {
        // The test order matters: a variable with dim() set gets per-dimension storage in every
        // solver type except AC, where all variables take ACInit.
        if (s->variable().dim() && solverType_ != kSolverAC)
            s->DimensionInit(*structure_, 0.0, structure_->dimension());
        else if (solverType_ == kSolverAC)
            s->ACInit(*structure_, 0.0);
        else if (solverType_ == kSolverDevice)
            s->DCInit(*structure_, 0.0);
        else
            s->TranInit(*structure_, 0.0);
        s->ClearEqnNum(solverType_);
    }
}

// Sets up offsets for each equation object, then settles the node weights, numbers the unknowns
// and counts the matrix entries. It stops at the first object whose SetOffsets returns non-zero,
// after logging its line.
int Solver::Symbolic() {
    double clock = CpuSeconds();
    InitStorage();
    equationCount_ = 0;
    MeshList& meshes = structure_->meshes();
    BoundList& bounds = structure_->bounds();
    for (size_t i = 0; i < solveList_.size(); ++i) {
        const std::string& name = solveList_[i]->variable().name();
        for (size_t j = 0; j < meshPDEs_[i].size(); ++j) {
            GenericPDE* p = meshPDEs_[i][j].get();
            if (p == nullptr) continue;
            int r = p->SetOffsets(solverType_, solveList_, equationCount_);
            std::ostringstream os;
            os << name << " " << FieldServer::RegionOf(*meshes[static_cast<int>(j)]).pdbName() << " "
               << equationCount_ << " " << CpuSeconds() - clock << "\n";
            out::Write(os.str());
            clock = CpuSeconds();
            if (r) return r;
        }
        for (size_t j = 0; j < boundPDEs_[i].size(); ++j) {
            GenericPDE* p = boundPDEs_[i][j].get();
            if (p == nullptr) continue;
            int r = p->SetOffsets(solverType_, solveList_, equationCount_);
            std::ostringstream os;
            os << name << " " << bounds[static_cast<int>(j)]->name() << " " << equationCount_ << " "
               << CpuSeconds() - clock << "\n";
            out::Write(os.str());
            clock = CpuSeconds();
            if (r) return r;
        }
    }
    // The node weights are summed once per mesh (by its first equation) and
    // never by bound equations.
    for (size_t j = 0; j < static_cast<size_t>(meshes.count()); ++j) {
        bool first = true;
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (GenericPDE* p = meshPDEs_[i][j].get(); p != nullptr && p->pde() != nullptr) {
                p->SetSumWeights(first ? 1 : 0);
                first = false;
            }
    }
    for (size_t i = 0; i < solveList_.size(); ++i)
        for (auto& p : boundPDEs_[i])
            if (p) p->SetSumWeights(0);
    // The numbers must exist before the non-zero entries are counted.
    EqnNumber();
    nonZeroCount_ = 0;
    EachPDE([&](GenericPDE& p) { nonZeroCount_ += p.NumberNZero(); });
    GlobalExpr.Compact();
    cacheNodes_.clear();
    // The nodes are gathered after Compact, so the set reflects the store as it stands once
    // compaction is done.
    EachPDE([&](GenericPDE& p) { p.CollectNodes(cacheNodes_); });
    ++equationsGeneration_;
    keptMatrices_.clear();
    return 0;
}

// Numbers from 1, all node equations of one variable after another, then all bound equations. Two
// variables with 100 node equations each get the ranges 1 to 100 and 101 to 200, and the bounds
// start at 201. Storage is set up anew first, which clears the old numbers.
int Solver::EqnNumber() {
    InitStorage();
    equationCount_ = 0;
    meshRange_.assign(solveList_.size(), {1, 0});
    for (size_t i = 0; i < solveList_.size(); ++i) {
        const int first = equationCount_ + 1;
        for (auto& p : meshPDEs_[i])
            if (p) p->SetEqnNumbers(solverType_, equationCount_);
        // A variable that added no equations gets a range whose first is one above its last, such
        // as 101 to 100; SetBlock relies on this to skip it.
        meshRange_[i] = {first, equationCount_};
    }
    structure_->coordinates().compact();
    for (size_t i = 0; i < solveList_.size(); ++i)
        for (auto& p : boundPDEs_[i])
            if (p) p->SetEqnNumbers(solverType_, equationCount_);
    Solution::NumberingChanged();
    // These vectors are indexed by equation number, so what they held under the former numbering
    // no longer applies.
    for (VectorDynamic* v : {&startRhs_, &midRhs_, &scatterRhs_}) {
        v->ReSize(equationCount_);
        *v = 0.0;
    }
    return 0;
}

int Solver::InitProcedures() {
    Tcl_Interp* ti = interp_.interp();
    for (Solution* s : solveList_) {
        const SolutionID& v = s->variable();
        // Runs per mesh, not per region: a region with two meshes has its procedure called twice
        // for each variable.
        for (Mesh* m : structure_->meshes()) {
            const std::string n = FieldServer::RegionOf(*m).pdbName();
            int avail = 0;
            if (Available(ti, {n}, avail)) return 1;
            if (!avail) continue;
            if (Available(ti, {n, v.name()}, avail)) return 1;
            if (!avail) continue;
            if (Available(ti, {n, v.name(), "InitProc"}, avail)) return 1;
            if (!avail) continue;
            DynString proc;
            int rc = pdbgetString(ti, proc, {n, v.name(), "InitProc"});
            if (rc != TCL_OK) return rc;
            rc = interp_.EvalObjv({proc.str(), n, v.name()});
            if (rc != TCL_OK) {
                interp_.AppendResult("\nInitialization Procedure won't run in ", n, " and ", v.name(), "\n",
                                     proc.str(), " ", n, " ", v.name());
                return rc;
            }
        }
    }
    return 0;
}

int Solver::CleanGenericEqns() {
    Tcl_Interp* ti = interp_.interp();
    int failures = 0;
    auto clean = [&](const std::string& n, const SolutionID& v) {
        int avail = 0;
        // A failed lookup is passed over like a missing key and does not add to the failure count.
        if (Available(ti, {n, v.name(), "SolCleanUp"}, avail) || !avail) return;
        DynString proc;
        if (pdbgetString(ti, proc, {n, v.name(), "SolCleanUp"}) != TCL_OK ||
            interp_.EvalObjv({proc.str(), n, v.name()}) != TCL_OK) {
            PrintError("clean-up procedure failed for " + n + " and " + v.name() + ": " + interp_.Result());
            ++failures;
        }
    };
    for (Mesh* m : structure_->meshes())
        for (Solution* s : solveList_) {
            const SolutionID& v = s->variable();
            Region& r = FieldServer::RegionOf(*m);
            if (!v.circuit() && Solved(v, r)) clean(r.pdbName(), v);
        }
    // Bounds are tried for every solved variable, without the circuit and constant-equation tests
    // used for meshes.
    for (Bound* b : structure_->bounds())
        for (Solution* s : solveList_) clean(b->name(), s->variable());
    return failures;
}

// Resets the count and the first record's lower bound only. The block starts and options from
// SortforBlock stay, so SetBlock can still build a layout.
void Solver::Block() {
    blockCount_ = 0;
    if (blockRecords_.empty()) blockRecords_.resize(1);
    blockRecords_[0].lower = 1;
}

// Merges the node ranges of variables in the same block and skips empty ranges. With ranges 1 to
// 100, 101 to 200 and 201 to 300, block starts 1, 0, 1 and 310 equations in all, the blocks are 1
// to 200 and 201 to 310. Needs the ranges of the latest EqnNumber.
void Solver::SetBlock(Matrix& m) {
    std::vector<int> lower, upper;
    std::vector<BlockRecord> records;
    const size_t ns = std::min(solveList_.size(), meshRange_.size());
    size_t b = 0, lastBlock = 0;  // blocks of the solve order
    for (size_t i = 0; i < ns; ++i) {
        // The block number advances before the empty-range test, so a block without equations is
        // still counted and blockOptions_ stays aligned with it.
        if (i > 0 && i < blockStart_.size() && blockStart_[i]) ++b;
        const auto [lo, hi] = meshRange_[i];
        if (lo > hi) continue;
        // Compares block numbers instead of start marks, because the first variable of a block may
        // have no equations and a later one then opens the record.
        if (!records.empty() && lastBlock == b) {
            upper.back() = hi;
            records.back().upper = hi;
            continue;
        }
        BlockRecord r;
        if (b < blockOptions_.size()) r.solverOpt = blockOptions_[b];
        r.lower = lo;
        r.upper = hi;
        lower.push_back(lo);
        upper.push_back(hi);
        records.push_back(r);
        lastBlock = b;
    }
    if (equationCount_ > 0) {
        // Reached when only bounds have equations: a single block is opened here and stretched
        // below to cover 1 to equationCount_.
        if (lower.empty()) {
            lower.push_back(1);
            upper.push_back(0);
            records.push_back(BlockRecord());
            records.back().lower = 1;
        }
        upper.back() = equationCount_;
        records.back().upper = equationCount_;
    }
    if (simopts.verbosity >= 2)
        for (const BlockRecord& r : records) {
            std::ostringstream os;
            os << " new stuff lower " << r.lower << " upper " << r.upper << " solver opt " << r.solverOpt << "\n";
            out::Write(os.str());
        }
    blockRecords_ = records;
    blockCount_ = static_cast<int>(records.size());
    m.SetBlock(lower, upper);
}

// Only mesh equations that exist at the call receive the velocity. The new generation keeps
// matrices stored under the earlier velocity from matching a later key.
void Solver::SetWind(LocationData* w) {
    wind_ = w;
    ++equationsGeneration_;
    for (auto& row : meshPDEs_)
        for (auto& p : row)
            if (p) p->SetVelocity(w);
}

void Solver::UpWind(Matrix&, Vector&, Vector&, Mesh&) {
    if (wind_ != nullptr) throw TervanError("up-winding of a grid velocity is not available", {"TERVAN", "SOLVER"});
}

// Starts from the identity map, then lets each object enter its own changes, a variable's bound
// objects ahead of its mesh objects. Equations count from 1, so the map has one extra entry and
// index 0 stands for no equation: 3 equations start as 0, 1, 2, 3.
void Solver::Mapping() {
    Block();
    equationMap_.assign(static_cast<size_t>(equationCount_) + 1, 0);
    for (size_t k = 0; k < equationMap_.size(); ++k) equationMap_[k] = static_cast<long>(k);
    for (size_t i = 0; i < solveList_.size(); ++i) {
        for (auto& p : boundPDEs_[i])
            if (p) p->EquationMapping(solverType_, equationMap_);
        for (auto& p : meshPDEs_[i])
            if (p) p->EquationMapping(solverType_, equationMap_);
    }
    // Announced again after EqnNumber because the map, which is part of the numbering's content,
    // has now changed as well.
    Solution::NumberingChanged();
}
