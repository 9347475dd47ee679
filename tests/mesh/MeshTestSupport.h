// A structure for the mesh tests: a MeshHost with a small region registry
// of its own and slot bookkeeping, and builders of hand-made meshes on
// shared points.
#ifndef TERVAN_TESTS_MESH_MESHTESTSUPPORT_H
#define TERVAN_TESTS_MESH_MESHTESTSUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/MeshKinds.h"
#include "mesh/MeshRegion.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"

namespace meshtest {

// The point of the structure at (x, y, z): the same object for the same
// numbers, made when missing.
inline Coordinate& PointOf(MeshHost& h, double x, double y, double z = 0.0) {
    for (Coordinate* c : h.coordinates())
        if (c != nullptr && c->x() == x && c->y() == y && c->z() == z) return *c;
    return *new Coordinate(h, x, y, z);
}

class TestRegion : public MeshRegion {
public:
    explicit TestRegion(std::string name, const MeshRegion* a = nullptr, const MeshRegion* b = nullptr)
        : name_(std::move(name)), first_(a), second_(b) {}
    const std::string& pdbName() const override { return name_; }
    int Match(const std::string& t) const override { return t == name_ ? 1 : 0; }
    const MeshRegion* FirstSide() const override { return first_; }
    const MeshRegion* SecondSide() const override { return second_; }

private:
    std::string name_;
    const MeshRegion* first_;
    const MeshRegion* second_;
};

// Hands out increasing slots and counts the slots still held, so that a
// test can see every entity take one and give it back.
class TestHost : public MeshHost {
public:
    explicit TestHost(int dim) { SetDimension(dim); }
    ~TestHost() override {
        DeleteMeshes();
        DeleteCoordinates();
    }

    const TestRegion& Region(const std::string& name) {
        for (auto& r : regions_)
            if (r->pdbName() == name) return *r;
        regions_.push_back(std::make_unique<TestRegion>(name));
        return *regions_.back();
    }

    // Named like the registry does: the two names in strcmp order with "_".
    const MeshRegion& InterfaceRegion(const MeshRegion& a, const MeshRegion& b) override {
        const MeshRegion* first = a.pdbName() <= b.pdbName() ? &a : &b;
        const MeshRegion* second = first == &a ? &b : &a;
        std::string name = first->pdbName() + "_" + second->pdbName();
        for (auto& r : regions_)
            if (r->pdbName() == name) return *r;
        regions_.push_back(std::make_unique<TestRegion>(name, first, second));
        return *regions_.back();
    }

    void DataAllocate(Element& e) override {
        e.SetSlot(next_++);
        ++held_;
    }
    void DataDestroy(Element& e) override {
        if (e.Slot() >= 0) --held_;
        e.SetSlot(-1);
    }
    void DataCopy(Element&, const Element&) override { ++copies_; }

    int held() const { return held_; }
    int copies() const { return copies_; }

    Mesh& Bulk(const std::string& name) { return *new Mesh(*this, Region(name)); }
    Mesh& Gas(const std::string& name) { return *new GasMesh(*this, Region(name)); }

    Coordinate& Point(double x, double y, double z = 0.0) { return PointOf(*this, x, y, z); }

private:
    std::vector<std::unique_ptr<TestRegion>> regions_;
    int next_ = 0;
    int held_ = 0;
    int copies_ = 0;
};

// The node of mesh m at (x, y, z), made when missing.
inline Node& NodeAt(Mesh& m, double x, double y, double z = 0.0) {
    Coordinate& c = PointOf(m.server(), x, y, z);
    Node* n = c.NodeofRegion(m);
    return n != nullptr ? *n : *new Node(m, c);
}

// Triangles over [x0, x1] x [y0, y1] in nx by ny cells, each cell cut along
// its diagonal from (low x, low y) to (high x, high y).
inline void Rect(Mesh& m, double x0, double x1, int nx, double y0, double y1, int ny) {
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            double xa = x0 + (x1 - x0) * i / nx, xb = x0 + (x1 - x0) * (i + 1) / nx;
            double ya = y0 + (y1 - y0) * j / ny, yb = y0 + (y1 - y0) * (j + 1) / ny;
            // Named first: argument order is unspecified, the node order not.
            Node& a = NodeAt(m, xa, ya);
            Node& b = NodeAt(m, xb, ya);
            Node& c = NodeAt(m, xb, yb);
            Node& d = NodeAt(m, xa, yb);
            new Tri(m, a, b, c);
            new Tri(m, a, c, d);
        }
}

// The unit cube at (ox, 0, 0) in six tetrahedra around its main diagonal.
inline void Cube(Mesh& m, double ox) {
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perm) {
        double v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
        v[1][p[0]] = 1;
        v[2][p[0]] = 1;
        v[2][p[1]] = 1;
        Node* n[4];
        for (int k = 0; k < 4; ++k) n[k] = &NodeAt(m, ox + v[k][0], v[k][1], v[k][2]);
        new Tet(m, *n[0], *n[1], *n[2], *n[3]);
    }
}

// The box [o, o + s] (componentwise) in six tetrahedra around its main
// diagonal, like Cube; boxes of one size on a grid share their faces.
inline void TetBox(Mesh& m, const Location& o, const Location& s) {
    const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perm) {
        double v[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
        v[1][p[0]] = 1;
        v[2][p[0]] = 1;
        v[2][p[1]] = 1;
        Node* n[4];
        for (int k = 0; k < 4; ++k) n[k] = &NodeAt(m, o.x + s.x * v[k][0], o.y + s.y * v[k][1], o.z + s.z * v[k][2]);
        new Tet(m, *n[0], *n[1], *n[2], *n[3]);
    }
}

// The 2D structure of the tests: gas over x in [-1, 0], oxide over [0, 1]
// and silicon over [1, 3] (two cells deep), all over y in [0, 2] in two
// cells, on shared points.
struct Layers2D {
    Layers2D() : host(2) {
        gas = &host.Gas("Gas");
        oxide = &host.Bulk("Oxide");
        silicon = &host.Bulk("Silicon");
        Rect(*gas, -1, 0, 1, 0, 2, 2);
        Rect(*oxide, 0, 1, 1, 0, 2, 2);
        Rect(*silicon, 1, 3, 2, 0, 2, 2);
    }
    TestHost host;
    Mesh* gas;
    Mesh* oxide;
    Mesh* silicon;
};

// The interface mesh of the structure named name, or null.
inline InterfaceMesh* FindInterface(MeshHost& h, const std::string& name) {
    for (Mesh* m : h.meshes())
        if (m->kind() == Mesh::kInterface && m->region()->pdbName() == name) return static_cast<InterfaceMesh*>(m);
    return nullptr;
}

// Sets the point tolerance for one test and puts it back afterwards.
class EpsilonScope {
public:
    explicit EpsilonScope(double eps) : old_(Location::epsilon) { Location::epsilon = eps; }
    ~EpsilonScope() { Location::epsilon = old_; }

private:
    double old_;
};

}  // namespace meshtest

#endif
