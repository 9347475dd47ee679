// Element batches kept between loads: a load from kept batches gives the
// matrix and right-hand side of a load that walks the elements, bit for
// bit; and a moved point, a refined element or a flipped edge (the repair
// pass's step) makes the solver walk them again, so that a second solve on
// the changed structure equals a fresh solver's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SolverFixture.h"
#include "math/CompressedMatrix.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Face.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"

namespace {

using solvertest::SolverFixture;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class BatchCacheTest : public SolverFixture {
protected:
    // The unit micrometre square (cube) in n cells per side, with a
    // nonlinear diffusion and a source, u fixed on the border.
    void Grid(int dim, int n, const std::string& timeTerm = "") {
        UnitCells(dim, n);
        Solve("u");
        Pdb({"Silicon", "u", "Equation"}, timeTerm + "exp(0.1*u)*grad(u) - 2e8*y*(1 + 0.1*u*u)");
        Contact("Edge", -1, 1, -1, 1, -1, 1);
        Pdb({"Edge", "u", "Equation"}, "u - (exp(x)*sin(y) + x*x*y + 0.5*z*z)");
        Pdb({"Edge", "u", "Fixed"}, "1");
        RealData& u = Values("u");
        for (Node* node : mesh_->Nodes())
            if (node != nullptr) u[*node] = 0.3 + node->position().x / 1e-4;
    }

    struct Loaded {
        std::vector<double> values, rhs;
    };

    // One steady load of the solver into a fresh compressed matrix.
    static Loaded Load(Solver& s) {
        CompColMatrix A(0);
        A.InitializeLoad(s.equationCount(), s.NumberofNZero());
        VectorDynamic rhs;
        s.SetSteady();
        s.Load(&A, rhs);
        EXPECT_EQ(A.FinishLoad(), 0);
        Loaded out;
        for (long p = 1; p <= A.entryCount(); ++p) out.values.push_back(A.value(p));
        for (int i = 0; i < rhs.size(); ++i) out.rhs.push_back(rhs[i]);
        return out;
    }

    // One BDF2-stage load of the solver (step h) into a fresh compressed
    // matrix: the right-hand side holds the time terms' current stores.
    static Loaded LoadStage(Solver& s, double h) {
        CompColMatrix A(0);
        A.InitializeLoad(s.equationCount(), s.NumberofNZero());
        VectorDynamic rhs;
        rhs.ReSize(s.equationCount());
        rhs = 0.0;
        s.ClearSteady();
        s.SetTimeStepMethod(kBDFStage);
        s.SetTimeStep(h);
        s.Assemble(A, rhs);
        EXPECT_EQ(A.FinishLoad(), 0);
        Loaded out;
        for (long p = 1; p <= A.entryCount(); ++p) out.values.push_back(A.value(p));
        for (int i = 0; i < rhs.size(); ++i) out.rhs.push_back(rhs[i]);
        return out;
    }

    // The node weights the last load left in the field "Weight", by node.
    std::vector<double> Weights() {
        std::vector<double> out;
        RealData* w = f_->RealFindMatch("Weight");
        EXPECT_NE(w, nullptr);
        if (w == nullptr) return out;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) out.push_back((*w)[*n]);
        return out;
    }

    static void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(SameBits(a[i], b[i])) << "node " << i << ": " << a[i] << " " << b[i];
    }

    static void ExpectSameBits(const Loaded& a, const Loaded& b) {
        ASSERT_EQ(a.values.size(), b.values.size());
        ASSERT_EQ(a.rhs.size(), b.rhs.size());
        for (size_t p = 0; p < a.values.size(); ++p)
            EXPECT_TRUE(SameBits(a.values[p], b.values[p])) << "entry " << p << ": " << a.values[p] << " " << b.values[p];
        for (size_t i = 0; i < a.rhs.size(); ++i)
            EXPECT_TRUE(SameBits(a.rhs[i], b.rhs[i])) << "row " << i << ": " << a.rhs[i] << " " << b.rhs[i];
    }

    // A Newton solve with the solver as it stands (set up again first when
    // asked: the pattern changed); the values of u by node.
    std::vector<double> SolveAgain(bool setup) {
        if (setup) {
            EXPECT_EQ(solver->Setup(), 0) << interp().Result();
        }
        newton = std::make_unique<Newton>(*solver, *matrix, *precond, *iterate, interp());
        VectorDynamic rhs;
        solver->SetTimeStepMethod(kSteady);
        NewtonResult r = newton->Solve(rhs);
        EXPECT_EQ(r.failed + r.diverged, 0);
        return Snapshot();
    }

    std::vector<double> Snapshot() {
        std::vector<double> out;
        RealData& u = Values("u");
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) out.push_back(u[*n]);
        return out;
    }

    void Restore(const std::vector<double>& v) {
        RealData& u = Values("u");
        size_t k = 0;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) u[*n] = v[k++];
    }

public:
    // An interior node of the mesh nearest the middle.
    Node& Middle() {
        Node* best = nullptr;
        double d = 1e30;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr || n->HasMark(Element::kOnBoundary)) continue;
            double e = n->position().Distance(Location(0.5e-4, 0.5e-4, mesh_->dim() == 3 ? 0.5e-4 : 0.0));
            if (e < d) d = e, best = n;
        }
        EXPECT_NE(best, nullptr);
        return *best;
    }

    // Splits an interior edge at its middle and reduces the cells around
    // it: the mesh gains a node and its cells change.
    void RefineMiddle() {
        Edge& e = InteriorEdge();
        FaceSeq faces = e.faceList();
        e.Split(e.position(), nullptr);
        ElementQueue q(16);
        for (Face* f : faces) f->Reduce(q);
        while (!q.Empty()) {
            Element* c = q.Head();
            q.Delete();
            c->Reduce(q);
        }
    }

    // An interior edge of the 2D mesh between two triangles, at the middle
    // node.
    Edge& InteriorEdge() {
        for (const OEdge& o : Middle().edgeList())
            if (o.edge->faceList().count() == 2) return *o.edge;
        ADD_FAILURE() << "no interior edge";
        return *Middle().edgeList()[0].edge;
    }
};

// Loads from kept batches against loads that walk the elements, on
// triangles and tetrahedra, with lumped and consistent weighting; the node
// weights that later loads write from their kept sums are the walked
// load's sums, bit for bit.
TEST_F(BatchCacheTest, KeptLoadEqualsWalkedLoadBitForBit) {
    struct Case {
        int dim, cells, lumped;
    };
    for (const Case& c : {Case{2, 24, 1}, Case{2, 24, 0}, Case{3, 7, 1}, Case{3, 7, 0}}) {
        SCOPED_TRACE("dim " + std::to_string(c.dim) + (c.lumped ? " lumped" : " consistent"));
        MorOpt[0] = c.lumped;
        Grid(c.dim, c.cells);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        Solver walked(*f_, interp().interp(), kSolverDiffuse);
        ASSERT_EQ(walked.Setup(), 0);
        walked.SetKeepBatches(0);
        const Loaded first = Load(*solver);
        const std::vector<double> firstWeights = Weights();
        const Loaded kept = Load(*solver);
        const std::vector<double> keptWeights = Weights();
        const Loaded second = Load(*solver);
        const std::vector<double> secondWeights = Weights();
        EXPECT_EQ(solver->batchCache().builds(), 1);
        const Loaded reference = Load(walked);
        const std::vector<double> referenceWeights = Weights();
        EXPECT_EQ(walked.batchCache().builds(), 0);
        ExpectSameBits(first, reference);
        ExpectSameBits(kept, reference);
        ExpectSameBits(second, reference);
        ExpectSameBits(firstWeights, referenceWeights);
        ExpectSameBits(keptWeights, referenceWeights);
        ExpectSameBits(secondWeights, referenceWeights);
        MorOpt[0] = 1;
        solver.reset();
    }
}

// The equation numbers of kept batches are kept with them until the
// numbering changes: the mesh's numbers reversed between two loads (and the
// map made again, as every renumbering does) give the load of a solver that
// walks the elements, bit for bit, not the first numbering's rows.
TEST_F(BatchCacheTest, RenumberingBetweenLoadsGivesTheWalkedLoad) {
    for (int dim : {2, 3}) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        Grid(dim, dim == 2 ? 12 : 5);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        Solver walked(*f_, interp().interp(), kSolverDiffuse);
        ASSERT_EQ(walked.Setup(), 0);
        walked.SetKeepBatches(0);
        const Loaded first = Load(*solver);
        ExpectSameBits(first, Load(walked));
        IntData& numbers = *EnsureSolution(*f_, Variable("u")).eqnNumbers;
        long largest = 0;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) largest = std::max(largest, std::abs(numbers[*n]));
        for (Node* n : mesh_->Nodes())
            if (n != nullptr && numbers[*n] != 0)
                numbers[*n] = (numbers[*n] > 0 ? 1 : -1) * (largest + 1 - std::abs(numbers[*n]));
        solver->Mapping();
        walked.Mapping();
        const Loaded renumbered = Load(*solver);
        EXPECT_EQ(solver->batchCache().builds(), 1);
        ExpectSameBits(renumbered, Load(walked));
        EXPECT_NE(renumbered.rhs, first.rhs);
        solver.reset();
    }
}

// The boundary element batches of the bound are kept too: a border point
// moved along the border (its boundary elements' weights change, the
// bound's element list does not) gives, with the same solver, the load of
// a solver that walks the elements, bit for bit.
TEST_F(BatchCacheTest, BorderPointMovedGivesTheWalkedBoundaryLoad) {
    for (int dim : {2, 3}) {
        SCOPED_TRACE("dim " + std::to_string(dim));
        Grid(dim, dim == 2 ? 8 : 4);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        Solver walked(*f_, interp().interp(), kSolverDiffuse);
        ASSERT_EQ(walked.Setup(), 0);
        walked.SetKeepBatches(0);
        ExpectSameBits(Load(*solver), Load(walked));
        // The node of the bottom side (y = 0) nearest its middle, not a
        // corner, moved along x.
        Node* border = nullptr;
        double d = 1e30;
        for (Node* n : mesh_->Nodes()) {
            if (n == nullptr) continue;
            const Location x = n->position();
            if (x.y != 0.0 || x.x <= 0.0 || x.x >= 0.99e-4 || (dim == 3 && (x.z <= 0.0 || x.z >= 0.99e-4))) continue;
            const double e = std::fabs(x.x - 0.5e-4) + (dim == 3 ? std::fabs(x.z - 0.5e-4) : 0.0);
            if (e < d) d = e, border = n;
        }
        ASSERT_NE(border, nullptr);
        const Loaded before = Load(*solver);
        border->point()->set(border->position() + Location(0.1e-4 / (dim == 2 ? 8 : 4), 0, 0));
        const Loaded moved = Load(*solver);
        ExpectSameBits(moved, Load(walked));
        EXPECT_NE(moved.values, before.values);
        solver.reset();
    }
}

// A solve, a change of the grid, a second solve with the same solver: the
// answer of a fresh solver on the changed grid, from the same start.
TEST_F(BatchCacheTest, ChangedGridIsWalkedAgain) {
    struct Case {
        const char* what;
        int dim;
        bool setup;
        std::function<void(BatchCacheTest&)> change;
    };
    const std::vector<Case> cases = {
        {"point moved", 2, false,
         [](BatchCacheTest& t) {
             Node& n = t.Middle();
             n.point()->set(n.position() + Location(0.21e-4 / 8, 0.13e-4 / 8, 0));
         }},
        {"point moved in 3D", 3, false,
         [](BatchCacheTest& t) {
             Node& n = t.Middle();
             n.point()->set(n.position() + Location(0.1e-4 / 4, -0.07e-4 / 4, 0.05e-4 / 4));
         }},
        {"point moved without the Delaunay notice", 2, false,
         [](BatchCacheTest& t) {
             Node& n = t.Middle();
             n.point()->setnodirty(n.position() + Location(-0.17e-4 / 8, 0.11e-4 / 8, 0));
         }},
        {"element refined", 2, true, [](BatchCacheTest& t) { t.RefineMiddle(); }},
        {"edge flipped by the repair pass", 2, true, [](BatchCacheTest& t) { t.InteriorEdge().FaceFlip(); }},
    };
    for (const Case& c : cases) try {
        SCOPED_TRACE(c.what);
        Grid(c.dim, c.dim == 2 ? 8 : 4);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        SolveAgain(false);
        const long before = solver->batchCache().builds();
        c.change(*this);
        Restore(std::vector<double>(mesh_->Nodes().count(), 0.5));
        const std::vector<double> again = SolveAgain(c.setup);
        EXPECT_EQ(solver->batchCache().builds(), before + 1);
        Restore(std::vector<double>(mesh_->Nodes().count(), 0.5));
        std::unique_ptr<Solver> kept = std::move(solver);
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        const std::vector<double> fresh = SolveAgain(false);
        ASSERT_EQ(again.size(), fresh.size());
        for (size_t k = 0; k < fresh.size(); ++k)
            EXPECT_NEAR(again[k], fresh[k], 1e-13 * std::fabs(fresh[k])) << "node " << k;
        newton.reset();
        kept.reset();
        solver.reset();
    } catch (const std::exception& e) {
        ADD_FAILURE() << c.what << ": " << e.what();
        newton.reset();
        solver.reset();
    }
}

// Time terms keep their node sums between loads, each node cleared by the
// node batch that holds it: loads at one state repeat bit for bit, and
// after the grid gained a node a load with the same solver equals a fresh
// solver's (node weights included), lumped and consistent.
TEST_F(BatchCacheTest, TimeTermsClearedOnEveryLoad) {
    for (int lumped : {1, 0}) {
        SCOPED_TRACE(lumped ? "lumped" : "consistent");
        MorOpt[0] = lumped;
        // Over 300 nodes: several node batches per pass.
        Grid(2, 24, "ddt(u) - ");
        ASSERT_EQ(SetUpSolver(), 0) << interp().Result();
        const double h = 1e-3;
        const Loaded first = LoadStage(*solver, h);
        const Loaded second = LoadStage(*solver, h);
        ExpectSameBits(first, second);
        RefineMiddle();
        ASSERT_EQ(solver->Setup(), 0) << interp().Result();
        const Loaded again = LoadStage(*solver, h);
        const std::vector<double> againWeights = Weights();
        Solver fresh(*f_, interp().interp(), kSolverDiffuse);
        ASSERT_EQ(fresh.Setup(), 0) << interp().Result();
        const Loaded reference = LoadStage(fresh, h);
        ExpectSameBits(again, reference);
        ExpectSameBits(againWeights, Weights());
        MorOpt[0] = 1;
        solver.reset();
    }
}

}  // namespace
