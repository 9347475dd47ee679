// The interface meshes between touching regions: every border entity shared
// by two region meshes gets a copy in the interface mesh of the two.
#include <sstream>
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
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

TervanError BorderProblems() {
    return TervanError("Border Problems in FieldServer::MakeInterfaces()", {"TERVAN", "MESH"});
}

bool IsInterface(const Element& e) { return e.mesh()->kind() == Mesh::kInterface; }

// The cast is unchecked, so m must already be known to be an interface mesh; callers test its kind
// first. Sides match in either order, so an interface made from (a, b) is found again from (b, a).
bool Joins(const Mesh& m, const Mesh& a, const Mesh& b) {
    const InterfaceMesh& im = static_cast<const InterfaceMesh&>(m);
    return (im.side1() == &a && im.side2() == &b) || (im.side1() == &b && im.side2() == &a);
}

// What one MakeInterfaces call made, so that a refused structure can be
// put back as it was.
class InterfaceBuild {
public:
    explicit InterfaceBuild(MeshHost& host) : host_(host) {}

    // Puts a copy of a into the interface mesh between a's and b's meshes,
    // making that mesh when missing.
    void BuildElement(Element& a, Element& b) {
        // Of b only the mesh matters: the copy is taken from a, and b's mesh names the other side.
        Mesh& ma = *a.mesh();
        Mesh& mb = *b.mesh();
        Mesh* target = nullptr;
        for (Mesh* m : host_.meshes())
            if (m->kind() == Mesh::kInterface && Joins(*m, ma, mb)) target = m;
        if (target == nullptr) {
            const MeshRegion& region = host_.InterfaceRegion(*ma.region(), *mb.region());
            target = new InterfaceMesh(host_, region, &ma, &mb);
            // Recorded before the copy is made, so that Made() below already recognises the new
            // mesh.
            madeMeshes_.push_back(target);
        }
        Element* copy = nullptr;
        switch (a.Type()) {
        case Element::kNode: copy = new Node(*target, static_cast<Node&>(a)); break;
        case Element::kEdge: copy = new Edge(*target, static_cast<Edge&>(a)); break;
        case Element::kFace: copy = a.CopyInto(*target); break;
        default: break;
        }
        // A copy in a mesh made by this build is not recorded, because Undo deletes that whole
        // mesh. Recording it too would have Undo handle the same element twice.
        if (copy != nullptr && !Made(*target)) madeElements_.push_back(copy);
    }

    // Removes what was made, newest first.
    void Undo() {
        for (auto it = madeElements_.rbegin(); it != madeElements_.rend(); ++it) (*it)->mesh()->ElementDelete(**it);
        for (auto it = madeMeshes_.rbegin(); it != madeMeshes_.rend(); ++it) host_.MeshDelete(**it);
    }

private:
    bool Made(const Mesh& m) const {
        for (const Mesh* x : madeMeshes_)
            if (x == &m) return true;
        return false;
    }

    MeshHost& host_;
    std::vector<Mesh*> madeMeshes_;
    std::vector<Element*> madeElements_;
};

void ReportMismatch(const Element& e) {
    std::ostringstream os;
    os << "\nInterface problem at this element\n";
    NodeSeq nodes(2);
    e.nodes(nodes);
    for (Node* n : nodes) os << *n->point() << "\n";
    out::Write(os.str());
}

void CheckBorderElement(MeshHost& host, Element& e, ElementSeq& work, InterfaceBuild& build) {
    e.ElementMatch(work);
    // A count of one means no other region touches here, so there is nothing to join. A count of
    // zero falls through to the checks below and is refused.
    int n = work.count();
    if (n == 1) return;
    // Two matches must be two region elements still lacking an interface. If either is an
    // interface element, it has lost a partner; both are looked at and reported before the throw.
    if (n == 2) {
        bool mismatch = false;
        for (Element* x : work)
            if (IsInterface(*x)) {
                ReportMismatch(*x);
                mismatch = true;
            }
        if (mismatch) throw TervanError("Interface Edge mismatch", {"TERVAN", "MESH"});
        build.BuildElement(*work[0], *work[n - 1]);
        return;
    }
    ElementSeq inter(3), nonInter(3);
    for (Element* x : work) {
        if (IsInterface(*x)) inter.append(x);
        else nonInter.append(x);
    }
    // Above one dimension the accepted state is two region elements and their one interface copy,
    // which is what the two-match case leaves behind when the second region's border reaches the
    // same place.
    if (host.dimension() != 1) {
        if (nonInter.count() != 2 || inter.count() != 1) throw BorderProblems();
        return;
    }
    ElementSeq full(3), zero(3);
    for (Element* x : nonInter) {
        if (x->mesh()->dim() == 1) full.append(x);
        else zero.append(x);
    }
    if (full.count() > 2 || zero.count() > 1) throw BorderProblems();
    // With a zero-dimensional region at the point, each line region is joined to it rather than to
    // the other line. Two lines and one point region give three matches at first and two copies
    // are built; a later visit finds five, and both interfaces are struck off.
    if (zero.count() == 1) {
        Element* z = zero[0];
        for (Element* f : full) {
            Element* existing = nullptr;
            for (Element* i : inter)
                if (Joins(*i->mesh(), *f->mesh(), *z->mesh())) existing = i;
            if (existing != nullptr) inter.subtract(existing);
            else build.BuildElement(*z, *f);
        }
        // Whatever is left in inter joins no pair of a line and the point region.
        if (inter.count() != 0) throw TervanError("Extra interfaces", {"TERVAN", "MESH"});
        return;
    }
    // The counts are tested first, since inter[0] and full[0] need an element to exist. With two
    // lines, full[0] and the last one are the pair the interface must join.
    if (inter.count() != 1 || full.count() == 0 ||
        !Joins(*inter[0]->mesh(), *full[0]->mesh(), *full[full.count() - 1]->mesh()))
        throw BorderProblems();
}

}  // namespace

void MeshHost::MakeInterfaces() {
    // Iterates over a copy, because building interfaces can add meshes to the host during the
    // loop.
    MeshSeq snapshot = meshes_;
    InterfaceBuild build(*this);
    ElementSeq work(3), border;
    try {
        for (Mesh* m : snapshot) {
            // Lower-dimensional regions are not walked themselves; they come in as matches of the
            // border elements of full-dimensional ones.
            if (m->dim() != dimension_) continue;
            m->ReBuildBoundary();
            ElementList& shell = m->Shell();
            for (int i = 0; i < shell.count(); ++i) {
                if (shell[i] == nullptr) continue;
                shell[i]->lower(border);
                for (Element* e : border) CheckBorderElement(*this, *e, work, build);
            }
        }
    } catch (...) {
        // Any failure, including one from a late element, removes the copies and meshes made so
        // far before the error goes on to the caller.
        build.Undo();
        throw;
    }
}

void MeshHost::DeleteInterfaces() {
    // The copy keeps the loop valid while MeshDelete takes meshes out of the host.
    MeshSeq snapshot = meshes_;
    for (Mesh* m : snapshot)
        if (m->kind() == Mesh::kInterface) MeshDelete(*m);
}

void MeshHost::DeleteInterfaces(Mesh& m) {
    if (m.kind() == Mesh::kInterface) MeshDelete(m);
}

void MeshHost::DeleteInterfaces(const std::string& name) {
    MeshSeq snapshot = meshes_;
    for (Mesh* m : snapshot)
        if (m->kind() == Mesh::kInterface && m->region() != nullptr && m->region()->Match(name)) MeshDelete(*m);
}
