// The geometric services of a structure: reflecting sides, the point
// tolerance, saved node positions, the oct tree and the material at a point.
#include <string>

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

OctTree& FieldServer::GetOctTree() {
    if (treeStale_) {
        DestroyOctTree();
        treeStale_ = 0;
    } else if (octTree_ != nullptr) {
        return *octTree_;
    }
    IntData* elementIndex = IntFindMatch("ElementIndex");
    if (elementIndex == nullptr) elementIndex = new IntData(*this, Element::kNode, "ElementIndex");
    *elementIndex = 0;
    IntData* matIndex = IntFindMatch("MatIndex");
    if (matIndex == nullptr) matIndex = new IntData(*this, Element::kNode, "MatIndex");
    *matIndex = 0;
    Location lo, hi;
    BoundingBox(lo, hi);
    octTree_ = new OctTree(*this, *elementIndex, *matIndex, lo, hi, 0);
    return *octTree_;
}

void FieldServer::DestroyOctTree() {
    delete octTree_;
    octTree_ = nullptr;
}

namespace {

// The region at a point: the element's mesh's, else the gas mesh's, else
// none.
const Region* RegionAt(FieldServer& fs, const Location& p) {
    if (Element* e = fs.GetOctTree().GetElementAt(p)) return &FieldServer::RegionOf(*e->mesh());
    if (Mesh* gas = fs.gasMesh()) return &FieldServer::RegionOf(*gas);
    return nullptr;
}

}  // namespace

int FieldServer::MatIDNum(const Location& p) {
    const Region* r = RegionAt(*this, p);
    return r != nullptr ? r->number() : -1;
}

int FieldServer::MatIDNum(const Node& n) { return MatIDNum(n.position()); }

std::string FieldServer::MaterName(const Location& p) {
    const Region* r = RegionAt(*this, p);
    return r != nullptr ? r->pdbName() : std::string();
}

std::string FieldServer::MaterName(const Node& n) { return MaterName(n.position()); }
