#include "topography/Anodization.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch/SolutionID.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/LevelGrid.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Edge.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/Deposition.h"
#include "topography/Etch.h"
#include "topography/LvlController.h"
#include "topography/TopoStep.h"

namespace {

// The level-set grid spacing and the margin beside the surface (cm).
constexpr double kSpacing = 1e-6;
constexpr double kMargin = 30 * kSpacing;
// The band of the speed extension during the steps (cm).
constexpr double kBand = 1e-5;
// The permittivity of the potential equation (F/cm); outside the oxide the
// equation takes it 1e8 times larger.
constexpr double kPermittivity = 8.85418e-12;
// The rate (cm/s) of the two opening steps.
constexpr double kOpeningRate = 1e-5;
// A failed field solve is retried over the same interval in quarter steps
// down to this fraction of the anodisation time.
constexpr double kSmallestStep = 1e-12;

const char* const kOutside = "((Bottom>=0)*(Top>=0)+(Bottom<=0)*(Top<=0))";
const char* const kInside = "((Bottom<=0)*(Top>=0)+(Bottom>=0)*(Top<=0))";

// The parameter-database entries of the potential: held at 0 on the
// bottom side of the grid and at the voltage on the top side, its flux
// 1e8 times larger outside the oxide than inside.
void WritePotentialEquations(TclInterp_cl& ti, double voltage) {
    const std::string eps = StepNumber(kPermittivity);
    const std::string flux = "(1e8*" + eps + "*grad(DevPsi)*((Bottom>=0)*(Top>=0)+(Bottom<=0)*(Top<=0)))+(" + eps +
                             "*grad(DevPsi)*((Bottom<0)*(Top>0)+(Bottom>0)*(Top<0)))";
    const std::string top = "(DevPsi-" + StepNumber(voltage) + ")*1e10";
    const std::vector<std::vector<std::string>> entries = {
        {"pdbSet", "ReflectBottom", "DevPsi", "Fixed", "1"},
        {"pdbSet", "ReflectBottom", "DevPsi", "Flux", "1"},
        {"pdbSet", "ReflectTop", "DevPsi", "Fixed", "1"},
        {"pdbSet", "ReflectTop", "DevPsi", "Flux", "1"},
        {"pdbSet", "LevelMat", "DevPsi", "Equation", flux},
        {"pdbSet", "ReflectBottom", "DevPsi", "Equation", "DevPsi*1e10"},
        {"pdbSet", "ReflectTop", "DevPsi", "Equation", top},
    };
    for (const auto& e : entries)
        if (ti.EvalObjv(e) != TCL_OK) throw TervanError("anodize: " + ti.Result());
    out::Write("pdbSet ReflectTop DevPsi Equation " + top + "\n");
}

// The rate expression and the indicators compiled on the grid, evaluated
// at the grid nodes into the field "rate".
class RateEvaluation {
public:
    RateEvaluation(TclInterp_cl& ti, FieldServer& level, AniMesh& grid, const std::string& rate)
        : level_(level), grid_(grid) {
        psi_ = CompilePlotVariable(ti, "DevPsi", grid);
        outside_ = CompilePlotVariable(ti, kOutside, grid);
        inside_ = CompilePlotVariable(ti, kInside, grid);
        rate_ = CompilePlotVariable(ti, rate, grid);
    }

    // The mean of the rate over the edges of every node of the first z
    // layer; with `print` a profile line per node of the first y row.
    void Evaluate(RealData& field, bool print) {
        field = 0.0;
        level_.GetOctTree();
        std::ostringstream os;
        for (int iy = 0; iy < grid_.ny(); ++iy)
            for (int ix = 0; ix < grid_.nx(); ++ix) {
                Node& n = *grid_.At(ix, iy, 0);
                Location p = n.position();
                double sum = 0, psi = 0, out = 0, in = 0;
                double count = 0;
                // The grid's sides are mirrors: a node on one has the edge
                // across it only in reflection, which gives what the edge
                // inside gives. That edge counts twice, as the node's own
                // in the middle of the grid would (fewer edges lean the
                // mean to the field along the others).
                int along[3] = {0, 0, 0};
                for (const OEdge& oe : n.edgeList()) ++along[EdgeAxis(*oe.edge)];
                for (const OEdge& oe : n.edgeList()) {
                    Edge& e = *oe.edge;
                    const double weight = along[EdgeAxis(e)] == 1 ? 2.0 : 1.0;
                    psi = Scalar(*psi_, p, e);
                    sum += weight * Scalar(*rate_, p, e);
                    out = Scalar(*outside_, p, e);
                    in = Scalar(*inside_, p, e);
                    count += weight;
                }
                const double r = count > 0 ? sum / count : 0.0;
                field[n] = r;
                if (print && iy == 0)
                    os << p.x << "\t" << psi << "\t" << out << "\t" << in << " " << r << "\n";
            }
        out::Write(os.str());
    }

private:
    // The grid direction an edge of the level grid runs along (0 x, 1 y, 2 z).
    static int EdgeAxis(const Edge& e) {
        const Location d = e.head()->position() - e.tail()->position();
        const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        return ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    }

    static double Scalar(PartialDiffEq& e, Location& p, Edge& edge) {
        const SelRet v = e.Compute(p, edge);
        if (v.kind != 0)
            throw TervanError("anodize: the rate function does not give a scalar", {"TERVAN", "TOPOGRAPHY"});
        return v.v[0];
    }

    FieldServer& level_;
    AniMesh& grid_;
    std::unique_ptr<PartialDiffEq> psi_, outside_, inside_, rate_;
};

// The node values of a level field, kept to take a step back.
std::vector<double> Keep(AniMesh& grid, RealData& f) {
    std::vector<double> v;
    v.reserve(static_cast<size_t>(grid.Nodes().count()));
    for (Node* n : grid.Nodes()) v.push_back(f[*n]);
    return v;
}

void PutBack(AniMesh& grid, RealData& f, const std::vector<double>& v) {
    size_t i = 0;
    for (Node* n : grid.Nodes()) f[*n] = v[i++];
}

// The two fronts' zero contours: the bottom in colour 1, the top in 2.
void Draw(LevelSet& bottom, LevelSet& top, int bottomColour) {
    bottom.PlotZero(bottomColour);
    top.PlotZero(2);
}

// The level grid's box: the structure's y extent and the surface's x
// extent with a margin on either side (printed before the margin); `seed`
// takes the surface's elements.
void GridBox(FieldServer& f, const ElementSeq& surface, ElementSeq& seed, Location& lo, Location& hi) {
    const double inf = std::numeric_limits<double>::infinity();
    lo = Location(inf, inf, inf);
    hi = Location(-inf, -inf, -inf);
    f.BoundingBox(lo, hi);
    lo.x = inf;
    hi.x = -inf;
    for (Element* e : surface) {
        seed.append(e);
        NodeSeq nodes;
        e->nodes(nodes);
        for (Node* n : nodes) {
            lo.x = std::min(lo.x, n->position().x);
            hi.x = std::max(hi.x, n->position().x);
        }
    }
    {
        std::ostringstream os;
        os << "Min: " << lo << " Max: " << hi << "\n";
        out::Write(os.str());
    }
    lo.x -= kMargin;
    hi.x += kMargin;
}

// Moves the two fronts over [0, T]: two opening steps at the uniform rate,
// then steps in which the potential is solved on the level structure and
// the rate field evaluated from it. A failed field solve is retried from
// the interval's start in quarter steps down to the smallest step.
void AdvanceFronts(TclInterp_cl& ti, FieldServer& level, AniMesh& grid, LevelSet& top, LevelSet& bottom,
                   RateEvaluation& evaluation, RealData& rate, double T) {
    const double inf = std::numeric_limits<double>::infinity();
    const double h = grid.MinGridSpace();
    double dtc = 0.5 * h / top.ExtVelocity(kBand);
    top.DoStep(dtc);
    bottom.ExtVelocity(kBand);
    bottom.DoStep(dtc);
    Draw(bottom, top, 2);

    LvlController controller(ti.interp(), level);
    if (controller.status() != 0) throw TervanError("anodize: the field solve cannot be set up: " + ti.Result());

    out::Write("\nTime: 0\n");
    double t = 0.0;
    while (t < T) {
        // Both fronts cover the same interval: the step the faster of
        // them allows, the controller's proposal, the time left. The two
        // level sets share the grid's speed field, so each is extended
        // again right before its own step.
        const double vB = bottom.ExtVelocity(kBand);
        const double vT = top.ExtVelocity(kBand);
        double dt = std::min({vB > 0 ? 0.5 * h / vB : inf, vT > 0 ? 0.5 * h / vT : inf, dtc});
        if (t + dt > T) dt = T - t;
        const std::vector<double> keptTop = Keep(grid, top.values()), keptBottom = Keep(grid, bottom.values());
        controller.Store();
        for (;;) {
            bottom.ExtVelocity(kBand);
            bottom.DoStep(dt);
            top.ExtVelocity(kBand);
            top.DoStep(dt);
            Draw(bottom, top, 1);
            if (controller.DoStep(t, dt)) break;
            // The fronts moved over the failed interval: back to its start
            // and over it again in shorter steps.
            out::Write("Cutting back time step\n");
            controller.Restore();
            PutBack(grid, top.values(), keptTop);
            PutBack(grid, bottom.values(), keptBottom);
            dt *= 0.25;
            if (dt < kSmallestStep * T)
                throw TervanError("anodize: the field solve failed at time " + StepNumber(t) + ": " + controller.failure(),
                                  {"TERVAN", "TOPOGRAPHY"});
        }
        evaluation.Evaluate(rate, true);
        t += dt;
        const double next = controller.DiffStep(t, dt);
        dtc = next > 0 ? next : dt;
        out::Write("\nTime: " + StepNumber(t) + "\n");
    }
}

}  // namespace

void Anodize(TclInterp_cl& ti, FieldServer& f, const Material& m, const AnodizeStep& step) {
    const std::string oxideName = m.pdbName() + "Oxide";
    ElementSeq gasSurface = ExposedSurface(f, "anodize");
    ElementSeq seed(100);
    Location lo, hi;
    GridBox(f, gasSurface, seed, lo, hi);

    SolutionID* psi = MatchSolutionID("DevPsi");
    if (psi == nullptr) psi = &AddNewSolID("DevPsi");
    if (psi->solveMode() == SolutionID::kNeverSolved) psi->SetSolveMode(SolutionID::kAlwaysSolved);
    WritePotentialEquations(ti, step.voltage);
    PrepareAdapt(f);

    TopBottomLevelSet tb(seed, kSpacing, lo, hi);
    AniMesh& grid = *tb.grid();
    FieldServer& level = *tb.levelStructure();
    StructureHold levelHold(&level, level.name(), "anodize field solve");
    LevelSet& top = *tb.top();
    LevelSet& bottom = *tb.GetBottomLS();
    AnodVel topSpeed(top, grid, nullptr, true, step.expansion, &m);
    AnodVel bottomSpeed(bottom, grid, nullptr, false, step.expansion, &m);
    AttachedSpeed attachTop(top, topSpeed);
    AttachedSpeed attachBottom(bottom, bottomSpeed);
    top.band = 5 * kSpacing;
    bottom.band = 5 * kSpacing;
    RealData& rate = *GridRealData(grid, "rate");
    rate = kOpeningRate;

    // A rate expression that does not compile on the grid or gives no
    // scalar is refused here, before any step.
    RateEvaluation evaluation(ti, level, grid, step.rateFunction);
    evaluation.Evaluate(rate, false);
    rate = kOpeningRate;
    AdvanceFronts(ti, level, grid, top, bottom, evaluation, rate, step.time);

    out::Write("\n*******************************************\n");
    out::Write("        Levelset operation complete!       \n");
    out::Write("*******************************************\n");
    Draw(bottom, top, 1);
    bottom.ExtVelocity(std::numeric_limits<double>::infinity());
    top.ExtVelocity(std::numeric_limits<double>::infinity());

    // The consumed material is etched away along the top front, then the
    // oxide deposited up to the bottom front.
    Material* oxide = MatchMaterial(oxideName);
    if (oxide == nullptr) oxide = MakeMaterial(oxideName);
    levelHold.Release();
    const bool etched = PatchwiseEtch(grid, *tb.topValues(), m);
    const bool grown = etched && MeshDeposition(grid, *tb.bottomValues(), *oxide, "");
    if (!etched || !grown) StepRefuse("anodize", "the structure could not be remeshed");
}
