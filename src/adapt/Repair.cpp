#include "adapt/Repair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "adapt/Delaunay.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/StructureRepair.h"

void InstallRepairPass() {
    // The pass ends every read and build: its flips keep each stored
    // field's integral, so that a file whose mesh is not Delaunay comes in
    // with the doses it holds.
    repairPass = [](FieldServer& f) {
        DoseKeepingFlips flips;
        f.CleanandRepair();
    };
}

void QueueCells(Mesh& m, ElementQueue& q) {
    ElementIter it = m.elements();
    while (++it)
        if (Element* e = it.current()) q.Add(*e);
}

void DrainQueue(ElementQueue& q) {
    try {
        while (!q.Empty()) {
            Element* e = q.Head();
            q.Delete();
            if (e != nullptr) e->Reduce(q);
        }
    } catch (...) {
        // An element may not be deleted while it carries the queued mark.
        q.Clear();
        throw;
    }
}

namespace {

// The x axis points into the substrate: a mesh reaching the largest x of
// the bulk meshes stands on the bottom.
void SetBottomFlags(FieldServer& f) {
    Location lo, hi;
    f.BoundingBox(lo, hi);
    for (Mesh* m : f.meshes()) {
        if (m->dim() != f.dimension() || m->Nodes().count() == 0) continue;
        Location a, b;
        m->BoundingBox(a, b);
        m->atBottom = std::fabs(b.x - hi.x) < Location::epsilon ? 1 : 0;
    }
}

void ReduceCells(FieldServer& f) {
    MeshSeq bulk = f.bulkMeshes();
    // Every cell of a group is queued before any is reduced: a buffer
    // sized for the largest group (and the additions of a few reductions)
    // never grows, where doubling would hold the old buffer beside one
    // twice as large (100 MB at 10^6 nodes in 3D).
    long most = 0;
    for (Mesh* m : bulk) most += m->ElementCount();
    if (Mesh* gas = f.gasMesh()) most = std::max<long>(most, gas->ElementCount());
    for (Mesh* m : f.invisibleMeshes()) most = std::max<long>(most, m->ElementCount());
    ElementQueue q(static_cast<int>(std::min<long>(most + 4096, std::numeric_limits<int>::max() / 2)));
    for (Mesh* m : bulk) QueueCells(*m, q);
    DrainQueue(q);
    if (Mesh* gas = f.gasMesh()) {
        QueueCells(*gas, q);
        DrainQueue(q);
    }
    // A region excluded from solving shares split edges with its
    // neighbours like any other and is refined with them.
    MeshSeq invisible = f.invisibleMeshes();
    for (Mesh* m : invisible) {
        QueueCells(*m, q);
        DrainQueue(q);
    }
}

// Says that region m, held by neither the bottom nor a neighbour, goes to
// the gas, where it lies and why: a region read beside another whose
// nodes it does not match shares no side with it.
void WarnDetached(FieldServer& f, Mesh& m) {
    Location lo, hi, a, b;
    f.BoundingBox(lo, hi);
    m.BoundingBox(a, b);
    // A bulk region it touches at a point (a shared node) without a whole
    // side.
    std::string touched;
    for (Node* n : m.Nodes())
        for (Node* o : n->point()->nodes())
            if (touched.empty() && o != n && o->mesh() != nullptr && o->mesh() != &m &&
                o->mesh()->kind() == Mesh::kBulk && o->mesh()->region() != nullptr)
                touched = o->mesh()->region()->pdbName();
    const double unit = simopts.lengthScale;
    const char* side = m.dim() == 3 ? "face" : "edge";
    std::ostringstream os;
    os << "Warning: the region of " << m.region()->pdbName() << " at x " << a.x / unit << " to " << b.x / unit
       << " um reaches neither the bottom of the structure (x " << hi.x / unit << " um) nor another region along a whole "
       << side;
    if (!touched.empty())
        os << " (it touches " << touched << " at points only: their nodes do not match along the " << side
           << "s between them)";
    os << "; it becomes gas\n";
    out::Write(os.str());
}

// Bulk meshes held by neither the bottom nor a neighbour go to the gas
// mesh, one at a time, testing again from the first after each. Without a
// gas mesh a detached mesh stays, said once and remembered in kept.
void DetachedToGas(FieldServer& f, std::vector<Mesh*>& kept) {
    for (bool merged = true; merged;) {
        merged = false;
        MeshSeq snapshot = f.bulkMeshes();
        for (Mesh* m : snapshot) {
            if (std::find(kept.begin(), kept.end(), m) != kept.end() || m->MeshAttached()) continue;
            Mesh* gas = f.gasMesh();
            if (gas == nullptr) {
                out::Write("Region " + m->region()->pdbName() +
                           " reaches neither the bottom nor another region, but the structure has no gas region "
                           "to take it: it stays\n");
                kept.push_back(m);
                continue;
            }
            WarnDetached(f, *m);
            m->ChangeMater(*gas->region());
            gas->Glue(*m);
            merged = true;
            break;
        }
    }
}

// The smallest x of the mesh's nodes; +infinity without nodes.
double Top(Mesh& m) {
    double top = std::numeric_limits<double>::infinity();
    for (Node* n : m.Nodes()) top = std::min(top, n->point()->x());
    return top;
}

// Of the gas-kind meshes, the one with the smallest top (the earlier on a
// tie) becomes the gas mesh.
void ChooseGas(FieldServer& f) {
    Mesh* best = nullptr;
    double bestTop = 0.0;
    for (Mesh* m : f.meshes()) {
        if (m->kind() != Mesh::kGas) continue;
        double top = Top(*m);
        if (best == nullptr || top < bestTop) {
            best = m;
            bestTop = top;
        }
    }
    f.SetGasMesh(best);
}

// Merges b into a, except that the structure's gas mesh always survives a
// merge, and that a tensor-product mesh, whose grid numbering cannot take
// foreign cells, is merged into a plain mesh of its region (a new one when
// both are tensor-product meshes).
void Merge(FieldServer& f, Mesh* a, Mesh* b) {
    if (b == f.gasMesh()) std::swap(a, b);
    if (a->kind() == Mesh::kAni && b->kind() != Mesh::kAni) std::swap(a, b);
    if (a->kind() == Mesh::kAni) {
        const Material* mat = dynamic_cast<const Material*>(&FieldServer::RegionOf(*a));
        if (mat != nullptr) {
            Mesh& plain = f.MakeBulk(*mat);
            plain.Glue(*a);
            plain.Glue(*b);
            return;
        }
    }
    a->Glue(*b);
}

// Whether the node's mesh and mesh m share a side (an entity one dimension
// below the structure's) at the node. Meshes that meet at a corner only
// stay apart: merged, they would make a region pinched at that corner,
// whose boundary has no single loop.
bool ShareSide(const Node& n, const Mesh& m, int dim) {
    if (dim <= 1) return true;
    if (dim == 2) {
        for (const OEdge& o : n.edgeList())
            if (o.edge->ElementofRegion(m) != nullptr) return true;
        return false;
    }
    FaceSeq faces;
    n.faces(faces);
    for (Face* face : faces)
        if (face->ElementofRegion(m) != nullptr) return true;
    return false;
}

// Finds the first point that carries nodes of two meshes of one region
// which share a side there, and merges those meshes (for nodes p before q
// of one region on the point, the mesh of q absorbs that of p). Returns
// whether it merged.
bool MergeTouching(FieldServer& f) {
    CoordinateList& pts = f.coordinates();
    pts.compact();
    for (Coordinate* c : pts) {
        if (c == nullptr) continue;
        const NodeSeq& nodes = c->nodes();
        int n = nodes.count();
        if (n < 2) continue;
        Mesh* first = nullptr;
        Mesh* second = nullptr;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if (i == j) continue;
                Mesh* a = nodes[i]->mesh();
                Mesh* b = nodes[j]->mesh();
                if (FieldServer::RegionOf(*a) == FieldServer::RegionOf(*b) && ShareSide(*nodes[i], *b, f.dimension())) {
                    first = a;
                    second = b;
                }
            }
        if (first != nullptr) {
            Merge(f, first, second);
            return true;
        }
    }
    return false;
}

}  // namespace

void FieldServer::CleanandRepair() {
    // A merge of touching meshes begins the pass again; the closing steps
    // run once, when nothing is left to merge.
    std::vector<Mesh*> kept;
    do {
        SetBottomFlags(*this);
        DeleteInterfaces();
        for (Mesh* m : meshes()) m->RemoveBoundary();
        ReduceCells(*this);
        DetachedToGas(*this, kept);
        ChooseGas(*this);
    } while (MergeTouching(*this));

    MakeInterfaces();
    BuildReflectInfo();
    DestroyOctTree();
    Compute(1);
}

void FieldServer::MeshSplit() {
    std::vector<Mesh*> done;
    for (int counter = 1000; counter > 0 && bulkMeshes().count() != static_cast<int>(done.size()); --counter) {
        Mesh* next = nullptr;
        for (Mesh* m : bulkMeshes())
            if (std::find(done.begin(), done.end(), m) == done.end()) {
                next = m;
                break;
            }
        if (next == nullptr) continue;
        done.push_back(next);
        next->Split();
    }
}
