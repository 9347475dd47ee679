#include "adapt/Repair.h"

#include <cmath>

#include "fields/FieldServer.h"
#include "mesh/Element.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "structure/StructureRepair.h"

void InstallRepairPass() {
    repairPass = [](FieldServer& f) { f.CleanandRepair(); };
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

// The steps that move cells from one region mesh to another (detached
// regions becoming gas, the choice of the gas mesh, touching meshes of one
// material merged) are not part of this pass yet.
void FieldServer::CleanandRepair() {
    // Bottom flags: the x axis points into the substrate.
    Location lo, hi;
    BoundingBox(lo, hi);
    for (Mesh* m : meshes()) {
        if (m->dim() != dimension() || m->Nodes().count() == 0) continue;
        Location a, b;
        m->BoundingBox(a, b);
        m->atBottom = std::fabs(b.x - hi.x) < Location::epsilon ? 1 : 0;
    }

    DeleteInterfaces();
    for (Mesh* m : meshes()) m->RemoveBoundary();

    ElementQueue q(4096);
    MeshSeq bulk = bulkMeshes();
    for (Mesh* m : bulk) QueueCells(*m, q);
    DrainQueue(q);
    if (Mesh* gas = gasMesh()) {
        QueueCells(*gas, q);
        DrainQueue(q);
    }
    // A region excluded from solving shares split edges with its
    // neighbours like any other and is refined with them.
    MeshSeq invisible = invisibleMeshes();
    for (Mesh* m : invisible) {
        QueueCells(*m, q);
        DrainQueue(q);
    }

    MakeInterfaces();
    BuildReflectInfo();
    DestroyOctTree();
    Compute(1);
}
