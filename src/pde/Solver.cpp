#include "pde/Solver.h"

#include <sys/resource.h>
#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <iomanip>
#include <sstream>
#include <unordered_set>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/DataField.h"
#include "expr/Expr.h"
#include "expr/ExprHost.h"
#include "expr/ExprStore.h"
#include "expr/FuncExpr.h"
#include "expr/SolExpr.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/Iterate.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "fields/BoundRegion.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "pde/AssemblyInfo.h"
#include "pde/CouplingClip.h"
#include "pde/SolutionExpr.h"
#include "pde/SpatialTerm.h"
#include "shell/DynString.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"

double TotAssTime = 0.0, TotSolTime = 0.0, TotUpdTime = 0.0;
int TotNewtSteps = 0;

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

int Available(Tcl_Interp* interp, const PdbPath& path, int& avail) {
    avail = 0;
    return pdbIsAvailable(interp, avail, path) != TCL_OK ? 1 : 0;
}

// Whether a function gives the same values whenever its arguments do: the
// mathematical functions and the spatial operators, not a random number, a
// material, mechanics or velocity function, a tensor, a delta or a
// quadrature rule.
bool PureFunction(FnType f) {
    switch (f) {
        case kFnMaterial:
        case kFnElastic:
        case kFnStrain:
        case kFnRandn:
        case kFnDelta:
        case kFnTensor:
        case kFnSTensor:
        case kFnVelocity:
        case kFnQuad: return false;
        default: return f >= 0 && f < kFnCount;
    }
}

// The equation of the variable in the region is of a kind the solver
// solves (not constant).
bool Solved(const SolutionID& s, const Region& r) { return s.Find(&r).kind != EqnComplex::kConstant; }

}  // namespace


Solver::Solver(FieldServer& structure, Tcl_Interp* interp, SolverType type)
    : structure_(&structure), interp_(interp), solverType_(type) {
    InstallSolutionHooks();
    InstallStrainHooks();
}

Solver::~Solver() {
    meshPDEs_.clear();
    boundPDEs_.clear();
    for (SolutionID* s : SolList()) {
        s->defaultEqn().ClearEquation();
        for (EqnComplex& e : s->regionEqns()) e.ClearEquation();
    }
}

int Solver::MeshIndex(const Mesh& m) {
    MeshList& list = m.server().meshes();
    for (int j = 0; j < list.count(); ++j)
        if (list[j] == &m) return j;
    VESK_panic("self-consistency error in creating pde's");
}

GenericPDE* Solver::PDEptr(const Solution& s, const Mesh& m) const {
    for (size_t i = 0; i < solveList_.size(); ++i)
        if (*solveList_[i] == s) return meshPDE(static_cast<int>(i), MeshIndex(m));
    return nullptr;
}

int Solver::isSteady(const Solution& s, const Mesh& m) const {
    GenericPDE* p = PDEptr(s, m);
    return p == nullptr ? 1 : p->IsSteady();
}

int Solver::InterfaceSol(const Solution& s, const Mesh& m) const {
    if (m.kind() != Mesh::kInterface) throw TervanError("can only ask for interface solutions on interface meshes");
    const auto& im = static_cast<const InterfaceMesh&>(m);
    if (PDEptr(s, m) != nullptr) return 1;
    for (const Mesh* side : {im.side1(), im.side2()})
        if (side != nullptr && PDEptr(s, *side) != nullptr) return 1;
    return 0;
}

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
    if (SortforBlock() || MakeGenericEqns()) {
        setupStatus_ = 1;
        return setupStatus_;
    }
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
    std::unordered_set<const Solution*> listed;
    for (SolutionID* s : SolList()) {
        if (s->solveMode() == SolutionID::kNeverSolved) continue;
        if (s->solveMode() == SolutionID::kSolvedIfPresent) {
            int n = 0;
            const char** words = nullptr;
            const std::string list = s->presentList();
            bool all = true;
            if (Tcl_SplitList(nullptr, list.c_str(), &n, &words) == TCL_OK) {
                for (int k = 0; k < n; ++k)
                    if (structure_->RealFindMatch(words[k]) == nullptr) all = false;
                Tcl_Free(reinterpret_cast<char*>(words));
            } else {
                all = false;
            }
            if (!all) continue;
        }
        Solution& sol = EnsureSolution(*structure_, *s);
        if (listed.insert(&sol).second) solveList_.push_back(&sol);
    }
    for (Solution* s : solveList_) s->SetBoundCount(structure_->bounds().count());
}

int Solver::SortforBlock() {
    Tcl_Interp* ti = interp_.interp();
    std::vector<Solution*> remaining = solveList_, heads, sorted;
    const size_t before = remaining.size();
    for (bool found = true; found;) {
        found = false;
        for (size_t k = 0; k < remaining.size(); ++k) {
            int avail = 0, diag = 0;
            const PdbPath path = {"DiffBlock", remaining[k]->variable().name(), "IsDiag"};
            if (Available(ti, path, avail) || !avail) continue;
            if (pdbgetBoolean(ti, diag, path) != TCL_OK || !diag) continue;
            heads.push_back(remaining[k]);
            remaining.erase(remaining.begin() + static_cast<long>(k));
            found = true;
            break;
        }
    }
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
            if (s == nullptr) continue;
            for (size_t r = 0; r < remaining.size(); ++r)
                if (remaining[r]->variable() == *s) {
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
    if (sorted.size() != before) VESK_panic("SortforBlock: length at end not equal to length at end contact ROZ ");
    solveList_ = sorted;
    blockRecords_.clear();
    blockOptions_.clear();
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (!blockStart_[k]) continue;
        BlockRecord r;
        const PdbPath path = {"DiffBlock", sorted[k]->variable().name(), "SolverOpt"};
        int avail = 0;
        long opt = 0;
        if (!Available(ti, path, avail) && avail && pdbgetSwitch(ti, opt, path) == TCL_OK && opt == 1) r.solverOpt = 1;
        blockRecords_.push_back(r);
        blockOptions_.push_back(r.solverOpt);
    }
    blockCount_ = static_cast<int>(blockRecords_.size());
    return 0;
}

int Solver::MakeGenericEqns() {
    const size_t ns = solveList_.size();
    MeshList& meshes = structure_->meshes();
    const int nm = meshes.count();
    const int nb = structure_->bounds().count();
    meshPDEs_.clear();
    boundPDEs_.clear();
    ++equationsGeneration_;
    keptMatrices_.clear();
    meshPDEs_.resize(ns);
    boundPDEs_.resize(ns);
    for (auto& row : meshPDEs_) row.resize(static_cast<size_t>(nm));
    for (auto& row : boundPDEs_) row.resize(static_cast<size_t>(nb));
    out::Write("MAXMESH  " + std::to_string(nm) + "\nMAXREFLECT  " + std::to_string(nb) + "\nMAXSOL  " +
               std::to_string(ns) + "\n");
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
        if (b.number() != j) VESK_panic("boundary number mismatch");
        for (size_t i = 0; i < ns; ++i)
            if (MakePDE(b, i)) return 1;
    }
    return 0;
}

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
        if (!any) return 0;
        if (im.side1() != nullptr) m1 = FieldServer::RegionOf(*im.side1()).pdbName();
        if (im.side2() != nullptr) m2 = FieldServer::RegionOf(*im.side2()).pdbName();
    }
    Tcl_Interp* ti = interp_.interp();
    const std::string n = r.pdbName(), s = v.name();
    int avail = 0;
    if (Available(ti, {n}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s, "EquationProc"}, avail)) return 1;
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
        if (a0 || a1 || a2) meshPDEs_[i][static_cast<size_t>(MeshIndex(m))] = std::make_unique<GenericBC>(interp_, m, v);
        return 0;
    }
    if (Available(ti, {n, s, "Equation"}, avail)) return 1;
    if (avail) meshPDEs_[i][static_cast<size_t>(MeshIndex(m))] = std::make_unique<GenericPDE>(interp_, m, v);
    return 0;
}

int Solver::MakePDE(Bound& b, size_t i) {
    const SolutionID& v = solveList_[i]->variable();
    Tcl_Interp* ti = interp_.interp();
    const std::string n = b.name(), s = v.name();
    int avail = 0;
    if (Available(ti, {n}, avail)) return 1;
    if (!avail) return 0;
    if (Available(ti, {n, s}, avail)) return 1;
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
    EqnNumber();
    nonZeroCount_ = 0;
    EachPDE([&](GenericPDE& p) { nonZeroCount_ += p.NumberNZero(); });
    GlobalExpr.Compact();
    cacheNodes_.clear();
    EachPDE([&](GenericPDE& p) { p.CollectNodes(cacheNodes_); });
    ++equationsGeneration_;
    keptMatrices_.clear();
    return 0;
}

int Solver::EqnNumber() {
    InitStorage();
    equationCount_ = 0;
    meshRange_.assign(solveList_.size(), {1, 0});
    for (size_t i = 0; i < solveList_.size(); ++i) {
        const int first = equationCount_ + 1;
        for (auto& p : meshPDEs_[i])
            if (p) p->SetEqnNumbers(solverType_, equationCount_);
        meshRange_[i] = {first, equationCount_};
    }
    structure_->coordinates().compact();
    for (size_t i = 0; i < solveList_.size(); ++i)
        for (auto& p : boundPDEs_[i])
            if (p) p->SetEqnNumbers(solverType_, equationCount_);
    Solution::NumberingChanged();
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
    for (Bound* b : structure_->bounds())
        for (Solution* s : solveList_) clean(b->name(), s->variable());
    return failures;
}

void Solver::Block() {
    blockCount_ = 0;
    if (blockRecords_.empty()) blockRecords_.resize(1);
    blockRecords_[0].lower = 1;
}

void Solver::SetBlock(Matrix& m) {
    std::vector<int> lower, upper;
    std::vector<BlockRecord> records;
    const size_t ns = std::min(solveList_.size(), meshRange_.size());
    size_t b = 0, lastBlock = 0;  // blocks of the solve order
    for (size_t i = 0; i < ns; ++i) {
        if (i > 0 && i < blockStart_.size() && blockStart_[i]) ++b;
        const auto [lo, hi] = meshRange_[i];
        if (lo > hi) continue;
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
    Solution::NumberingChanged();
}

void Solver::Assemble(Matrix& A, Vector& rhs) {
    switch (timeMethod_) {
        case kSteady: LoadSteady(&A, rhs); break;
        case kTRStage: LoadTR(&A, rhs); break;
        case kBDFStage: LoadBDF(&A, rhs); break;
        case kTR2Stage: LoadTR2(&A, rhs); break;
        case kACDisc: LoadAC(A, rhs); break;
        case kHarmonicBalance: throw TervanError("harmonic balance is not available", {"TERVAN", "SOLVER"});
        default: break;
    }
}

void Solver::AssembleRhs(Vector& rhs) {
    switch (timeMethod_) {
        case kSteady: LoadSteady(nullptr, rhs); break;
        case kTRStage: LoadTR(nullptr, rhs); break;
        case kBDFStage: LoadBDF(nullptr, rhs); break;
        case kTR2Stage: LoadTR2(nullptr, rhs); break;
        default: VESK_panic("a right-hand side alone asked of a small-signal or harmonic load");
    }
}

bool Solver::JacobianConstant() const {
    if (timeMethod_ != kSteady && timeMethod_ != kTRStage && timeMethod_ != kBDFStage && timeMethod_ != kTR2Stage)
        return false;
    return !JacobianReadsUnknowns();
}

bool Solver::JacobianReadsUnknowns() const {
    for (const auto* table : {&meshPDEs_, &boundPDEs_})
        for (const auto& row : *table)
            for (const auto& p : row)
                if (p && p->JacobianReadsUnknowns()) return true;
    return false;
}

bool Solver::MatrixKey::operator==(const MatrixKey& o) const {
    return method == o.method && step == o.step && equations == o.equations && numbering == o.numbering &&
           layouts == o.layouts && std::equal(options, options + 4, o.options);
}

bool Solver::FixedExpressions() {
    if (fixedFor_ == equationsGeneration_) return fixed_;
    fixedFor_ = equationsGeneration_;
    fixed_ = false;
    for (const Expr* e : cacheNodes_.nodes()) {
        switch (e->type()) {
            case kConstExpr:
            case kPlaceExpr:
            case kSumExpr:
            case kPrdExpr:
            case kComExpr:
            case kPowExpr:
            case kRelExpr:
            case kIFTExpr: break;
            case kFuncExpr:
                if (!PureFunction(static_cast<const FuncExpr*>(e)->fn())) return false;
                break;
            case kDataField:
                // Coordinates move only with the grid; a stored field may
                // change between any two loads.
                if (static_cast<const DataField*>(e)->dtype() == DataField::kStored) return false;
                break;
            case kSolExpr: {
                // A solved variable's values change every load, but no
                // Jacobian reads them (JacobianReadsUnknowns); any other
                // variable may be changed between loads by someone else.
                const auto* v = static_cast<const SolExpr*>(e);
                if (v->retired() || v->structure() != structure_ || v->modifier() == kModReal ||
                    v->modifier() == kModImag)
                    return false;
                bool solved = false;
                for (const Solution* x : solveList_) solved = solved || x->variable() == v->variable();
                if (!solved) return false;
                break;
            }
            default: return false;  // time, temperature, tensors, circuits
        }
    }
    fixed_ = true;
    return true;
}

void Solver::NumberingContent(std::vector<uint64_t>& out) const {
    out.clear();
    out.push_back(static_cast<uint64_t>(equationCount_));
    for (long m : equationMap_) out.push_back(static_cast<uint64_t>(m));
    MeshList& meshes = structure_->meshes();
    BoundList& bounds = structure_->bounds();
    for (const Solution* s : solveList_) {
        for (const IntData* f : {s->eqnNumbers, s->componentEqnNumbers[0], s->componentEqnNumbers[1],
                                 s->componentEqnNumbers[2]}) {
            out.push_back(f != nullptr ? 1 : 0);
            if (f == nullptr) continue;
            for (Mesh* m : meshes) {
                if (m == nullptr || !f->DefinedOn(Element::kNode)) continue;
                out.push_back(static_cast<uint64_t>(m->Nodes().count()));
                for (Node* n : m->Nodes())
                    out.push_back(n != nullptr ? static_cast<uint64_t>(std::as_const(*f)[*n]) : ~uint64_t(0));
            }
        }
        for (int kind = 0; kind < Solution::kBoundEqnKinds; ++kind)
            for (int b = 0; b < bounds.count(); ++b) out.push_back(static_cast<uint64_t>(s->BoundEqn(kind, b)));
    }
    for (int b = 0; b < bounds.count(); ++b) {
        const NodeSeq& nodes = bounds[b]->nodes();
        out.push_back(static_cast<uint64_t>(nodes.count()));
        for (int k = 0; k < nodes.count(); ++k) out.push_back(reinterpret_cast<uintptr_t>(nodes[k]));
        const ElementSeq& els = bounds[b]->elements();
        out.push_back(static_cast<uint64_t>(els.count()));
        for (int k = 0; k < els.count(); ++k) out.push_back(reinterpret_cast<uintptr_t>(els[k]));
    }
}

bool Solver::KeyMatrix(MatrixKey& key) {
    if (solverType_ == kSolverAC || wind_ != nullptr || !JacobianConstant() || !FixedExpressions()) return false;
    BoundList& bounds = structure_->bounds();
    for (int j = 0; j < bounds.count(); ++j)
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (static_cast<size_t>(j) < boundPDEs_[i].size() && boundPDEs_[i][static_cast<size_t>(j)] &&
                bounds[j]->elementsStale())
                return false;
    // The numbers are read again after anything renumbered; the same
    // numbers keep the generation.
    if (!numberingKnown_ || numberingSeen_ != Solution::NumberingStamp()) {
        NumberingContent(numberingScratch_);
        if (!numberingKnown_ || numberingScratch_ != numberingContent_) {
            numberingContent_.swap(numberingScratch_);
            ++numberingGeneration_;
        }
        numberingKnown_ = true;
        numberingSeen_ = Solution::NumberingStamp();
    }
    key.method = timeMethod_;
    key.step = 0;
    if (timeMethod_ != kSteady) std::memcpy(&key.step, &timeStep_, sizeof key.step);
    key.equations = equationsGeneration_;
    key.numbering = numberingGeneration_;
    key.layouts.clear();
    for (Mesh* m : structure_->meshes()) key.layouts.push_back(m != nullptr ? m->layoutStamp() : 0);
    key.options[0] = MorOpt[kLumpedElements];
    key.options[1] = MorOpt[kQuadDerivatives];
    key.options[2] = nodalPass_;
    key.options[3] = keepBatches_;
    return true;
}

void Solver::KeepMatrix(const MatrixKey& key, const Matrix& A) {
    KeptMatrix* slot = nullptr;
    for (KeptMatrix& k : keptMatrices_)
        if (k.key == key) slot = &k;
    if (slot == nullptr && keptMatrices_.size() < kKeptMatrices) {
        keptMatrices_.emplace_back();
        slot = &keptMatrices_.back();
    }
    if (slot == nullptr) {
        slot = &keptMatrices_[0];
        for (KeptMatrix& k : keptMatrices_)
            if (k.used < slot->used) slot = &k;
    }
    slot->key = key;
    slot->used = ++keptUses_;
    if (!A.TakeFinishedValues(slot->values)) slot->values.layout = 0;
}

bool Solver::PutBackMatrix(const MatrixKey& key, Matrix& A) {
    for (KeptMatrix& k : keptMatrices_) {
        if (!(k.key == key) || k.values.layout == 0) continue;
        if (!A.PutFinishedValues(k.values)) return false;
        k.used = ++keptUses_;
        ++putBackCount_;
        return true;
    }
    return false;
}

void Solver::LoadSteady(Matrix* A, Vector& rhs) {
    SetSteady();
    Load(A, rhs);
}

void Solver::LoadTR(Matrix* A, Vector& rhs) { LoadTrapezoid(A, rhs, kTimeStart, startRhs_); }

void Solver::LoadTR2(Matrix* A, Vector& rhs) { LoadTrapezoid(A, rhs, kTimeMiddle, midRhs_); }

// The trapezoidal stage from the stored values `from` and their captured
// right-hand side `fromRhs` to the current values: the TR stage starts at
// the step's start, its re-solve at the middle.
void Solver::LoadTrapezoid(Matrix* A, Vector& rhs, int from, const VectorDynamic& fromRhs) {
    const double h = timeStep_;
    SetTimeScale(2.0 / h);
    Load(A, rhs);
    scatterRhs_.ReSize(equationCount_);
    scatterRhs_ = 0.0;
    TimeScatter(from, scatterRhs_, -2.0 / h);
    TimeScatter(kTimeCurrent, scatterRhs_, 2.0 / h);
    for (int k = 0; k < rhs.size(); ++k) rhs[k] += fromRhs[k] + scatterRhs_[k];
}

void Solver::LoadBDF(Matrix* A, Vector& rhs) {
    const double h = timeStep_;
    const double c2 = 3.4142135623730945, c1 = -4.121320343559642, c0 = 0.7071067811865478;
    SetTimeScale(c2 / h);
    Load(A, rhs);
    scatterRhs_.ReSize(equationCount_);
    scatterRhs_ = 0.0;
    TimeScatter(kTimeStart, scatterRhs_, c0 / h);
    TimeScatter(kTimeMiddle, scatterRhs_, c1 / h);
    TimeScatter(kTimeCurrent, scatterRhs_, c2 / h);
    for (int k = 0; k < rhs.size(); ++k) rhs[k] += scatterRhs_[k];
}

void Solver::SetSteady() {
    timeMethod_ = kSteady;
    steadyLoads_ = true;
    EachPDE([](GenericPDE& p) { p.SetSteady(1); });
}

void Solver::ClearSteady() {
    timeMethod_ = kSteady;
    steadyLoads_ = false;
    EachPDE([](GenericPDE& p) { p.SetSteady(0); });
}

void Solver::SetTimeScale(double s) {
    EachPDE([s](GenericPDE& p) { p.SetTimeScale(s); });
}

void Solver::TimeScatter(int tp, Vector& v, double s) {
    EachPDE([&](GenericPDE& p) {
        if (!p.IsSteady()) p.TimeScatter(tp, v, s, equationMap_);
    });
}

void Solver::OldArgStore() {
    EachPDE([](GenericPDE& p) { p.OldStore(); });
}

void Solver::MidArgStore() {
    EachPDE([](GenericPDE& p) { p.MidStore(); });
}

void Solver::KeepTimeTerms() {
    EachPDE([](GenericPDE& p) { p.KeepCurrent(); });
}

void Solver::ClearStore() {
    EachPDE([](GenericPDE& p) { p.ClearStore(); });
    for (auto [flag, stored] : {std::pair<int*, VectorDynamic*>{&captureStartRhs_, &startRhs_}, {&captureMidRhs_, &midRhs_}}) {
        if (!*flag) continue;
        VectorDynamic* target = stored;
        *target = lastRhs_;
        EachPDE([&](GenericPDE& p) { p.ClearVector(kSolverDiffuse, *target); });
        *flag = 0;
    }
}

AssemblyInfo& Solver::InfoFor(Mesh& m, ElementQueue& first, ElementQueue& second, AssemblyInfo*& secondInfo) {
    first.Clear();
    second.Clear();
    secondInfo = nullptr;
    if (m.kind() == Mesh::kInterface) {
        switch (m.dim()) {
            case 0: {
                if (first.size() < m.Nodes().count() + 2) first.SetSize(m.Nodes().count() + 2);
                for (Node* n : m.Nodes())
                    if (n != nullptr) first.Build(*n);
                if (!nodeInfo_) nodeInfo_ = std::make_unique<IntNodeInfo>();
                nodeInfo_->cacheNodes = &cacheNodes_;
                return *nodeInfo_;
            }
            case 1: {
                QueueCells(m, first, second);
                if (!edgeInfo_) edgeInfo_ = std::make_unique<IntEdgeInfo>();
                edgeInfo_->cacheNodes = &cacheNodes_;
                return *edgeInfo_;
            }
            default: {
                QueueCells(m, first, second);
                if (!triInfo_) triInfo_ = std::make_unique<IntTriInfo>();
                if (!quadInfo_) quadInfo_ = std::make_unique<IntQuadInfo>();
                triInfo_->cacheNodes = quadInfo_->cacheNodes = &cacheNodes_;
                secondInfo = quadInfo_.get();
                return *triInfo_;
            }
        }
    }
    if (!bulkInfo_) bulkInfo_ = std::make_unique<AssemblyInfo>();
    bulkInfo_->cacheNodes = &cacheNodes_;
    secondInfo = bulkInfo_.get();
    QueueCells(m, first, second);
    return *bulkInfo_;
}

int Solver::PreCompute(Mesh& m, size_t j) {
    const int pass = nodalPass_ ? GlobalExpr.NewNodalPass() : 0;
    // The node batches are large: one of each kind lives with the solver.
    std::unique_ptr<AssemblyInfo>& info = m.kind() == Mesh::kInterface ? preIntInfo_ : preInfo_;
    if (!info) {
        if (m.kind() == Mesh::kInterface)
            info = std::make_unique<IntNodeInfo>();
        else
            info = std::make_unique<NodeInfo>();
    }
    info->cacheNodes = &cacheNodes_;
    m.SetNodalIndices();
    ElementQueue q(m.Nodes().count() + 2);
    for (Node* n : m.Nodes())
        if (n != nullptr) q.Build(*n);
    const double started = pass != 0 ? ThreadUserSeconds() : 0.0;
    for (;;) {
        info->nodalPass = pass;
        int got = info->Set(m, q, kSteady);
        if (got == 0) break;
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (GenericPDE* p = meshPDEs_[i][j].get()) p->PreCompute(*info);
        if (got < ElementInfo::kEntries) break;
    }
    if (pass != 0) timForcedNode += ThreadUserSeconds() - started;
    return pass;
}

int Solver::PreCompute(Bound& b, size_t j) {
    const int pass = nodalPass_ ? GlobalExpr.NewNodalPass() : 0;
    NodeInfo info;
    info.cacheNodes = &cacheNodes_;
    const NodeSeq& nodes = b.nodes();
    ElementQueue q(nodes.count() + 2);
    for (int k = 0; k < nodes.count(); ++k)
        if (nodes[k] != nullptr) q.Build(*nodes[k]);
    const double started = pass != 0 ? ThreadUserSeconds() : 0.0;
    for (;;) {
        info.nodalPass = pass;
        int got = info.Set(b, q, kSteady);
        if (got == 0) break;
        for (size_t i = 0; i < solveList_.size(); ++i)
            if (GenericPDE* p = boundPDEs_[i][j].get()) p->PreCompute(info);
        if (got < ElementInfo::kEntries) break;
    }
    if (pass != 0) timForcedNode += ThreadUserSeconds() - started;
    return pass;
}

void Solver::ForgetKeptBatches() {
    batches_.Clear();
    boundBatches_.clear();
}

// The walk over the bounds' boundary elements; a bound without elements
// still hands its equation objects one empty batch (their unknowns' own
// rows).
template <class Fn>
void Solver::EachBoundBatch(Fn fn) {
    BoundList& bounds = structure_->bounds();
    for (int j = 0; j < bounds.count(); ++j) {
        const size_t jj = static_cast<size_t>(j);
        bool any = false;
        for (size_t i = 0; i < solveList_.size(); ++i) any = any || (jj < boundPDEs_[i].size() && boundPDEs_[i][jj]);
        if (!any) continue;
        Bound& b = *bounds[j];
        const int pass = PreCompute(b, jj);
        if (b.elementsStale()) b.BuildElements();
        if (!boundInfo_) boundInfo_ = std::make_unique<RefEleInfo>();
        boundInfo_->cacheNodes = &cacheNodes_;
        // The boundary elements gather what the nodal pass stored.
        boundInfo_->nodalPass = pass;
        bool assembled = false;
        // The filled batch to every equation object of the bound.
        auto assemble = [&] {
            assembled = true;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = boundPDEs_[i][jj].get()) fn(*p, *boundInfo_);
        };
        if (keepBatches_) {
            if (boundBatches_.size() <= jj) boundBatches_.resize(jj + 1);
            if (!boundBatches_[jj]) boundBatches_[jj] = std::make_unique<BoundBatches>();
            BoundBatches& kept = *boundBatches_[jj];
            kept.Update(b, *boundInfo_);
            for (size_t k = 0; k < kept.count(); ++k) {
                boundInfo_->SetKept(b, kept, k, timeMethod_);
                assemble();
            }
        } else {
            firstQueue_.Clear();
            const ElementSeq& els = b.elements();
            if (firstQueue_.size() < els.count() + 2) firstQueue_.SetSize(els.count() + 2);
            for (int k = 0; k < els.count(); ++k)
                if (els[k] != nullptr) firstQueue_.Build(*els[k]);
            while (!firstQueue_.Empty() && boundInfo_->Set(b, firstQueue_, timeMethod_) != 0) assemble();
        }
        if (!assembled) {
            boundInfo_->length = 0;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = boundPDEs_[i][jj].get()) fn(*p, *boundInfo_);
        }
        boundInfo_->nodalPass = 0;
    }
}

template <class Fn>
void Solver::EachMeshBatch(Fn fn) {
    MeshList& meshes = structure_->meshes();
    for (int j = 0; j < meshes.count(); ++j) {
        const size_t jj = static_cast<size_t>(j);
        bool any = false;
        for (size_t i = 0; i < solveList_.size(); ++i) any = any || meshPDEs_[i][jj] != nullptr;
        if (!any) continue;
        Mesh& m = *meshes[j];
        const int pass = PreCompute(m, jj);
        const CouplingClip* clip = nullptr;
        if ((m.dim() == 3 || m.dim() == 2) && m.kind() != Mesh::kInterface) {
            if (clips_.size() <= jj) clips_.resize(jj + 1);
            if (!clips_[jj]) clips_[jj] = std::make_unique<CouplingClip>();
            clips_[jj]->Update(m);
            if (clips_[jj]->Any()) clip = clips_[jj].get();
        }
        if (keepBatches_ && m.kind() != Mesh::kInterface) {
            if (!bulkInfo_) bulkInfo_ = std::make_unique<AssemblyInfo>();
            AssemblyInfo& info = *bulkInfo_;
            info.cacheNodes = &cacheNodes_;
            const BatchCache::Record& kept = batches_.For(m, info);
            info.nodalPass = pass;
            info.clip = clip;
            struct Reset {
                AssemblyInfo& a;
                ~Reset() {
                    a.nodalPass = 0;
                    a.clip = nullptr;
                }
            } reset{info};
            for (size_t k = 0; k < kept.batches.size(); ++k) {
                info.SetKept(m, kept, k, timeMethod_);
                for (size_t i = 0; i < solveList_.size(); ++i)
                    if (GenericPDE* p = meshPDEs_[i][jj].get()) fn(*p, info);
            }
            continue;
        }
        AssemblyInfo* second = nullptr;
        AssemblyInfo& first = InfoFor(m, firstQueue_, secondQueue_, second);
        first.clip = clip;
        // The element batches of this mesh gather what its nodal pass
        // stored; no other batch does.
        first.nodalPass = pass;
        if (second != nullptr) second->nodalPass = pass;
        struct Reset {
            AssemblyInfo* a;
            AssemblyInfo* b;
            ~Reset() {
                a->nodalPass = 0;
                a->clip = nullptr;
                if (b != nullptr) b->nodalPass = 0;
            }
        } reset{&first, second};
        for (;;) {
            AssemblyInfo* active = nullptr;
            int got = 0;
            if (!firstQueue_.Empty()) {
                active = &first;
                got = first.Set(m, firstQueue_, timeMethod_);
            } else if (!secondQueue_.Empty() && second != nullptr) {
                active = second;
                got = second->Set(m, secondQueue_, timeMethod_);
            }
            if (got == 0) break;
            for (size_t i = 0; i < solveList_.size(); ++i)
                if (GenericPDE* p = meshPDEs_[i][jj].get()) fn(*p, *active);
        }
    }
}

bool Solver::RhsInputs::SameAs(const RhsInputs& o) const {
    return key == o.key && steady == o.steady && values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
}

bool Solver::RhsInputsNow(RhsInputs& in) {
    if (!KeyMatrix(in.key)) return false;
    // The right-hand side and the time terms' stores do not read the time
    // method or its step (the time scale enters the matrix alone).
    in.key.method = 0;
    in.key.step = 0;
    in.steady = steadyLoads_;
    in.values.clear();
    MeshList& meshes = structure_->meshes();
    for (const Solution* s : solveList_) {
        if (s->variable().dim() || s->valueField == nullptr) return false;
        const RealData& v = *s->valueField;
        for (Mesh* m : meshes)
            if (m != nullptr)
                for (Node* n : m->Nodes())
                    if (n != nullptr) in.values.push_back(v[*n]);
        for (int b = 0; b < s->boundCount(); ++b) in.values.push_back(s->BoundValue(Solution::kValue, b));
    }
    return true;
}

void Solver::Load(Matrix* A, Vector& rhs) {
    // A right-hand side at the very values, equations, numbering and
    // layouts of the last load (a TR stage's first iteration after the
    // step's start load) is that load's, bit for bit: the values are
    // compared as bits.
    const bool known = RhsInputsNow(inputsScratch_);
    if (A == nullptr && known && lastInputsKnown_ && inputsScratch_.SameAs(lastInputs_) &&
        lastRhs_.size() == equationCount_) {
        rhs.ReSize(equationCount_);
        for (int k = 0; k < equationCount_; ++k) rhs[k] = lastRhs_[k];
        ++rhsReuseCount_;
        ClearStore();
        return;
    }
    rhs.ReSize(equationCount_);
    rhs = 0.0;
    EachMeshBatch([&](GenericPDE& p, AssemblyInfo& info) { p.Assemble(info, A, rhs, equationMap_); });
    EachBoundBatch([&](GenericPDE& p, AssemblyInfo& info) { p.Assemble(info, A, rhs, equationMap_); });
    lastRhs_ = rhs;
    std::swap(lastInputs_, inputsScratch_);
    lastInputsKnown_ = known;
    ClearStore();
}

void Solver::LoadSmallSignal(Matrix& A, Vector& rhs) {
    // The equations' steady flags are left as the small-signal load sets them.
    lastInputsKnown_ = false;
    rhs.ReSize(equationCount_);
    rhs = 0.0;
    const TimeDiscType saved = timeMethod_;
    timeMethod_ = kACDisc;
    EachMeshBatch([&](GenericPDE& p, AssemblyInfo& info) { p.ACAssemble(info, A, rhs, equationMap_); });
    EachBoundBatch([&](GenericPDE& p, AssemblyInfo& info) { p.ACAssemble(info, A, rhs, equationMap_); });
    timeMethod_ = saved;
}

template <class Fn>
UpdateReport Solver::EachUpdate(Fn fn) {
    IntData* done = structure_->IntFindMatch("UpdateDone");
    if (done == nullptr) {
        done = new IntData(*structure_, Element::kNode, "UpdateDone");
        done->SetStore(0);
    }
    UpdateReport r;
    for (size_t i = 0; i < solveList_.size(); ++i) {
        double peak = 0.0;
        for (auto& p : meshPDEs_[i])
            if (p) peak = std::max(peak, p->Peak());
        for (auto& p : boundPDEs_[i])
            if (p) p->SetPeak(peak);
        for (auto& p : meshPDEs_[i])
            if (p) p->SetPeak(peak);
        *done = 0L;
        for (auto& p : boundPDEs_[i])
            if (p) r.Combine(fn(*p, *done));
        for (auto& p : meshPDEs_[i])
            if (p) r.Combine(fn(*p, *done));
    }
    return r;
}

UpdateReport Solver::ACUpdateSolution(Vector& x) {
    return EachUpdate([&](GenericPDE& p, IntData& done) { return p.ACUpdate(x, done, equationMap_); });
}

UpdateReport Solver::UpdateSolution(Vector& dx, Vector& rhs) {
    return EachUpdate([&](GenericPDE& p, IntData& done) { return p.Update(dx, rhs, done, equationMap_); });
}

std::vector<std::string> Solver::FreeLevelVariables(const Matrix& A) {
    std::vector<std::string> names;
    const long n = A.size();
    if (n <= 0 || n != equationCount_) return names;
    // Each scalar variable's unknowns (0-based).
    std::vector<std::vector<long>> groups;
    std::vector<Solution*> probed;
    for (Solution* s : solveList_) {
        if (s->variable().dim() || s->eqnNumbers == nullptr) continue;
        std::vector<long> unknowns;
        for (Mesh* m : structure_->meshes()) {
            if (m == nullptr) continue;
            for (Node* node : m->Nodes()) {
                if (node == nullptr) continue;
                long e = (*s->eqnNumbers)[*node];
                e = e < 0 ? -e : e;
                if (e < 1 || e > n) continue;
                const long to = equationMap_[static_cast<size_t>(e)];
                if (to >= 1 && to <= n) unknowns.push_back(to - 1);
            }
        }
        groups.push_back(std::move(unknowns));
        probed.push_back(s);
    }
    const std::vector<bool> free = levelProbe_.Free(A, groups);
    for (size_t g = 0; g < probed.size(); ++g)
        if (free[g]) names.push_back(probed[g]->variable().name());
    return names;
}

UpdateReport Solver::TimeError(int p, int q) {
    UpdateReport r;
    EachPDE([&](GenericPDE& e) { r.Combine(e.TimeError(p, q)); });
    return r;
}

UpdateReport Solver::ExplicitError(const Vector& v) {
    UpdateReport r;
    for (size_t i = 0; i < solveList_.size(); ++i)
        for (auto& p : meshPDEs_[i])
            if (p) r.Combine(p->ExplicitError(v, midRhs_, timeStep_));
    return r;
}

// ---- Newton ----

Newton::Newton(Solver& solver, Matrix& matrix, Preconditioner& precond, Iterate& iterate, TclInterp_cl& interp)
    : solver_(&solver), matrix_(&matrix), precond_(&precond), iterate_(&iterate), interp_(&interp) {
    Tcl_Interp* ti = interp.interp();
    auto read = [&](const char* key, double& out) {
        int avail = 0;
        if (pdbIsAvailable(ti, avail, {"Math", key}) == TCL_OK && avail) {
            double v = out;
            if (pdbgetDouble(ti, v, {"Math", key}) == TCL_OK) out = v;
        }
    };
    double limit = static_cast<double>(iterLimit_);
    read("iterLimit", limit);
    iterLimit_ = std::lround(limit);
    read("updateLimit", updateLimit_);
    read("rhsLimit", rhsLimit_);
    read("rhsMax", rhsMax_);
    if (simopts.verbosity >= 2) {
        std::ostringstream os;
        os << " alimit " << updateLimit_ << " rlimit " << rhsLimit_ << " maxiter " << iterLimit_ << "\n";
        out::Write(os.str());
    }
}

double Newton::LinearBar() const {
    // A Krylov method stops at its own tolerance, which the user chose.
    const double bar = 1e-6;
    if (dynamic_cast<const PreCondOnly*>(iterate_) != nullptr) return bar;
    return std::max(bar, iterate_->tolerance());
}

NewtonResult Newton::SingleStep(Vector& rhs, int) {
    NewtonResult res;
    const int n = solver_->equationCount();
    VectorDynamic dx;
    dx.ReSize(n);
    dx = 0.0;
    double t0 = CpuSeconds();
    matrix_->InitializeLoad(n, solver_->NumberofNZero());
    if (rhs.size() != n) {
        rhs.ReSize(n);
        rhs = 0.0;
    }
    solver_->Assemble(*matrix_, rhs);
    if (matrix_->FinishLoad() != 0) {
        res.failed = 1;
        return res;
    }
    double t1 = CpuSeconds();
    TotAssTime += t1 - t0;
    precond_->SetZerosMayFill(solver_->JacobianReadsUnknowns());
    precond_->NewMatrix(*matrix_);
    iterate_->Solve(*matrix_, *precond_, rhs, dx);
    TotSolTime += CpuSeconds() - t1;
    UpdateReport report = solver_->UpdateSolution(dx, rhs);
    res.limited = report.limited ? 1 : 0;
    std::ostringstream os;
    os << "SingleStep Error " << report.rhsMax << "\t" << report.updateMax << "\n";
    out::Write(os.str());
    return res;
}

std::string NewtonResult::Unsettled() const {
    if (unsettledVariable.empty()) return "";
    const std::string& v = unsettledVariable;
    const std::string where = unsettledRegion.empty() ? "" : " in " + unsettledRegion;
    return "the update of " + v + where + " did not settle; try a shorter step (init=), a finer grid there, "
           "looser tolerances (pdbSet " + (unsettledRegion.empty() ? std::string("<material>") : unsettledRegion) +
           " " + v + " Abs.Error / Rel.Error) or, where the variable may go below zero, solution name=" + v +
           " negative";
}

NewtonResult Newton::Solve(Vector& rhs) {
    NewtonResult res;
    if (simopts.verbosity >= 1) out::Write(prefix_ + "Iter\tTime L S  \t\tSparse \t\tRHSNorm     \tUpdate\t\n");
    const int n = solver_->equationCount();
    VectorDynamic dx;
    dx.ReSize(n);
    double firstRhs = 0.0;
    // A matrix that reads none of the solved variables is the same at every
    // iteration: after the first, only the right-hand side is loaded and the
    // matrix in hand is kept. A per-iteration script may change what the
    // equations read, so it keeps the full load.
    const bool sameMatrix = diagnostic_.empty() && solver_->JacobianConstant();
    // A nonlinear problem's zeros at the start may fill as the values move:
    // the direct solver's first analysis can take them in.
    precond_->SetZerosMayFill(solver_->JacobianReadsUnknowns());
    // The update's time runs from its start to the next reading: the next
    // iteration's start, or the end of the solve (three readings per
    // iteration).
    struct UpdateClock {
        double started = -1.0;
        void Stop(double now) {
            if (started >= 0.0) TotUpdTime += now - started;
            started = -1.0;
        }
        ~UpdateClock() {
            if (started >= 0.0) Stop(CpuSeconds());
        }
    } updateClock;
    while (res.iterations < iterLimit_) {
        double t0 = CpuSeconds();
        updateClock.Stop(t0);
        rhs.ReSize(n);
        rhs = 0.0;
        // The first iteration of a linear problem whose matrix was loaded
        // before with the same key (the same stage of a constant step)
        // puts that matrix back instead of loading it again.
        Solver::MatrixKey key;
        const bool keyed = sameMatrix && res.iterations == 0 && solver_->KeyMatrix(key);
        if (sameMatrix && res.iterations > 0) {
            solver_->AssembleRhs(rhs);
        } else if (keyed && solver_->PutBackMatrix(key, *matrix_)) {
            solver_->AssembleRhs(rhs);
        } else {
            matrix_->InitializeLoad(n, solver_->NumberofNZero());
            solver_->Assemble(*matrix_, rhs);
            if (matrix_->FinishLoad() != 0) {
                res.failed = 1;
                return res;
            }
            if (keyed) solver_->KeepMatrix(key, *matrix_);
        }
        double t1 = CpuSeconds();
        TotAssTime += t1 - t0;
        dx = 0.0;
        precond_->NewMatrix(*matrix_);
        double sparse = iterate_->Solve(*matrix_, *precond_, rhs, dx);
        double t2 = CpuSeconds();
        TotSolTime += t2 - t1;
        UpdateReport report = solver_->UpdateSolution(dx, rhs);
        res.limited = report.limited ? 1 : 0;
        if (res.iterations == 0) {
            firstRhs = report.rhsMax;
            if (rhsReference_ > 0 && rhsReference_ < firstRhs) firstRhs = rhsReference_;
            firstRhs_ = firstRhs;
        }
        {
            // The label is "<variable> <material or interface>".
            const std::string& w = report.updateWhere;
            const size_t space = w.find(' ');
            res.unsettledVariable = w.substr(0, space);
            res.unsettledRegion = space == std::string::npos ? "" : w.substr(space + 1);
        }
        ++TotNewtSteps;
        ++res.iterations;
        if (simopts.verbosity >= 1) {
            std::ostringstream os;
            os << prefix_ << " " << std::setw(4) << res.iterations << "\t" << std::scientific << std::setprecision(5)
               << t1 - t0 << " " << t2 - t1 << "\t" << sparse << "\t" << report.rhsMax << "\t" << report.updateMax
               << "\t" << report.rhsWhere << "\t" << report.updateWhere << "\n";
            out::Write(os.str());
        }
        updateClock.started = t2;
        if (!diagnostic_.empty()) {
            if (!strictDiagnostic_) {
                eval_str(diagnostic_.c_str());
            } else if (Tcl_EvalEx(interp_->interp(), diagnostic_.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
                res.failed = 1;
                res.scriptError = 1;
                return res;
            }
        }
        if (!std::isfinite(std::sqrt(report.updateSquares))) res.failed = 1;
        if (report.rhsMax > 1e40 || report.updateMax > 1e40 || !std::isfinite(report.rhsMax)) {
            res.diverged = 1;
            return res;
        }
        if (res.failed) return res;
        // A linear solve that left a large residual proves nothing about
        // the Newton tests: iterate on.
        if (!(sparse <= LinearBar())) continue;
        const bool settled = report.updateMax < updateLimit_ || report.rhsMax < firstRhs * rhsLimit_ ||
                             (report.rhsMax < rhsMax_ && res.iterations > 3);
        if (settled) {
            res.unsettledVariable.clear();
            res.unsettledRegion.clear();
            return res;
        }
    }
    res.diverged = 1;
    return res;
}
