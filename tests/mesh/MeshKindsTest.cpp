/*
 * Checks the bookkeeping around the mesh kinds: how an interface mesh assigns its sides, how the
 * host numbers and groups meshes, and how a gas mesh finds its surface. The first two tests create
 * and delete meshes directly and read the host's sets and pointers. The last two look at the gas
 * surface, once with real solid neighbours and once with only an interface node beside it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MeshTestSupport.h"

namespace {

using namespace meshtest;

TEST(MeshKinds, InterfaceSidesFollowTheInterfaceMaterials) {
    TestHost h(2);
    Mesh& si = h.Bulk("Silicon");
    Mesh& ox = h.Bulk("Oxide");
    const MeshRegion& os = h.InterfaceRegion(h.Region("Silicon"), h.Region("Oxide"));
    InterfaceMesh* a = new InterfaceMesh(h, os, &si, &ox);
    // Silicon was passed first, yet oxide becomes side1: the sides follow the interface region's
    // own material order, not the argument order.
    EXPECT_EQ(a->side1(), &ox);
    EXPECT_EQ(a->side2(), &si);
    EXPECT_EQ(a->dim(), 1);
    EXPECT_EQ(a->kind(), Mesh::kInterface);
    EXPECT_TRUE(h.interfaceMeshes().Contains(a));
    InterfaceMesh* none = new InterfaceMesh(h, os, nullptr, nullptr);
    EXPECT_EQ(none->side1(), nullptr);
    EXPECT_EQ(none->side2(), nullptr);
    Mesh& poly = h.Bulk("Poly");
    InterfaceMesh* wrong = new InterfaceMesh(h, os, &si, &poly);
    // One mesh that does not fit the region clears both sides, including the silicon that would
    // have matched.
    EXPECT_EQ(wrong->side1(), nullptr);
    EXPECT_EQ(wrong->side2(), nullptr);
}

TEST(MeshKinds, MeshNumbersAndSets) {
    TestHost h(3);
    Mesh& a = h.Bulk("Silicon");
    Mesh& g = h.Gas("Gas");
    Mesh* inv = new InvisibleMesh(h, h.Region("invisible"));
    Mesh* ani = &h.Bulk("Oxide");
    // Numbers run in order of creation across all kinds, so the gas and invisible meshes use up 1
    // and 2 between the two bulk meshes.
    EXPECT_EQ(a.Index(), 0);
    EXPECT_EQ(g.Index(), 1);
    EXPECT_EQ(inv->Index(), 2);
    EXPECT_EQ(ani->Index(), 3);
    EXPECT_EQ(h.meshCounter(), 4);
    EXPECT_EQ(ani->kind(), Mesh::kBulk);
    EXPECT_EQ(h.bulkMeshes().count(), 2);
    EXPECT_TRUE(h.invisibleMeshes().Contains(inv));
    EXPECT_EQ(&h.gas(), &g);
    EXPECT_EQ(g.dim(), 3);
    // A second gas mesh takes the pointer; deleting the first leaves it.
    Mesh& g2 = h.Gas("Gas");
    EXPECT_EQ(h.gasMesh(), &g2);
    h.MeshDelete(g);
    EXPECT_EQ(h.gasMesh(), &g2);
    h.MeshDelete(g2);
    EXPECT_EQ(h.gasMesh(), nullptr);
    // Five meshes were created and the two gas meshes deleted.
    EXPECT_EQ(h.meshes().count(), 3);
}

TEST(MeshKinds, TheGasSurfaceIsWhereItTouchesASolidRegion) {
    Layers2D s;
    s.host.MakeInterfaces();
    GasMesh& gas = static_cast<GasMesh&>(*s.gas);
    ElementSeq surface;
    gas.SurfaceElements(surface);
    ASSERT_EQ(surface.count(), 2);
    for (Element* e : surface) {
        // The surface consists of the gas's own edges, not the copies held by the oxide or the
        // interface.
        EXPECT_EQ(e->mesh(), &gas);
        EXPECT_EQ(e->position().x, 0.0);
        EXPECT_TRUE(e->IsExposed());
    }
    NodeIter nodes = gas.SurfaceNodes();
    int n = 0;
    // The iterator starts before its first node, so it must be advanced before it is read.
    while (++nodes) {
        EXPECT_EQ(nodes->point()->x(), 0.0);
        ++n;
    }
    EXPECT_EQ(n, 3);
    // The oxide's top edges are exposed, the silicon's are not.
    Edge* top = NodeAt(*s.oxide, 0, 0).EdgeMatch(NodeAt(*s.oxide, 0, 1));
    // This edge lies at x = 1 against the oxide; having a neighbour is not enough, it has to be
    // the gas.
    Edge* buried = NodeAt(*s.silicon, 1, 0).EdgeMatch(NodeAt(*s.silicon, 1, 1));
    EXPECT_TRUE(top->IsExposed());
    EXPECT_FALSE(buried->IsExposed());
    EXPECT_EQ(top->ElementofRegion(gas)->mesh(), &gas);
    EXPECT_EQ(buried->ElementofRegion(gas), nullptr);
}

TEST(MeshKinds, AnInterfaceNodeAloneDoesNotMakeASurfaceNode) {
    TestHost h(2);
    Mesh& gas = h.Gas("Gas");
    Rect(gas, -1, 0, 1, 0, 1, 1);
    InterfaceMesh* stray = new InterfaceMesh(h, h.InterfaceRegion(h.Region("Gas"), h.Region("Oxide")), nullptr, nullptr);
    // Places an interface node on a corner of the gas, where no solid region has a node.
    NodeAt(*stray, 0, 0);
    NodeIter nodes = static_cast<GasMesh&>(gas).SurfaceNodes();
    EXPECT_FALSE(++nodes);
}

}  // namespace
