/*
 * Gives NoiseSolver adjoint fields whose gradients are known in closed form and checks the vector
 * fields it derives from them. Each mesh gets its boundary and reflection data before a solver is
 * made. Init_sGreen then has to find the "Real" and "Imag" fields of a solution, and Init_vGreen
 * fills vGr_ and vGi_ with the gradients of the two parts. Free nodes are checked against the
 * exact slope, boundary nodes for being left alone.
 */
#include "device/NoiseSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../mesh/MeshTestSupport.h"
#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using meshtest::NodeAt;

// Sets the adjoint fields "<name>Real" and "<name>Imag" of a variable to
// re(p) and im(p) at every node.
template <class Re, class Im>
void GiveAdjoint(FieldServer& f, const std::string& name, Re re, Im im) {
    // The solution is registered along with the two fields because the solver works from the
    // solutions: the last test registers one without fields and is refused.
    EnsureSolution(f, AddNewSolID(name));
    auto* r = new RealData(f, Element::kNode, (name + "Real").c_str());
    auto* i = new RealData(f, Element::kNode, (name + "Imag").c_str());
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) {
            (*r)[*n] = re(n->position());
            (*i)[*n] = im(n->position());
        }
}

int Flagged(const NoiseSolver& ns, Node& n) { return static_cast<int>(ns.boundaryNodes()[n]); }

// Triangles on [0,2]x[0,2] beside quadrilaterals on [2,4]x[0,2], reflecting
// sides all round: the nodes inside are free, the outer ones boundary.
TEST(NoiseSolver, TwoDimensionalGradientsOfALinearFieldAreExactOnTrianglesAndQuadrilaterals) {
    FieldServer f("Noise2D");
    f.SetDimension(2);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    meshtest::Rect(m, 0, 2, 4, 0, 2, 4);
    // Sixteen squares of side 0.5. Their nodes on x = 2 are the ones the triangles already use,
    // which joins the two halves; the total of 9 * 5 nodes checked below depends on that sharing.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double xa = 2 + 0.5 * i, xb = xa + 0.5, ya = 0.5 * j, yb = ya + 0.5;
            Node& a = NodeAt(m, xa, ya);
            Node& b = NodeAt(m, xb, ya);
            Node& c = NodeAt(m, xb, yb);
            Node& d = NodeAt(m, xa, yb);
            new Quad(m, a, b, c, d);
        }
    {
        out::Capture quiet;
        m.BuildBoundary();
        f.BuildReflectInfo();
    }
    GiveAdjoint(
        f, "Potential", [](const Location& p) { return 3.0 * p.x - 2.0 * p.y + 1.0; },
        [](const Location& p) { return -0.5 * p.x + 4.0 * p.y; });

    int free = 0, bound = 0;
    const double sentinel = 99.0;
    // Counted after the adjoint fields are made and before the solver, so the comparison at the
    // end covers what the solver adds and the preset field too.
    const int fieldsBefore = f.fields().count();
    {
        // The block ends the solver's life before the checks on what remains, since its fields go
        // when it is destroyed.
        NoiseSolver ns(f);
        ns.Init_sGreen();
        // Boundary nodes keep what the field held before.
        LocationData* pre = new LocationData(f, Element::kNode, "vGr_Potential");
        *pre = Location(sentinel, sentinel, sentinel);
        ns.Init_vGreen();
        ns.NoiseCalc();
        const LocationData& vr = *f.VectorFindMatch("vGr_Potential");
        const LocationData& vi = *f.VectorFindMatch("vGi_Potential");
        for (Node* n : m.Nodes()) {
            if (Flagged(ns, *n)) {
                ++bound;
                EXPECT_EQ(vr[*n].x, sentinel);
                continue;
            }
            ++free;
            EXPECT_NEAR(vr[*n].x, 3.0, 1e-12) << n->position().x << " " << n->position().y;
            EXPECT_NEAR(vr[*n].y, -2.0, 1e-12);
            EXPECT_NEAR(vi[*n].x, -0.5, 1e-12);
            EXPECT_NEAR(vi[*n].y, 4.0, 1e-12);
        }
    }
    // The grid has 9 by 5 nodes at a spacing of 0.5. Without the outer ring 7 by 3 remain, so 21
    // are free and 24 are boundary.
    EXPECT_EQ(free, 3 * 7);
    EXPECT_EQ(bound, 9 * 5 - 21);
    // In 2D nothing of the analysis stays: the named fields (the one that
    // was there before included) go with the solver's own.
    for (const char* name : {"Gr_Potential", "Gi_Potential"}) EXPECT_EQ(f.RealFindMatch(name), nullptr) << name;
    for (const char* name : {"vGr_Potential", "vGi_Potential"}) EXPECT_EQ(f.VectorFindMatch(name), nullptr) << name;
    EXPECT_EQ(f.fields().count(), fieldsBefore);
}

// Nodes at uneven spacing on [0, 1], reflecting ends: the quadratic's
// derivative exact at every free node, the node next to an end included.
TEST(NoiseSolver, OneDimensionalDerivativeOfAQuadraticIsExactAtFreeNodes) {
    FieldServer f("Noise1D");
    f.SetDimension(1);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    // The uneven gaps matter: at x = 0.1 the plain slope between the neighbours 0 and 0.25 is 2 *
    // 0.25 - 3 = -2.5, while the exact derivative is 4 * 0.1 - 3 = -2.6.
    const double xs[] = {0.0, 0.1, 0.25, 0.3, 0.55, 0.7, 1.0};
    Node* prev = nullptr;
    for (double x : xs) {
        Node& n = NodeAt(m, x, 0);
        if (prev != nullptr) new Edge(m, *prev, n);
        prev = &n;
    }
    {
        out::Capture quiet;
        m.BuildBoundary();
        f.BuildReflectInfo();
    }
    auto q = [](const Location& p) { return 2.0 * p.x * p.x - 3.0 * p.x + 0.5; };
    GiveAdjoint(f, "Electrons", q, [](const Location& p) { return -p.x * p.x; });
    NoiseSolver ns(f);
    ns.Init_sGreen();
    ns.Init_vGreen();
    const LocationData& vr = *f.VectorFindMatch("vGr_Electrons");
    const LocationData& vi = *f.VectorFindMatch("vGi_Electrons");
    int free = 0;
    for (Node* n : m.Nodes()) {
        const double x = n->position().x;
        if (Flagged(ns, *n)) {
            EXPECT_TRUE(x == 0.0 || x == 1.0);
            // No field was preset here, so the untouched boundary nodes read zero.
            EXPECT_EQ(vr[*n].x, 0.0);
            continue;
        }
        ++free;
        EXPECT_NEAR(vr[*n].x, 4.0 * x - 3.0, 1e-12) << x;
        EXPECT_NEAR(vi[*n].x, -2.0 * x, 1e-12) << x;
    }
    EXPECT_EQ(free, 5);
    // Gr_ carries the real adjoint values over unchanged, hence the exact comparison.
    EXPECT_EQ(f.RealFindMatch("Gr_Electrons")->operator[](*m.Nodes()[3]), q(m.Nodes()[3]->position()));
}

TEST(NoiseSolver, ANodeWithoutFreeNeighboursGetsZeroAndAMissingAdjointIsRefused) {
    FieldServer f("NoiseLone");
    f.SetDimension(1);
    Mesh& m = f.MakeBulk(*MakeMaterial("Silicon"));
    Node& a = NodeAt(m, 0, 0);
    Node& b = NodeAt(m, 1, 0);
    Node& c = NodeAt(m, 2, 0);
    // Both ends are boundary nodes, so the middle node is the only free one and has no free
    // neighbour to take a slope from.
    new Edge(m, a, b);
    new Edge(m, b, c);
    {
        out::Capture quiet;
        m.BuildBoundary();
        f.BuildReflectInfo();
    }
    GiveAdjoint(f, "Holes", [](const Location& p) { return p.x; }, [](const Location&) { return 0.0; });
    {
        NoiseSolver ns(f);
        ns.Init_sGreen();
        ns.Init_vGreen();
        // The adjoint is p.x with slope 1, so zero here is the fallback and not the true gradient.
        EXPECT_EQ((*f.VectorFindMatch("vGr_Holes"))[b].x, 0.0);
    }
    // This solution has no "AcceptorsReal" field, which Init_sGreen reports by throwing.
    EnsureSolution(f, AddNewSolID("Acceptors"));
    NoiseSolver ns(f);
    try {
        ns.Init_sGreen();
        FAIL() << "no refusal";
    } catch (const TervanError& e) {
        EXPECT_STREQ(e.what(), "No Real Green's function ready!");
    }
}

}  // namespace
