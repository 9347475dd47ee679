// Helpers of the refinement tests: draining a work queue as the repair
// pass does, and the checks of a refined mesh (no split edge left, every
// side shared by at most two cells, the measure of cells and boundary).
#ifndef TERVAN_TESTS_MESH_REFINETESTSUPPORT_H
#define TERVAN_TESTS_MESH_REFINETESTSUPPORT_H

#include <gtest/gtest.h>

#include "MeshTestSupport.h"
#include "mesh/Edge3.h"
#include "mesh/ElementQueue.h"

namespace refinetest {

// Every cell of the mesh's own dimension into the queue.
inline void QueueAll(Mesh& m, ElementQueue& q) {
    ElementIter it = m.elements();
    while (++it) q.Add(*it.current());
}

// Takes the head and reduces it until the queue is empty.
inline void Drain(ElementQueue& q) {
    while (!q.Empty()) {
        Element* e = q.Head();
        q.Delete();
        if (e != nullptr) e->Reduce(q);
    }
}

inline int SplitEdges(Mesh& m) {
    int n = 0;
    for (Edge* e : m.Edges())
        if (e->isEdge3()) ++n;
    return n;
}

// Sum of the sizes of the cells of the mesh's own dimension.
inline double CellMeasure(Mesh& m) {
    double sum = 0.0;
    ElementIter it = m.elements();
    while (++it) sum += it.current()->Size();
    return sum;
}

// Checks that every side of a cell (edge in 2D, face in 3D) is used by one
// or two cells and by nothing else, and returns the measure of the sides
// used by one cell: the boundary, which grows when a side is cut two ways.
inline double BoundaryMeasure(Mesh& m) {
    double sum = 0.0;
    if (m.dim() == 2) {
        for (Edge* e : m.Edges()) {
            int cells = 0;
            for (Face* f : e->faceList())
                if (!f->HasMark(Element::kShell)) ++cells;
            EXPECT_TRUE(cells == 1 || cells == 2) << "edge with " << cells << " faces";
            if (cells == 1) sum += e->Length();
        }
    } else if (m.dim() == 3) {
        for (Face* f : m.Faces()) {
            int cells = 0;
            for (Volume* v : f->volumeList())
                if (!v->HasMark(Element::kShell)) ++cells;
            EXPECT_TRUE(cells == 1 || cells == 2) << "face with " << cells << " volumes";
            if (cells == 1) sum += f->Size();
        }
        for (Edge* e : m.Edges()) EXPECT_GT(e->faceList().count(), 0);
    }
    return sum;
}

}  // namespace refinetest

#endif
