// The geometric services of a structure: reflecting sides, the point
// tolerance, saved node positions, the oct tree and the material at a point.
#include <algorithm>
#include <string>
#include <vector>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"

void FieldServer::BuildReflectInfo() {
    reflect().Build(*this);
    for (Bound* b : bounds_) b->MarkElementsStale();
    for (int s = 0; s < 6; ++s) {
        ReflectSide side = ReflectOrder[s];
        if (reflect().Flagged(side)) {
            MakeReflectBound(*this, *MakeBound(ReflectName[s])).Build(side);
            continue;
        }
        // A side that stopped reflecting keeps no nodes that may since
        // have been deleted.
        for (Bound* b : bounds_)
            if (b->isReflect() && static_cast<ReflectBound*>(b)->side() == side) b->Clear();
    }
}

double FieldServer::SetMinGridSp(double d) {
    Location::epsilon = d / 100.0;
    return Location::epsilon;
}

void FieldServer::StoreLocations() {
    if (saved_ == nullptr) saved_ = new LocationData(*this, Element::kNode, nullptr);
    for (Mesh* m : meshes())
        for (Node* n : m->Nodes()) (*saved_)[*n] = *n->point();
}

// Every point is checked before any moves, so that a refused step leaves
// the structure where it was. A point without nodes does not move.
void FieldServer::UpdateLocations(const LocationData& vel, double dt) {
    if (!vel.DefinedOn(Element::kNode))
        throw TervanError("the velocity field is not defined on nodes", {"TERVAN", "FIELD"});
    CoordinateList& points = coordinates();
    points.compact();
    for (Coordinate* c : points) {
        const NodeSeq& nodes = c->nodes();
        if (nodes.count() == 0) continue;
        const Location& v = vel[*nodes[0]];
        for (Node* n : nodes)
            if (vel[*n].Distance(v) > Location::epsilon)
                throw TervanError("unequal velocity at triple point", {"TERVAN", "FIELD"});
    }
    for (Coordinate* c : points) {
        const NodeSeq& nodes = c->nodes();
        if (nodes.count() == 0) continue;
        c->set(*c + vel[*nodes[0]] * dt);
    }
    DestroyOctTree();
    SetStale();
}

void FieldServer::RestoreLocations() {
    if (saved_ == nullptr) throw TervanError("no node positions were stored", {"TERVAN", "FIELD"});
    for (Mesh* m : meshes())
        for (Node* n : m->Nodes()) n->point()->set((*saved_)[*n]);
    SetStale();
}

namespace {

// The tree's index fields, made when missing, cleared.
IntData& IndexField(FieldServer& fs, const char* name) {
    IntData* field = fs.IntFindMatch(name);
    if (field == nullptr) field = new IntData(fs, Element::kNode, name);
    *field = 0;
    return *field;
}

}  // namespace

// Layout stamps come from one count that only grows, so the newest stamp
// of the meshes changes whenever any of them changes; a mesh added or
// removed raises treeStale_ itself.
unsigned long FieldServer::NewestLayout() const {
    unsigned long newest = 0;
    for (const Mesh* m : meshes()) newest = std::max(newest, m->layoutStamp());
    return newest;
}

int FieldServer::treeStale() const { return treeStale_ || (octTree_ != nullptr && NewestLayout() != treeLayout_); }

OctTree& FieldServer::GetOctTree() {
    if (treeStale()) {
        DestroyOctTree();
        treeStale_ = 0;
    } else if (octTree_ != nullptr) {
        return *octTree_;
    }
    IntData& elementIndex = IndexField(*this, "ElementIndex");
    IntData& matIndex = IndexField(*this, "MatIndex");
    Location lo, hi;
    BoundingBox(lo, hi);
    octTree_ = new OctTree(*this, elementIndex, matIndex, lo, hi, 0);
    // Read after the build: the index fields made above touch no layout,
    // but the stamp must be the one the tree saw.
    treeLayout_ = NewestLayout();
    return *octTree_;
}

void FieldServer::DestroyOctTree() {
    delete octTree_;
    octTree_ = nullptr;
}

namespace {

// The region at a point: the element's mesh's, else the gas mesh's, else
// none.
const Region* RegionAt(FieldServer& fs, const OctTree& tree, const Location& p) {
    if (Element* e = tree.GetElementAt(p)) return &FieldServer::RegionOf(*e->mesh());
    if (Mesh* gas = fs.gasMesh()) return &FieldServer::RegionOf(*gas);
    return nullptr;
}

}  // namespace

int FieldServer::MatIDNum(const Location& p) {
    const Region* r = RegionAt(*this, GetOctTree(), p);
    return r != nullptr ? r->number() : -1;
}

int FieldServer::MatIDNum(const Node& n) { return MatIDNum(n.position()); }

std::string FieldServer::MaterName(const Location& p) {
    const Region* r = RegionAt(*this, GetOctTree(), p);
    return r != nullptr ? r->pdbName() : std::string();
}

std::string FieldServer::MaterName(const Node& n) { return MaterName(n.position()); }

std::vector<std::string> FieldServer::MaterNames(const LocationSeq& points) {
    std::vector<std::string> names;
    if (points.count() == 0) return names;
    if (octTree_ != nullptr && !treeStale()) {
        for (int i = 0; i < points.count(); ++i) names.push_back(MaterName(points[i]));
        return names;
    }
    Location lo = points[0], hi = points[0];
    for (int i = 1; i < points.count(); ++i) {
        const Location& p = points[i];
        lo = Location(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Location(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    Location slo, shi;
    BoundingBox(slo, shi);
    // Each axis grows by a hundredth of the points' extent on it, at
    // least a thousandth of the structure's (points on a line still get
    // a box of some size across it).
    const int axes = dimension() >= 3 ? 3 : dimension() == 2 ? 2 : 1;
    double grow[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < axes; ++a)
        grow[a] = std::max(0.01 * (hi.get(a) - lo.get(a)), 1e-3 * (shi.get(a) - slo.get(a)));
    const Location margin(grow[0], grow[1], grow[2]);
    // The index fields the structure's tree is built with hold the same
    // values after this build; the tree itself is not touched.
    OctTree local(*this, IndexField(*this, "ElementIndex"), IndexField(*this, "MatIndex"), lo - margin, hi + margin,
                  0);
    for (int i = 0; i < points.count(); ++i) {
        const Region* r = RegionAt(*this, local, points[i]);
        names.push_back(r != nullptr ? r->pdbName() : std::string());
    }
    return names;
}
