#include "doping/DiffController.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adapt/Adaptation.h"
#include "adapt/Delaunay.h"
#include "adapt/StepLimit.h"
#include "doping/AnnealTotals.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "expr/ConstExpr.h"
#include "expr/ExprStore.h"
#include "doping/GridHooks.h"
#include "doping/Native.h"
#include "doping/NodeShares.h"
#include "doping/SmoothWind.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/FiniteValues.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "pde/Solver.h"
#include "pde/TimeTRBDF.h"
#include "shell/DynString.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"

namespace {

double Cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

// Deletes every field of f that is not among `kept`.
void DropFieldsSince(FieldServer& f, const std::vector<BaseData*>& kept) {
    const std::unordered_set<const BaseData*> old(kept.begin(), kept.end());
    std::vector<BaseData*> made;
    for (BaseData* d : f.fields())
        if (old.count(d) == 0) made.push_back(d);
    for (BaseData* d : made) f.DataDelete(*d);
}

}  // namespace

bool AnnealSpanToRun(double start, double duration, double maxStep) {
    auto refuse = [](const char* option, const std::string& why) {
        return TervanError(std::string("diffstep: ") + option + why, {"TERVAN", "DIFFSTEP", option});
    };
    auto num = [](double v) {
        std::ostringstream os;
        os << v;
        return os.str();
    };
    // A duration that is not finite, or that the start time swallows,
    // could never be reached.
    if (!std::isfinite(start)) throw refuse("offset", " must be a finite time (s), not " + num(start));
    if (!std::isfinite(duration)) throw refuse("time", " must be a finite duration (s), not " + num(duration));
    if (duration > 0 && start + duration == start)
        throw refuse("time", "=" + num(duration) + " s is too short to advance the time from " + num(start) + " s");
    if (!(duration >= 1e-25)) {
        out::Write(" a zero diffusion time was specified skipping step \n");
        return false;
    }
    if (!(maxStep > 0)) throw refuse("userstep", " must be positive");
    return true;
}

double DiffNewtonTempStep(Tcl_Interp* interp) {
    const PdbPath key = {"DiffNewton", "TempStep"};
    int avail = 0;
    if (interp == nullptr || pdbIsAvailable(interp, avail, key) != TCL_OK || !avail) return 5.0;
    DynString text;
    const bool read = pdbgetString(interp, text, key) == TCL_OK;
    const std::string word = text.str();
    // Blanks around the number are allowed, nothing else.
    const char* begin = word.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    while (end != nullptr && *end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (read && end != begin && end != nullptr && *end == '\0' && v > 0 && std::isfinite(v)) return v;
    throw TervanError("DiffNewton TempStep must be a positive finite number (the largest change of Temp in one "
                          "step, degrees C), not \"" + word + "\"",
                      {"TERVAN", "PDB", "DiffNewton", "TempStep"});
}

DiffController::DiffController(Tcl_Interp* interp, FieldServer& f) : structure_(&f), interp_(interp) {
    MatrixParam& mp = MathParam.Entry(MathParamClass::kDiffuse, std::clamp(f.dimension(), 1, 3));
    matrix_.reset(mp.NewMatrix());
    precond_.reset(mp.NewPrecond());
    iterate_.reset(mp.NewIterate());
    for (auto [key, target] : {std::pair<const char*, double*>{"NmMax", &nmMax_}, {"NmScale", &nmScale_},
                               {"NmClip", &nmClip_}}) {
        int avail = 0;
        if (pdbIsAvailable(interp, avail, {"DiffNewton", key}) == TCL_OK && avail) {
            double v = *target;
            if (pdbgetDouble(interp, v, {"DiffNewton", key}) == TCL_OK) *target = v;
        }
    }
    rampStep_ = DiffNewtonTempStep(interp);
    // A set-up that fails (an equation that does not parse, say) must leave
    // the structure as it was: the time-level copies and equation numbers it
    // made on the way go again.
    const std::vector<BaseData*> before(f.fields().begin(), f.fields().end());
    try {
        setupStatus_ = Build();
    } catch (...) {
        solver_.reset();
        DropFieldsSince(f, before);
        throw;
    }
    if (setupStatus_ != 0) {
        solver_.reset();
        DropFieldsSince(f, before);
        return;
    }
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kValue, Solution::kOld);
        s->Copy(Solution::kValue, Solution::kBeg);
    }
}

DiffController::~DiffController() { Close(); }

void DiffController::Close() {
    stepper_.reset();
    newton_.reset();
    solver_.reset();
    DropVelocity();
    if (wind_ != nullptr) structure_->DataDelete(*wind_);
    wind_ = nullptr;
    GlobalExpr.ClearCache();
}

void DiffController::DropVelocity() {
    if (velocity_ != nullptr) structure_->DataDelete(*velocity_);
    velocity_ = nullptr;
}

void SetDiffControl(DiffController& c, double pressure, int ambient, int thin, int reload, int adapt, int smooth,
                    int method) {
    c.pressure_ = pressure;
    if (ambient == kInert || ambient == kDryO2 || ambient == kWetO2) c.ambient_ = ambient;
    c.thin_ = thin != 0 ? 1 : 0;
    if (reload != 0) c.reload_ = 1;
    c.adapt_ = adapt;
    if (adapt == 0) {
        out::Write("Static Grid\n");
        if (smooth != 0) out::Write("Grid Smoothing\n");
        return;
    }
    std::string line = "Grid Adaption ";
    if (method == 911)
        line += "Optmization and Dose Normalization";
    else if (method == 912)
        line += "Adaptive operation based on Face. Under development";
    else if (smooth != 0)
        line += "Up Winding";
    out::Write(line + "\n");
}

namespace {

// The material of a bulk mesh matches the name (or an alias of it).
bool IsMaterial(const Mesh& m, const char* name) {
    const Material* mat = MatchMaterial(name);
    return mat != nullptr && m.region() == mat;
}

// The role of a mesh's material in a table of (material, role); `other`
// for any material not listed.
int RoleOf(const Mesh& m, std::initializer_list<std::pair<const char*, int>> table, int other) {
    for (const auto& [name, role] : table)
        if (IsMaterial(m, name)) return role;
    return other;
}

// Every bulk mesh of the structure, the gas mesh included.
std::vector<Mesh*> BulkAndGas(FieldServer& f) {
    std::vector<Mesh*> out(f.bulkMeshes().begin(), f.bulkMeshes().end());
    if (f.gasMesh() != nullptr) out.push_back(f.gasMesh());
    return out;
}

// The imposed velocity from the component fields of the vector variable
// (Velocity.x, .y, .z); null when none exists. Refuses a velocity that
// differs between the nodes on one point, or one on a structure with a
// tensor-product region (its mesh cannot move node by node).
LocationData* ReadVelocity(FieldServer& f, const SolutionID& id) {
    static const char* const kAxis[] = {".x", ".y", ".z"};
    RealData* comp[3] = {nullptr, nullptr, nullptr};
    bool any = false;
    for (int a = 0; a < 3; ++a) {
        comp[a] = f.RealFindMatch(id.name() + kAxis[a]);
        any = any || comp[a] != nullptr;
    }
    if (!any) return nullptr;
    for (Mesh* m : f.bulkMeshes())
        if (m->kind() == Mesh::kAni)
            throw TervanError("diffstep: a moving grid (\"" + id.name() + "\") is not possible with the tensor-product region " +
                                  FieldServer::RegionOf(*m).pdbName(),
                              {"TERVAN", "DIFFSTEP", "VELOCITY"});
    auto* v = new LocationData(f, Element::kNode, nullptr);
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) {
            double c[3] = {0, 0, 0};
            for (int a = 0; a < 3; ++a)
                if (comp[a] != nullptr && comp[a]->DefinedOn(Element::kNode)) c[a] = (*comp[a])[*n];
            (*v)[*n] = Location(c[0], c[1], c[2]);
        }
    // The gas carries no values of its own: its nodes on a point shared
    // with a region take that region's velocity.
    for (Coordinate* c : f.coordinates()) {
        const NodeSeq& nodes = c->nodes();
        Node* first = nullptr;
        for (Node* n : nodes) {
            if (n->mesh()->kind() == Mesh::kGas || n->mesh()->kind() == Mesh::kInterface) continue;
            if (first == nullptr) {
                first = n;
            } else if ((*v)[*n].Distance((*v)[*first]) > Location::epsilon) {
                std::ostringstream os;
                os << "diffstep: unequal velocity at a point shared by regions, at (" << c->x() << ", " << c->y()
                   << ", " << c->z() << ")";
                f.DataDelete(*v);
                throw TervanError(os.str(), {"TERVAN", "DIFFSTEP", "VELOCITY"});
            }
        }
        if (first == nullptr) continue;
        for (Node* n : nodes)
            if (n->mesh()->kind() == Mesh::kGas || n->mesh()->kind() == Mesh::kInterface) (*v)[*n] = (*v)[*first];
    }
    return v;
}

}  // namespace

void CheckMotion(FieldServer& f, int smooth) {
    if (smooth)
        for (Mesh* m : f.bulkMeshes())
            if (m->kind() == Mesh::kAni)
                throw TervanError("diffstep: smooth is not possible with the tensor-product region " +
                                      FieldServer::RegionOf(*m).pdbName(),
                                  {"TERVAN", "DIFFSTEP", "SMOOTH"});
    SolutionID* id = MatchSolutionID("Velocity");
    if (id == nullptr) return;
    LocationData* v = ReadVelocity(f, *id);
    if (v != nullptr) f.DataDelete(*v);
}

void DiffController::SetMater(int smooth) {
    for (Mesh* m : BulkAndGas(*structure_)) {
        switch (ambient_) {
        case kDryO2:
        case kWetO2: m->growthRole = RoleOf(*m, {{"Silicon", 1}, {"Polysilicon", 1}, {"Oxide", 0}, {"Gas", 1}}, 3); break;
        case kTitanium:
            m->growthRole = RoleOf(
                *m, {{"Silicon", 1}, {"Polysilicon", 1}, {"Titanium", 1}, {"TiSi2", 0}, {"TiN", 0}, {"Gas", 1}}, 3);
            break;
        default:
            if (smooth) m->growthRole = 3;
            break;
        }
    }
}

namespace {

// The meshes of the structure and their node counts: the solver built on
// them is stale once this changes.
std::vector<std::pair<Mesh*, int>> MeshShape(FieldServer& f) {
    std::vector<std::pair<Mesh*, int>> out;
    for (Mesh* m : f.meshes()) out.emplace_back(m, m->Nodes().count());
    return out;
}

}  // namespace

void DiffController::MakeNative() {
    FieldServer& f = *structure_;
    // The closing repair's flips keep the doses, as the layers' own do.
    DoseKeepingFlips flips;
    const auto shape = MeshShape(f);
    // The solver of the trial set-up stays for the first step only while
    // the grid it was built on does.
    struct Stale {
        DiffController& c;
        const std::vector<std::pair<Mesh*, int>>& before;
        ~Stale() {
            if (MeshShape(*c.structure_) == before) return;
            c.stepper_.reset();
            c.newton_.reset();
            c.solver_.reset();
        }
    } stale{*this, shape};
    auto grow = [&](const char* layer, const char* base, const char* above) {
        Material* l = MakeMaterial(layer);
        Material* b = MatchMaterial(base);
        Material* a = MatchMaterial(above);
        if (b == nullptr || a == nullptr) return;
        Native(f, interp_.interp(), *l, *b, *a);
    };
    if (ambient_ == kDryO2 || ambient_ == kWetO2) {
        for (Mesh* m : BulkAndGas(f)) m->growthRole = RoleOf(*m, {{"Silicon", 1}, {"Polysilicon", 1}, {"Gas", 1}}, 2);
        grow("Oxide", "Silicon", "Gas");
        grow("Oxide", "Polysilicon", "Gas");
    } else if (ambient_ == kTitanium) {
        for (Mesh* m : BulkAndGas(f))
            m->growthRole = RoleOf(*m, {{"Silicon", 1}, {"Polysilicon", 1}, {"Titanium", 1}, {"Gas", 1}}, 2);
        grow("TiSi2", "Silicon", "Titanium");
        grow("TiSi2", "Polysilicon", "Titanium");
        grow("TiN", "Titanium", "Gas");
    }
    f.CleanandRepair();
}

void DiffController::ComputeVelocity(int smooth, double* span, double t) {
    SetMater(smooth);
    SolutionID* id = MatchSolutionID("Velocity");
    DropVelocity();
    if (ambient_ == kInert || ambient_ == kTitanium) {
        segmentLength_ = std::numeric_limits<double>::infinity();
        if (id == nullptr) return;
        id->SetSolveMode(SolutionID::kNeverSolved);
    } else {
        // There is no growth model: the oxide grows only where "Velocity"
        // says so, and stays native without it.
        std::ostringstream os;
        os << "Oxidation Solve from " << t << " to " << t + *span << "\n";
        out::Write(os.str());
        if (id == nullptr) return;
    }
    velocity_ = ReadVelocity(*structure_, *id);
}

int DiffController::Build() {
    const double t0 = Cpu();
    stepper_.reset();
    newton_.reset();
    solver_.reset();
    solver_ = std::make_unique<Solver>(*structure_, interp_.interp(), kSolverDiffuse);
    const int status = solver_->Setup();
    if (status != 0) return status;
    newton_ = std::make_unique<Newton>(*solver_, *matrix_, *precond_, *iterate_, interp_);
    stepper_ = std::make_unique<Time_TRBDF>(*solver_, *newton_, *matrix_, "Diffuse");
    stepper_->SetInterp(interp_);
    std::ostringstream os;
    os << "DiffSolver Init " << Cpu() - t0 << "\n";
    out::Write(os.str());
    return 0;
}

void DiffController::Store() {
    structure_->StoreLocations();
    if (!solver_) return;
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kValue, Solution::kBeg);
        s->Copy(Solution::kValue, Solution::kOld);
    }
}

void DiffController::Restore() {
    if (velocity_ != nullptr || wind_ != nullptr) {
        // The failed step moved the nodes: back to where the step began,
        // or the retry would move them a second time.
        structure_->RestoreLocations();
        structure_->Compute(0);
        matrix_->RedoSymbolic();
    }
    if (!solver_) return;
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim()) continue;
        s->Copy(Solution::kBeg, Solution::kValue);
        s->Copy(Solution::kBeg, Solution::kOld);
    }
}

int DiffController::DoStep(double t, double h) {
    const double t0 = Cpu();
    if (!solver_ || reload_ || rebuild_) {
        rebuild_ = false;
        out::Write(" RECONSTRUCTING ds ts and ns \n");
        if (Build() != 0) return kSetupFailed;
    } else {
        solver_->EqnNumber();
        solver_->Mapping();
    }
    stepper_->SetPrefix("    ");
    newton_->SetPrefix("    ");
    if (wind_ != nullptr) solver_->SetWind(wind_);
    {
        std::ostringstream os;
        os << "Diffusion Solve from " << t << " to " << t + h << "\n";
        out::Write(os.str());
    }
    const double t1 = Cpu();
    int r = 0;
    try {
        r = stepper_->Solve(t, h, velocity_, wind_);
        if (r == 0) failure_ = stepper_->failure();
    } catch (const NumericalError& e) {
        // A numerical breakdown is a failed step: the caller restores and
        // retries shorter. Any other error is the command's.
        failure_ = e.what();
        GlobalExpr.ClearCache();
        r = 0;
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    const double setup = t1 - t0, solve = Cpu() - t1;
    if (simopts.verbosity > 0 && setup + solve > 0) {
        std::ostringstream os;
        os << "Efficiency " << solve / (setup + solve) << "\nsetup " << setup << " solve " << solve << " imat 0\n";
        out::Write(os.str());
    }
    return r;
}

double DampedGrowth(double t, double nm, int damp, double nmMax, double nmScale, double nmClip) {
    if (t > 0.1 && damp) {
        if (nm > nmMax) nm *= nmScale;
        nm = std::min(nm, nmClip);
    }
    return nm;
}

double DiffController::DiffStep(double t, double h) {
    const double t0 = Cpu();
    double nm;
    try {
        nm = stepper_->EstimateErrors(h);
    } catch (const NumericalError& e) {
        failure_ = e.what();
        GlobalExpr.ClearCache();
        return -1.0;
    } catch (...) {
        GlobalExpr.ClearCache();
        throw;
    }
    if (t > 0.1 && damp_) {
        nm = DampedGrowth(t, nm, damp_, nmMax_, nmScale_, nmClip_);
        std::ostringstream os;
        os << " new increase " << nm << "\n";
        out::Write(os.str());
    }
    std::ostringstream os;
    os << "step: " << h << ", nm: " << nm << ", newstep: " << h * nm << "\n";
    if (simopts.verbosity > 1) os << "Diffstep " << Cpu() - t0 << "\n";
    out::Write(os.str());
    return h * nm;
}

namespace {

// "Temp" where it is a constant in space and an expression in time,
// compiled on each bulk mesh whose region defines it so; a solved
// temperature moves with its solve. Empty when none, or when a text does
// not compile (the solve reports a temperature it cannot read).
struct TempExpressions {
    struct Compiled {
        Mesh* mesh;
        std::unique_ptr<PartialDiffEq> eq;
    };
    TempExpressions(TclInterp_cl& interp, FieldServer& f, const SolutionID& temp) {
        try {
            for (Mesh* m : f.bulkMeshes())
                if (temp.Find(&FieldServer::RegionOf(*m)).kind == EqnComplex::kConstant)
                    meshes.push_back({m, CompilePlotVariable(interp, "Temp", *m)});
        } catch (const TervanError&) {
            meshes.clear();
        }
    }
    // The values at time `at`, node by node over the meshes.
    void Values(SimTimeScope& scope, double at, std::vector<double>& out) {
        scope.Set(at);
        out.clear();
        for (Compiled& c : meshes)
            for (Node* n : c.mesh->Nodes())
                if (n != nullptr) {
                    SelRet r = c.eq->Compute(*n);
                    out.push_back(r.kind == 0 ? r.v[0] : 0.0);
                }
    }
    std::vector<Compiled> meshes;
};

}  // namespace

double DiffController::RampLimit(double t, double h) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const SolutionID* temp = MatchSolutionID("Temp");
    if (temp == nullptr || !(h > 0) || !(rampStep_ > 0)) return kInf;
    TempExpressions ramp(interp_, *structure_, *temp);
    if (ramp.meshes.empty()) return kInf;
    SimTimeScope scope;
    double step = h;
    try {
        std::vector<double> start, end;
        ramp.Values(scope, t, start);
        // A linear ramp needs one shortening; a curved one a few more. A
        // temperature that is not finite at the end bounds nothing here:
        // the step itself fails on it.
        for (int i = 0; i < 4; ++i) {
            ramp.Values(scope, t + step, end);
            double change = 0.0;
            for (size_t k = 0; k < start.size(); ++k) change = std::max(change, std::fabs(end[k] - start[k]));
            if (!(change > rampStep_) || !std::isfinite(change)) break;
            step *= rampStep_ / change;
        }
    } catch (const TervanError&) {
        step = h;
    }
    return step > 0 && step < h ? step : kInf;
}

bool DiffController::StepTemperature(double t, double h, double& change) {
    change = 0.0;
    const SolutionID* temp = MatchSolutionID("Temp");
    if (temp == nullptr) return true;
    bool finite = true;
    // The solved temperature: its values against those of the step's start.
    if (solver_)
        for (Solution* s : solver_->solveList()) {
            if (&s->variable() != temp || s->variable().dim() || s->valueField == nullptr || s->begField == nullptr)
                continue;
            const RealData& now = *s->valueField;
            const RealData& begun = *s->begField;
            for (Mesh* m : structure_->bulkMeshes()) {
                if (temp->Find(&FieldServer::RegionOf(*m)).kind == EqnComplex::kConstant) continue;
                for (Node* n : m->Nodes()) {
                    if (n == nullptr) continue;
                    const double v = now[*n];
                    if (!std::isfinite(v)) finite = false;
                    else change = std::max(change, std::fabs(v - begun[*n]));
                }
            }
        }
    // The temperature as an expression in time, at the step's end.
    TempExpressions ramp(interp_, *structure_, *temp);
    if (!ramp.meshes.empty()) {
        SimTimeScope scope;
        std::vector<double> end;
        try {
            ramp.Values(scope, t + h, end);
        } catch (const TervanError&) {
            end.clear();
        }
        for (double v : end)
            if (!std::isfinite(v)) finite = false;
    }
    return finite;
}

std::string DiffController::NonFiniteSolution() const {
    if (!solver_) return std::string();
    for (Solution* s : solver_->solveList()) {
        if (s->variable().dim() || s->valueField == nullptr) continue;
        std::string bad = FirstNonFinite(*structure_, *s->valueField);
        if (!bad.empty()) return bad;
    }
    return std::string();
}

double DiffController::GridLimit() {
    if (velocity_ == nullptr && wind_ == nullptr) return std::numeric_limits<double>::infinity();
    FieldServer& f = *structure_;
    if (velocity_ != nullptr && f.gasMesh() != nullptr) MoveTop(*f.gasMesh(), *velocity_);
    auto* motion = new LocationData(f, Element::kNode, "Motion");
    *motion = Location(0, 0, 0);
    if (velocity_ != nullptr) *motion += *velocity_;
    if (wind_ != nullptr) *motion += *wind_;
    double limit;
    try {
        limit = StructureDistance(f, *motion);
    } catch (...) {
        f.DataDelete(*motion);
        throw;
    }
    f.DataDelete(*motion);
    return limit;
}

namespace {

// The integral of a node field over the bulk meshes (lumped shares).
double FieldIntegral(FieldServer& f, const RealData& v) {
    double sum = 0.0;
    for (Mesh* m : f.bulkMeshes())
        for (const auto& [n, share] : NodeShares(*m)) sum += v[*n] * share;
    return sum;
}

// Puts back into field v the amount `lost` that the grid update took
// (negative: gave). The time terms keep what each node carries while the
// nodes move, so the amount of a squeezed cell of a consumed layer piles
// on the nodes there until the update removes them with their values:
// it goes to the nodes of the consumed meshes on the moving border, by
// their shares (the dopant of the swept layer piles at the interface; the
// interface fluxes take it on). Taken back from there in proportion to
// what they hold; without such nodes, or when they hold too little, the
// whole field is scaled.
void Replace(FieldServer& f, RealData& v, double lost, double before) {
    std::vector<std::pair<const Node*, double>> border;
    double weight = 0.0, held = 0.0;
    for (Mesh* m : f.bulkMeshes()) {
        if (m->growthRole != 1) continue;
        for (const auto& [n, share] : NodeShares(*m)) {
            if (!(share > 0.0) || !n->GrowthBorder()) continue;
            border.emplace_back(n, share);
            weight += share;
            held += v[*n] * share;
        }
    }
    if (lost > 0.0 && weight > 0.0) {
        for (const auto& [n, share] : border) v[*n] += lost / weight;
        return;
    }
    if (lost < 0.0 && held > -lost) {
        const double keep = (held + lost) / held;
        for (const auto& [n, share] : border) v[*n] *= keep;
        return;
    }
    const double after = before - lost;
    if (after != 0.0 && std::isfinite(before / after))
        for (Mesh* m : f.bulkMeshes())
            for (Node* n : m->Nodes())
                if (n != nullptr) v[*n] *= before / after;
}

}  // namespace

void DiffController::GridUpdate(double) {
    if (velocity_ == nullptr && wind_ == nullptr) return;
    // The grid update removes squeezed cells with their values: what the
    // solved quantities held is measured around it and put back.
    std::vector<std::pair<RealData*, double>> held;
    if (solver_)
        for (Solution* s : solver_->solveList())
            if (!s->variable().dim() && s->valueField != nullptr)
                held.emplace_back(s->valueField, FieldIntegral(*structure_, *s->valueField));
    std::vector<Mesh*> meshes(structure_->meshes().begin(), structure_->meshes().end());
    RunGridUpdate(*structure_, 1);
    // The repair after removing squeezed cells may delete and make meshes
    // (the interfaces): the equation objects of the solver built on the old
    // ones must not be used again, so the next step builds them anew. The
    // solver stays until then: the step's start copies the time levels of
    // its variables.
    if (!std::equal(meshes.begin(), meshes.end(), structure_->meshes().begin(), structure_->meshes().end()))
        rebuild_ = true;
    for (auto& [v, before] : held) {
        const double lost = before - FieldIntegral(*structure_, *v);
        if (lost != 0.0 && std::isfinite(lost)) Replace(*structure_, *v, lost, before);
    }
    matrix_->RedoSymbolic();
}

void DiffController::ClearWind() {
    if (wind_ != nullptr) *wind_ = Location(0, 0, 0);
}

void DiffController::Smoothing(double h) {
    FieldServer& f = *structure_;
    if (wind_ == nullptr) wind_ = f.VectorFindMatch("wind");
    if (wind_ == nullptr) wind_ = new LocationData(f, Element::kNode, "wind");
    *wind_ = Location(0, 0, 0);
    const double t0 = Cpu();
    SmoothWind smooth(f, interp_.interp());
    smooth.SetTimeStep(h);
    smooth.SetVelocity(velocity_);
    smooth.Compute(*wind_);
    std::ostringstream os;
    os << "Smoothing Time " << Cpu() - t0 << "\n";
    out::Write(os.str());
}

namespace {

// Whether a solved field holds values on both sides of an interface of two
// bulk meshes (a dopant that segregates between silicon and oxide).
bool CrossesInterface(FieldServer& f) {
    for (Solution* s : Solutions(f)) {
        if (s->variable().dim() || s->valueField == nullptr) continue;
        const RealData& d = *s->valueField;
        auto holds = [&d](Mesh* side) {
            if (side == nullptr || side->kind() != Mesh::kBulk) return false;
            for (Node* n : side->Nodes())
                if (d[*n] != 0.0) return true;
            return false;
        };
        for (Mesh* m : f.meshes()) {
            if (m->kind() != Mesh::kInterface) continue;
            const auto* i = static_cast<const InterfaceMesh*>(m);
            if (holds(i->side1()) && holds(i->side2())) return true;
        }
    }
    return false;
}

}  // namespace

int DiffController::Adapt(int method, const std::unordered_map<const RealData*, RealData*>* estimate,
                          std::string* held, AdaptChoice* chosen) {
    FieldServer& f = *structure_;
    for (const char* name : {"Error", "ErrDose"}) {
        RealData* d = f.RealFindMatch(name);
        if (d == nullptr) d = new RealData(f, Element::kNode, name);
        d->SetStore(0);
        *d = 0.0;
    }
    AdaptChoice own;
    AdaptChoice& c = chosen != nullptr ? *chosen : own;
    if (!c.made) {
        c.made = true;
        ChooseAdapt(c);
    }
    if (c.fields.empty()) return 0;
    std::vector<RealData*> fields = c.fields;
    if (estimate != nullptr)
        for (RealData*& d : fields) {
            auto found = estimate->find(d);
            if (found != estimate->end()) d = found->second;
        }
    bool unchanged = false;
    const int changes =
        RunAdapt(&interp_, f, fields, c.meshes, method, estimate != nullptr, c.beside, held, &unchanged);
    // A grid the adaptation left as it was keeps the matrix's pattern, and
    // with it the factorisations in hand.
    if (!unchanged) matrix_->RedoSymbolic();
    return changes;
}

void DiffController::ChooseAdapt(AdaptChoice& c) {
    FieldServer& f = *structure_;
    Tcl_Interp* ti = interp_.interp();
    std::vector<RealData*>& fields = c.fields;
    std::vector<std::string>& names = c.names;
    std::vector<Mesh*>& meshes = c.meshes;
    std::vector<Mesh*>& beside = c.beside;
    // Whether the region's "Grid" entry of the field asks for adaptation;
    // `missing` is the answer when the key cannot be read.
    auto regrid = [&](const Region& r, const std::string& field, int missing) {
        int avail = 0;
        if (pdbIsAvailable(ti, avail, {r.pdbName(), "Grid", field}) != TCL_OK || !avail) return -1;
        int on = missing;
        if (pdbgetBoolean(ti, on, {r.pdbName(), "Grid", field, "diff.regrid"}) != TCL_OK) on = missing;
        Tcl_ResetResult(ti);
        return on;
    };
    // The parameter reads run the start-up scripts' procedures, which a
    // user may wrap: a script there that names a variable not stored yet
    // appends its storage to the list, which must not move under the walk.
    const SolutionList& stored = Solutions(f);
    const std::vector<Solution*> solutions(stored.begin(), stored.end());
    for (Solution* s : solutions) {
        if (s->variable().dim() || s->valueField == nullptr) continue;
        for (Mesh* m : f.bulkMeshes()) {
            int avail = 0;
            const Region& r = FieldServer::RegionOf(*m);
            if (pdbIsAvailable(ti, avail, {r.pdbName(), "Grid"}) != TCL_OK || !avail) continue;
            if (regrid(r, s->variable().name(), 1) == 1) {
                fields.push_back(s->valueField);
                names.push_back(s->variable().name());
                break;
            }
        }
    }
    Tcl_ResetResult(ti);
    if (fields.empty()) return;
    // The meshes whose region asks for regridding by one of the fields; here
    // a read that fails counts as no.
    for (Mesh* m : f.bulkMeshes()) {
        for (const std::string& name : names) {
            if (regrid(FieldServer::RegionOf(*m), name, 0) == 1) {
                meshes.push_back(m);
                break;
            }
        }
    }
    // A field that crosses an interface of an adapted mesh (a dopant that
    // segregates between silicon and oxide) is exchanged there between the
    // two meshes' nodes, each over its own half of the first cells: the
    // mesh on the other side, when its region says nothing about the field,
    // holds the field and has a grid section, adapts by it too, or its
    // coarse cells at the interface would set what the exchange trades.
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        for (Mesh* m : f.meshes()) {
            if (m->kind() != Mesh::kInterface) continue;
            auto* i = static_cast<InterfaceMesh*>(m);
            Mesh* other = i->side1() == meshes[k] ? i->side2() : i->side2() == meshes[k] ? i->side1() : nullptr;
            if (other == nullptr || std::find(meshes.begin(), meshes.end(), other) != meshes.end()) continue;
            const Region& r = FieldServer::RegionOf(*other);
            int avail = 0;
            if (pdbIsAvailable(ti, avail, {r.pdbName(), "Grid"}) != TCL_OK || !avail) continue;
            for (std::size_t j = 0; j < names.size(); ++j) {
                bool holds = false;
                for (Node* n : other->Nodes())
                    if ((*fields[j])[*n] != 0.0) {
                        holds = true;
                        break;
                    }
                if (holds && regrid(r, names[j], 0) == -1) {
                    meshes.push_back(other);
                    beside.push_back(other);
                    break;
                }
            }
        }
    }
    Tcl_ResetResult(ti);
}

int DiffController::LookAhead(double t, double h, int method) {
    FieldServer& f = *structure_;
    if (velocity_ != nullptr || wind_ != nullptr) return 0;
    // What the first instants reshape is a pile-up at an interface: without
    // a field on both sides of one the first adaptation needs no trial.
    if (!CrossesInterface(f)) return 0;
    int changes = 0;
    // The look-ahead is a refinement the anneal could do without: a trial
    // that cannot be taken (a step that fails, a solver or a copy without
    // memory) ends it with the values as they were, and the anneal's own
    // step meets whatever stopped it. Only a failed adaptation ends the
    // anneal, its structure put back as the first pass found it: the
    // passes are one adaptation, and the text of the structure before the
    // first is held until the last (the later passes write none).
    std::string held;
    // The passes adapt the meshes the first chose, by the same fields: a
    // later pass reads no settings again.
    AdaptChoice chosen;
    for (int pass = 0; pass < kLookAheadPasses; ++pass) {
        // The solved values before the trial step, to go back to.
        std::vector<std::pair<RealData*, std::vector<double>>> before;
        auto putBack = [&] {
            for (auto& [d, values] : before) {
                std::size_t k = 0;
                for (Mesh* m : f.meshes())
                    for (Node* n : m->Nodes()) (*d)[*n] = values[k++];
            }
        };
        std::vector<RealData*> trial;
        auto dropTrial = [&] {
            for (RealData* d : trial) f.DataDelete(*d);
            trial.clear();
        };
        try {
            for (Solution* s : Solutions(f)) {
                if (s->variable().dim() || s->valueField == nullptr) continue;
                std::vector<double> values;
                for (Mesh* m : f.meshes())
                    for (Node* n : m->Nodes()) values.push_back((*s->valueField)[*n]);
                before.emplace_back(s->valueField, std::move(values));
            }
        } catch (const std::bad_alloc&) {
            break;
        }
        int r = 0;
        try {
            r = DoStep(t, h);
        } catch (const std::exception&) {
            r = 0;
        }
        if (r == kSetupFailed || r == 0) {
            putBack();
            break;
        }
        // The trial's values, as fields of their own, are what the grid
        // is adapted by; the values before it are what the grid carries.
        try {
            for (auto& [d, values] : before) {
                auto* copy = new RealData(f, Element::kNode, ("LookAhead" + std::to_string(trial.size())).c_str());
                trial.push_back(copy);
                copy->SetStore(0);
                for (Mesh* m : f.meshes())
                    for (Node* n : m->Nodes()) (*copy)[*n] = (*d)[*n];
            }
        } catch (const std::bad_alloc&) {
            dropTrial();
            putBack();
            break;
        }
        putBack();
        std::unordered_map<const RealData*, RealData*> estimate;
        for (std::size_t k = 0; k < before.size(); ++k) estimate[before[k].first] = trial[k];
        int done = 0;
        try {
            done = Adapt(method, &estimate, &held, &chosen);
        } catch (...) {
            // A failed pass (AdaptFailed, with the text of before the
            // first) or a refusal before anything changed (no room for
            // that text, which only the first pass writes) ends the anneal.
            dropTrial();
            throw;
        }
        dropTrial();
        changes += done;
        if (done == 0) break;
    }
    return changes;
}

AnnealEnd DiffController::Anneal(const AnnealSpan& span, const AnnealHooks& hooks) {
    FieldServer& f = *structure_;
    const double duration = span.duration;
    double dt = span.firstStep;
    double L = std::max(10 * dt, 1.0);
    const double started = AnnealCpuSeconds();
    // Time is counted from the anneal's start: at a large start time the
    // sums of absolute times would round the steps away.
    double t = 0.0;
    const double end = duration;
    const double hmin = std::max(1e-12 * duration, 1e-15);
    const double eps = 10 * std::numeric_limits<double>::epsilon();
    // The totals follow the release of the solver: the expressions still
    // alive are counted after it.
    auto finish = [&] {
        Close();
        PrintAnnealTotals(started);
    };
    // An error that is no numerical breakdown ends the anneal with its own
    // message; the values of the last accepted step stay.
    // The time of the first adaptation that changed the grid (negative
    // while none has), which a failed step's message names: the grid it
    // failed on is not the one the anneal started from.
    double adaptedAt = -1.0;
    bool lookedAhead = false;
    accepted_ = 0;
    // What a failure leaves: the values of the last accepted step, or,
    // before the first, the structure as the caller found it.
    auto kept = [&] {
        return accepted_ > 0 ? std::string("the values of the last accepted step are kept")
                             : std::string("no step was accepted; the structure is left as it was");
    };
    auto adaptedNote = [&] {
        if (adaptedAt < 0) return std::string();
        long nodes = 0;
        for (Mesh* m : f.meshes()) nodes += m->Nodes().count();
        std::ostringstream os;
        os << "; the grid was adapted during this anneal, first at time " << adaptedAt << " s, and now has "
           << nodes << " nodes";
        return os.str();
    };
    // The message of a step begun at time `at` that ran out of memory.
    auto outOfMemory = [&](double at, const std::string& why) {
        std::ostringstream os;
        os << "diffstep: the solver ran out of memory at time " << at << " s; " << kept() << " (" << why << ")"
           << adaptedNote();
        return os.str();
    };
    auto attempt = [&](double at, auto step) {
        try {
            return step();
        } catch (const SolverMemoryError& e) {
            // No shorter step needs less memory: the anneal ends here,
            // saying so, rather than cutting the step back to nothing.
            Restore();
            finish();
            throw TervanError(outOfMemory(at, e.what()), e.Code());
        } catch (const std::bad_alloc&) {
            // The same want of memory met outside the factorisation (the
            // solver's set-up on a grid an adaptation made larger).
            Restore();
            finish();
            throw TervanError(outOfMemory(at, "out of memory"), {"TERVAN", "NOMEM"});
        } catch (const TervanError& e) {
            Restore();
            finish();
            if (adaptedAt < 0 && accepted_ > 0) throw;
            throw TervanError(e.what() + (accepted_ > 0 ? "" : "; " + kept()) + adaptedNote(), e.Code());
        } catch (...) {
            Restore();
            finish();
            throw;
        }
    };

    // An adaptation that stopped before it changed the grid (its estimate,
    // or a setting it reads, failed) ends the anneal at time `at`, between
    // steps: the structure holds what the last accepted step left, on the
    // grid it was taken on, which may be one an earlier adaptation made.
    auto notStarted = [&](double at, const std::string& why, bool memory, std::vector<std::string> code) {
        finish();
        std::ostringstream os;
        os << "diffstep: the grid adaptation at time " << at << " s did not start (" << why << "); ";
        if (accepted_ > 0) {
            long nodes = 0;
            for (Mesh* m : f.meshes()) nodes += m->Nodes().count();
            os << "the anneal stops there, and the structure holds the values of the last accepted step, at time "
               << at << " s, on the grid of that step (" << nodes << " nodes";
            if (adaptedAt >= 0) os << ", adapted during this anneal from time " << adaptedAt << " s";
            os << ")";
        } else {
            os << kept();
        }
        if (memory) os << ". Run it with more memory (a higher address-space limit, ulimit -v) or without adapt";
        throw TervanError(os.str(), std::move(code));
    };

    // Remainders below this fraction of a span are rounding, not time.
    const double kRound = 1e-10;
    // The fastest rate (per second) at which a solved "Temp" moved over the
    // last accepted step, and over the one before.
    double tempRate = 0.0, priorRate = 0.0;
    while (end - t > kRound * duration) {
        double S = t + L > end ? end - t : L;
        ComputeVelocity(span.smooth, &S, span.start + t);
        L = segmentLength();
        double tseg = 0.0;
        while (S > 0 && S - tseg > kRound * S) {
            double H;
            bool E;
            if (dt + tseg > S) {
                H = S - tseg;
                E = false;
            } else {
                H = dt;
                E = true;
            }
            // A temperature ramp shortens the chunk, which stays under error
            // control: the natural step grows again where the ramp ends. A
            // solved temperature is expected to go on at the rate of the
            // last accepted step, grown as it grew over that step (up to
            // twice: a rising pulse would otherwise overshoot the bound
            // step after step), and the chunk stops a little short of its
            // bound, so that a steady ramp is not cut back on the solve's
            // last digits.
            H = std::min(H, RampLimit(span.start + t + tseg, H));
            if (tempRate > 0 && rampStep_ > 0) {
                const double growth = priorRate > 0 ? std::clamp(tempRate / priorRate, 1.0, 2.0) : 1.0;
                H = std::min(H, 0.99 * rampStep_ / (tempRate * growth));
            }
            double tsub = 0.0;
            while (H - tsub > eps * H) {
                if (span.adapt) {
                    // The grid the look-ahead refined is adapted to the
                    // step about to be taken: an adaptation by the values
                    // before it would take the new cells out again.
                    int ahead = 0;
                    const double at = span.start + (tseg + t + tsub);
                    try {
                        if (!lookedAhead) {
                            lookedAhead = true;
                            const double trial = std::min({H - tsub, span.maxStep, GridLimit()});
                            if (trial > hmin) ahead = LookAhead(at, trial, span.method);
                        }
                        if ((ahead > 0 || Adapt(span.method) > 0) && adaptedAt < 0) adaptedAt = at;
                    } catch (const AdaptFailed&) {
                        // Part way: the caller puts the structure back.
                        throw;
                    } catch (const AdaptNotStarted& e) {
                        notStarted(at, e.reason(), e.memory(), e.Code());
                    } catch (const TervanError& e) {
                        notStarted(at, e.what(), false, e.Code());
                    } catch (const std::bad_alloc&) {
                        notStarted(at, "out of memory", true, {"TERVAN", "NOMEM"});
                    }
                    long nodes = 0;
                    for (Mesh* m : f.meshes()) nodes += m->Nodes().count();
                    std::ostringstream os;
                    os << "\n#New Grid  = " << static_cast<double>(nodes) << "\n";
                    out::Write(os.str());
                }
                Store();
                if (span.smooth) Smoothing(H);
                const double limit = GridLimit();
                if (limit < hmin) {
                    // A moving boundary is about to squeeze a cell flat: only
                    // the grid update, removing it, lets time go on.
                    finish();
                    std::ostringstream os;
                    os << "diffstep: at time " << span.start + (tseg + t + tsub)
                       << " s a moving boundary squeezes a cell flat that the grid update could not remove";
                    throw TervanError(os.str(), {"TERVAN", "DIFFSTEP", "GridUpd"});
                }
                double h = std::min(span.maxStep, limit);
                if (h + tsub > H) {
                    h = H - tsub;
                } else {
                    E = false;
                    if (h + tsub > 0.9 * H) H = h + tsub;
                }
                const double ts = span.start + (tseg + t + tsub);
                // How far a solved "Temp" moved over the step.
                double change = 0.0;
                for (;;) {
                    if (h < hmin) {
                        Restore();
                        std::ostringstream os;
                        os << "diffstep: the time step was cut back below " << hmin << " s at time " << ts << " s; "
                           << kept();
                        if (!failure_.empty()) os << " (" << failure_ << ")";
                        os << adaptedNote();
                        finish();
                        return {kCutBack, os.str()};
                    }
                    int r = attempt(ts, [&] { return DoStep(ts, h); });
                    if (r == kSetupFailed) {
                        Close();
                        return {kSetupFailed, ""};
                    }
                    change = 0.0;
                    if (r != 0 && !StepTemperature(ts, h, change)) {
                        std::ostringstream os;
                        os << "the temperature is not finite at time " << ts + h << " s";
                        failure_ = os.str();
                        r = 0;
                    }
                    if (r != 0) {
                        // A solve may report success on values that are not
                        // numbers: such a step is never accepted.
                        const std::string bad = NonFiniteSolution();
                        if (!bad.empty()) {
                            std::ostringstream os;
                            os << bad << " at time " << ts + h << " s";
                            failure_ = os.str();
                            r = 0;
                        }
                    }
                    if (r == 0) {
                        out::Write("Cutting back time step\n");
                        Restore();
                        h /= 4;
                        continue;
                    }
                    if (change > rampStep_ && rampStep_ > 0) {
                        // The solved temperature moved too far: the step is
                        // taken again, to about its bound, and ends the chunk.
                        out::Write("Cutting back time step\n");
                        std::ostringstream os;
                        os << "the temperature moved by " << change << " in a step of " << h << " s";
                        failure_ = os.str();
                        Restore();
                        h *= 0.9 * rampStep_ / change;
                        H = tsub + h;
                        continue;
                    }
                    if (E) {
                        const double next = attempt(ts, [&] { return DiffStep(ts, h); });
                        // An estimate that proposes no positive step (a
                        // breakdown, or one that is not a number) rejects
                        // the step: the time must go on.
                        if (!(next > 0) || !std::isfinite(next)) {
                            out::Write("Cutting back time step\n");
                            Restore();
                            h /= 4;
                            H /= 4;
                            continue;
                        }
                        dt = next;
                        if (hooks.proposed) hooks.proposed(next);
                    }
                    break;
                }
                ++accepted_;
                priorRate = tempRate;
                tempRate = change / h;
                GridUpdate(h);
                if (hooks.afterStep && !hooks.afterStep(ts + h, h)) {
                    Close();
                    return {kHookFailed, ""};
                }
                tsub += h;
            }
            tseg += tsub;
        }
        t += tseg;
    }
    finish();
    return {};
}
