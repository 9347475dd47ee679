// Set-up of the evaluation tests: a real structure with meshes of every
// shape, the storages of the solution variables as real node fields, a
// parser host on that structure, and a batch filler that builds element
// batches the way the assembly does (from each element's geometry), so
// that batch results can be checked against the point forms.
#ifndef TERVAN_TESTS_EXPR_EVALFIXTURE_H
#define TERVAN_TESTS_EXPR_EVALFIXTURE_H

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "ExprFixture.h"
#include "batch/ElementInfo.h"
#include "batch/Solution.h"
#include "expr/CktNode.h"
#include "expr/ElementGeom.h"
#include "expr/NodeValues.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/GeomLayout.h"

namespace evaltest {

using meshtest::NodeAt;

// The parser's view of a real structure: its real fields, circuit nodes
// the test adds, and the storage of every variable as real node fields
// (made on first use: the value, Old, Beg, Real, Imag, or the components
// of a vector variable).
class StructureHost : public ExprHost {
public:
    explicit StructureHost(FieldServer& f) : f_(f) {}

    FieldServer* Structure() override { return &f_; }
    int Dimension() override { return f_.dimension(); }
    const RealData* FindRealField(const std::string& name) override { return f_.RealFindMatch(name); }
    CktNode* FindCircuitNode(const std::string& name) override {
        auto it = circuit_.find(name);
        return it == circuit_.end() ? nullptr : it->second.get();
    }
    Solution* EnsureStorage(const SolutionID& s) override { return &Storage(s); }
    int ConstantValue(TclInterp_cl&, const SolutionID&, ExprParseType, const Region&, Expr*& value) override {
        value = nullptr;
        return 0;
    }

    Solution& Storage(const SolutionID& s) {
        auto it = storage_.find(&s);
        if (it != storage_.end()) return *it->second;
        auto* sol = new Solution(f_, s);
        storage_[&s].reset(sol);
        const std::string& n = s.name();
        if (FactsOf(s).dim) {
            sol->components = f_.dimension();
            const char* axis[3] = {".x", ".y", ".z"};
            for (int a = 0; a < 3; ++a) sol->componentFields[a] = Field(n + axis[a]);
        } else {
            sol->valueField = Field(n);
            sol->oldField = Field(n + "Old");
            sol->begField = Field(n + "Beg");
            sol->realField = Field(n + "Real");
            sol->imagField = Field(n + "Imag");
        }
        return *sol;
    }
    CktNode& AddCircuitNode(const std::string& name) {
        circuit_[name].reset(new CktNode(name));
        return *circuit_[name];
    }

private:
    RealData* Field(const std::string& name) {
        RealData* r = f_.RealFindMatch(name);
        return r != nullptr ? r : new RealData(f_, Element::kNode, name.c_str());
    }

    FieldServer& f_;
    std::map<const SolutionID*, std::unique_ptr<Solution>> storage_;
    std::map<std::string, std::unique_ptr<CktNode>> circuit_;
};

// A cell given by its nodes alone, for the shapes the mesh library has no
// entity class for yet (quadrilaterals, bricks): it answers its kind, its
// node count and its nodes, which is all the geometry and the batches
// read. Owned by the test, not by the mesh.
class TestCell : public Element {
public:
    TestCell(Mesh& m, int type, std::vector<Node*> nodes) : Element(m), type_(type), nodes_(std::move(nodes)) {}
    using Element::nodes;
    void nodes(NodeSeq& out) const override {
        out.clear();
        for (Node* n : nodes_) out.append(n);
    }
    int NodeLen() const override { return static_cast<int>(nodes_.size()); }
    int Type() const override { return type_; }

private:
    int type_;
    std::vector<Node*> nodes_;
};

// Fills the batch with the elements (one shape) of mesh m as the assembly
// does: caches cleared, nodes by position, and per quadrature point the
// shape values (of the first element), weights and shape gradients.
inline void FillBatch(ElementInfo& info, Mesh& m, const std::vector<Element*>& elements, int components,
                      int timePoint = 2) {
    GlobalExpr.ClearCache();
    ++info.serial;
    m.SetNodalIndices();
    info.mesh = &m;
    info.interfaceFlag = 0;
    info.timePoint = timePoint;
    info.length = static_cast<int>(elements.size());
    info.components = components;
    std::vector<std::unique_ptr<GeomInfoData>> geoms;
    for (Element* e : elements) geoms.push_back(exprgeom::GeomOf(*e));
    const GeomInfoData& g0 = *geoms[0];
    info.nodesPerElement = g0.NumNodes();
    info.quadPoints = g0.NumQuadPoints();
    for (int q = 0; q < info.quadPoints; ++q) {
        info.shape[q].ReSize(info.nodesPerElement);
        info.weights[q].ReSize(info.length);
        for (int j = 0; j < info.nodesPerElement; ++j) {
            info.shape[q][j] = g0.ShapeValues(j, q);
            info.derivs[j][q].ReSize(info.length);
        }
    }
    for (int j = 0; j < info.nodesPerElement; ++j) info.nodes[j].length = info.length;
    for (int i = 0; i < info.length; ++i) {
        info.elements[i] = elements[static_cast<size_t>(i)];
        NodeSeq nodes(8);
        elements[static_cast<size_t>(i)]->nodes(nodes);
        for (int j = 0; j < info.nodesPerElement; ++j) info.nodes[j].set(i, *nodes[j]);
        const GeomInfoData& g = *geoms[static_cast<size_t>(i)];
        for (int q = 0; q < info.quadPoints; ++q) {
            info.weights[q][i] = g.Weight(q);
            for (int j = 0; j < info.nodesPerElement; ++j) {
                Location d = g.ShapeDerivs(j, q);
                info.derivs[j][q].x[i] = d.x;
                info.derivs[j][q].y[i] = d.y;
                info.derivs[j][q].z[i] = d.z;
            }
        }
    }
}

// Fills the batch with nodes as the node pass does: one node position, one
// point of weight 1 and shape value 1.
inline void FillNodeBatch(ElementInfo& info, const std::vector<Element*>& nodes, int components = 1) {
    GlobalExpr.ClearCache();
    ++info.serial;
    Mesh& m = *nodes[0]->mesh();
    m.SetNodalIndices();
    info.mesh = &m;
    info.interfaceFlag = 0;
    info.length = static_cast<int>(nodes.size());
    info.components = components;
    info.nodesPerElement = 1;
    info.quadPoints = 1;
    info.shape[0].ReSize(1);
    info.shape[0][0] = 1.0;
    info.weights[0].ReSize(info.length);
    info.derivs[0][0].ReSize(info.length);
    info.nodes[0].length = info.length;
    for (int i = 0; i < info.length; ++i) {
        info.elements[i] = nodes[static_cast<size_t>(i)];
        info.nodes[0].set(i, *static_cast<Node*>(nodes[static_cast<size_t>(i)]));
        info.weights[0][i] = 1.0;
    }
}

// The position of quadrature point q of entry i of a filled batch.
inline Location QuadPointOf(const ElementInfo& info, int q, int i) {
    Location p;
    for (int j = 0; j < info.nodesPerElement; ++j) p += info.nodes[j].node[i]->position() * info.shape[q][j];
    return p;
}

// Sets a node field from a function of the node's position (centimetres).
inline void SetField(RealData& f, Mesh& m, const std::function<double(const Location&)>& fn) {
    for (Node* n : m.Nodes())
        if (n != nullptr) f[*n] = fn(n->position());
}

// A structure of the given dimension with one silicon mesh: the cells of
// each shape, the storages of the variables S, T and Disp (vector) and the
// real field Doping.
class EvalFixture : public ExprFixture {
protected:
    void SetUp() override {
        ExprFixture::SetUp();
        Variable("S");
        Variable("T");
        info_.reset(new ElementInfo());
    }

    void TearDown() override {
        cells_.clear();
        ExprFixture::TearDown();
    }

    // Makes the structure (dimension 1, 2 or 3) and its silicon mesh.
    void Build(int dim) {
        f_.reset(new FieldServer("Eval"));
        f_->SetDimension(dim);
        mesh_ = &f_->MakeBulk(*silicon);
        structure_.reset(new StructureHost(*f_));
    }

    // Two triangles on the unit square (cut from (0,0) to (1,1)).
    std::vector<Element*> Triangles() {
        meshtest::Rect(*mesh_, 0, 1, 1, 0, 1, 1);
        std::vector<Element*> out;
        for (Face* t : mesh_->Faces())
            if (t != nullptr) out.push_back(t);
        return out;
    }
    // One quadrilateral beside them, not a parallelogram, so that its map
    // is truly bilinear.
    std::vector<Element*> Quadrilateral() {
        return {Cell(Element::kFace, {&NodeAt(*mesh_, 1, 0), &NodeAt(*mesh_, 2, 0), &NodeAt(*mesh_, 2.2, 1.3),
                                      &NodeAt(*mesh_, 1, 1)})};
    }
    // The unit cube in six tetrahedra.
    std::vector<Element*> Tetrahedra() {
        meshtest::Cube(*mesh_, 0.0);
        std::vector<Element*> out;
        for (Volume* v : mesh_->Volumes())
            if (v != nullptr) out.push_back(v);
        return out;
    }
    // One distorted brick beside the cube, its corners in the brick layout.
    std::vector<Element*> Brick() {
        const double c[8][3] = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2.1, 1.2, 0},
                                {1, 0, 1}, {2, 0, 1.1}, {1, 1, 1}, {2.2, 1.1, 1.3}};
        Location p[8];
        for (int k = 0; k < 8; ++k) p[k] = Location(c[k][0], c[k][1], c[k][2]);
        std::array<int, 8> order = BrickOrder(p);
        std::vector<Node*> nodes;
        for (int k = 0; k < 8; ++k) {
            const Location& q = p[order[static_cast<size_t>(k)]];
            nodes.push_back(&NodeAt(*mesh_, q.x, q.y, q.z));
        }
        return {Cell(Element::kVolume, nodes)};
    }
    // Edges along x in a one-dimensional mesh.
    std::vector<Element*> Edges(int n) {
        std::vector<Element*> out;
        for (int i = 0; i < n; ++i) out.push_back(new Edge(*mesh_, NodeAt(*mesh_, i, 0), NodeAt(*mesh_, i + 1, 0)));
        return out;
    }

    Element* Cell(int type, std::vector<Node*> nodes) {
        cells_.emplace_back(new TestCell(*mesh_, type, std::move(nodes)));
        return cells_.back().get();
    }

    // The field of a scalar variable's copy, or of a real data field made
    // on first use.
    RealData& ValueField(const std::string& variable, int copy = Solution::kValue) {
        return *structure_->Storage(Variable(variable)).Field(copy);
    }
    RealData& DataField(const std::string& name) {
        RealData* r = f_->RealFindMatch(name);
        return r != nullptr ? *r : *new RealData(*f_, Element::kNode, name.c_str());
    }

    // The tree of the text on the structure (held), or null with the
    // reasons in `error`.
    Expr* ParseOn(const std::string& text, const Region* region = nullptr, const Region* second = nullptr) {
        interp().ResetResult();
        Expr* e = ParseEqn(interp(), *structure_, text, kParseCommand, region ? *region : *silicon, second);
        error = interp().Result();
        return e;
    }

    ElementInfo& info() { return *info_; }

    std::unique_ptr<FieldServer> f_;
    Mesh* mesh_ = nullptr;
    std::unique_ptr<StructureHost> structure_;

private:
    std::unique_ptr<ElementInfo> info_;
    std::vector<std::unique_ptr<TestCell>> cells_;
};

}  // namespace evaltest

#endif
