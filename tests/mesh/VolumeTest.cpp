/*
 * Checks a general polyhedron built from a face list: an empty one, one sharing all four faces of
 * a tetrahedron, and one sharing a single face. Each test makes its own 3D host and mesh, so face
 * counts start from nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshTestSupport.h"

namespace {

using namespace meshtest;

TEST(Volume, AnEmptyPolyhedronHasNothingAndNoPosition) {
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    FaceSeq none;
    GenVol* v = new GenVol(m, none);
    NodeSeq nodes;
    v->nodes(nodes);
    EXPECT_EQ(nodes.count(), 0);
    OEdgeSeq edges;
    v->edges(edges);
    EXPECT_EQ(edges.count(), 0);
    EXPECT_EQ(v->NodeLen(), 0);
    EXPECT_EQ(v->FaceCount(), 0);
    Location p = v->position();
    // With no nodes the position is NaN in every coordinate, so it can't be mistaken for the
    // origin.
    EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
}

TEST(Volume, NodesAndEdgesOfAPolyhedronAreEachListedOnce) {
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Tet* t = new Tet(m, NodeAt(m, 0, 0, 0), NodeAt(m, 1, 0, 0), NodeAt(m, 0, 1, 0), NodeAt(m, 0, 0, 1));
    FaceSeq faces;
    t->faces(faces);
    GenVol* v = new GenVol(m, faces);
    NodeSeq nodes;
    v->nodes(nodes);
    EXPECT_EQ(nodes.count(), 4);
    // First appearance: the corners of face 0 (nodes 1, 2, 3), then node 0.
    EXPECT_EQ(nodes[3], t->NodeAt(0));
    // Listing must leave no collection mark behind on the nodes.
    for (Node* n : nodes) EXPECT_FALSE(n->HasMark(Element::kCollected));
    OEdgeSeq edges;
    v->edges(edges);
    // Four triangles name 12 edges, but two faces share each edge, leaving 6.
    EXPECT_EQ(edges.count(), 6);
    EXPECT_EQ(v->NodeLen(), 4);
    EXPECT_TRUE(v->Contains(*t->NodeAt(2)));
    EXPECT_TRUE(v->Contains(*edges[5].edge));
    EXPECT_TRUE(v->Contains(static_cast<const Element&>(*v)));
    // Containment goes by identity here: the tetrahedron has the same faces, so it matches, yet is
    // not contained.
    EXPECT_FALSE(v->Contains(static_cast<const Element&>(*t)));
    EXPECT_TRUE(v->Match(*t));
}

TEST(Volume, DestroyingAPolyhedronDeletesOnlyTheFacesNoOtherVolumeHolds) {
    TestHost h(3);
    Mesh& m = h.Bulk("Silicon");
    Tet* t = new Tet(m, NodeAt(m, 0, 0, 0), NodeAt(m, 1, 0, 0), NodeAt(m, 0, 1, 0), NodeAt(m, 0, 0, 1));
    FaceSeq faces;
    faces.append(t->FaceAt(0));
    NodeSeq loop;
    loop.append(&NodeAt(m, 0, 0, 0));
    loop.append(&NodeAt(m, 0, 0, 2));
    loop.append(&NodeAt(m, 0, 2, 0));
    GenFace* extra = new GenFace(m, loop);
    faces.append(extra);
    GenVol* v = new GenVol(m, faces);
    // The tetrahedron's 4 faces plus the extra one; face 0 is shared, not copied.
    EXPECT_EQ(m.Faces().count(), 5);
    m.VolumeDelete(*v);
    EXPECT_EQ(m.Faces().count(), 4);
    // Only the tetrahedron still holds face 0.
    EXPECT_EQ(t->FaceAt(0)->VolLength(), 1);
}

}  // namespace
