/*
 * Writes the bulk meshes as a legacy ASCII VTK unstructured grid, to a stream or to a file.
 * Collect numbers the chosen nodes and turns edges or faces into cells over those numbers;
 * PointValues evaluates the selected plot expression at the same points; VtkText joins both into
 * one string. The order of Grid::points ties these steps together, since cell corners and point
 * values refer to it by position. The text is complete before any output starts, so an error
 * thrown on the way leaves the target untouched.
 */
#include "structure/VtkWriter.h"

#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "expr/ExprStore.h"
#include "fields/FieldServer.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "structure/MeshFormats.h"
#include "structure/StructureFile.h"

namespace {

TervanError VtkError(const std::string& message) { return TervanError(message, {"TERVAN", "VTK"}); }

// VTK cell types.
const int kVtkLine = 3;
const int kVtkTriangle = 5;
const int kVtkPolygon = 7;
const int kVtkQuad = 9;

// The written points and cells, numbered in writing order.
struct Grid {
    // The index here is the point's VTK number, counted from 0; number is the inverse map. Nodes
    // are the key, not coordinates, so nodes of two meshes at one place stay separate points and
    // can carry different values.
    std::vector<Node*> points;
    std::vector<int> pointMesh;  // the position of each point's mesh in `meshes`
    std::vector<Mesh*> meshes;
    std::unordered_map<const Node*, int> number;
    std::vector<std::vector<int>> cells;
    std::vector<int> types;
    // The count of integers in the CELLS section: each cell adds its corners plus one for the
    // leading corner count, so a triangle adds 4 and a quad 5. VTK readers rely on it.
    long size = 0;
};

// With volume set, takes every node and every face, inner ones included; otherwise only those
// marked as on the boundary. Cells are edges or faces, never Volume elements. Points of all meshes
// are numbered first, because numberOf can only look up what is already there.
void Collect(FieldServer& f, bool volume, Grid& g) {
    for (Mesh* m : f.bulkMeshes()) {
        int index = static_cast<int>(g.meshes.size());
        g.meshes.push_back(m);
        for (Node* n : m->Nodes()) {
            if (n == nullptr || !(volume || n->HasMark(Element::kOnBoundary))) continue;
            g.number[n] = static_cast<int>(g.points.size());
            g.points.push_back(n);
            g.pointMesh.push_back(index);
        }
    }
    auto numberOf = [&g](const Node* n) {
        auto it = g.number.find(n);
        // A boundary cell whose corner is not a boundary node would
        // reference no point: refuse rather than write a broken grid.
        if (it == g.number.end()) throw VtkError("VTK: a written face has a corner that is not a written point");
        return it->second;
    };
    if (!volume && f.dimension() == 2) {
        // No face of a plane mesh lies on its boundary: the outline of each
        // mesh is its boundary edges.
        for (Mesh* m : g.meshes) {
            for (Edge* e : m->Edges()) {
                if (e == nullptr || !e->HasMark(Element::kOnBoundary)) continue;
                g.cells.push_back({numberOf(e->head()), numberOf(e->tail())});
                g.types.push_back(kVtkLine);
                g.size += 3;
            }
        }
        return;
    }
    NodeSeq nodes(8);
    for (Mesh* m : g.meshes) {
        for (Face* face : m->Faces()) {
            if (face == nullptr || !(volume || face->HasMark(Element::kOnBoundary))) continue;
            face->nodes(nodes);
            std::vector<int> cell;
            for (Node* n : nodes) cell.push_back(numberOf(n));
            int type = face->IsTriangle() ? kVtkTriangle : face->IsQuad() ? kVtkQuad : kVtkPolygon;
            // Must come before the move below, which empties cell.
            g.size += static_cast<long>(cell.size()) + 1;
            g.cells.push_back(std::move(cell));
            g.types.push_back(type);
        }
    }
}

// The plot variable at every written point, in point order (the points of
// one mesh are consecutive).
std::vector<double> PointValues(TclInterp_cl& interp, const Grid& g) {
    std::vector<double> values(g.points.size(), 0.0);
    std::unique_ptr<PartialDiffEq> eq;
    // No mesh has position -1, so the first point always compiles.
    int compiledFor = -1;
    for (size_t i = 0; i < g.points.size(); ++i) {
        // The expression is compiled for a particular mesh, so it is redone whenever the mesh
        // changes. As points are grouped by mesh, that is once per mesh that has written points,
        // not once per point.
        if (g.pointMesh[i] != compiledFor) {
            compiledFor = g.pointMesh[i];
            eq = CompilePlotVariable(interp, SelectBuf, *g.meshes[static_cast<size_t>(compiledFor)]);
            GlobalExpr.ClearCache();
        }
        SelRet r = eq->Compute(*g.points[i]);
        if (r.kind != 0) throw VtkError("using a scalar return on function that did not compute a scalar");
        values[i] = r.v[0];
    }
    return values;
}

// Refuses one-dimensional structures before collecting anything. Whether values are written
// depends on the shared SelectBuf: when it is empty, the grid goes out without a POINT_DATA
// section.
std::string VtkText(TclInterp_cl& interp, FieldServer& f, bool volume) {
    if (f.dimension() < 2)
        throw VtkError("VTK output needs a two- or three-dimensional structure; this one is one-dimensional");
    Grid g;
    Collect(f, volume, g);
    std::vector<double> values;
    bool data = !SelectBuf.empty();
    if (data) values = PointValues(interp, g);

    std::string text = "# vtk DataFile Version 2.0 \nUnstructured Grid\nASCII\nDATASET UNSTRUCTURED_GRID\n";
    text += "POINTS " + std::to_string(g.points.size()) + " float\n";
    // VTK points have three coordinates, so z is written for plane structures too.
    for (Node* n : g.points) {
        Location p = n->position();
        AppendNumber(text, p.x);
        text += ' ';
        AppendNumber(text, p.y);
        text += ' ';
        AppendNumber(text, p.z);
        text += '\n';
    }
    text += "CELLS " + std::to_string(g.cells.size()) + " " + std::to_string(g.size) + " \n";
    for (const std::vector<int>& cell : g.cells) {
        text += std::to_string(cell.size());
        for (int i : cell) text += " " + std::to_string(i);
        text += '\n';
    }
    text += "CELL_TYPES " + std::to_string(g.cells.size()) + " \n";
    // One type per cell in the order of CELLS; Collect pushes to cells and types in pairs to keep
    // them in step.
    for (int t : g.types) text += std::to_string(t) + "\n";
    if (data) {
        // The count must equal that of POINTS, which holds because PointValues returns one value
        // per collected point.
        text += "POINT_DATA " + std::to_string(g.points.size()) + " \nSCALARS scalars float 1\nLOOKUP_TABLE default\n";
        for (double v : values) {
            AppendNumber(text, v);
            text += '\n';
        }
    }
    return text;
}

}  // namespace

void WriteVtk(TclInterp_cl& interp, FieldServer& f, bool volume, std::ostream& out) {
    std::string text = VtkText(interp, f, volume);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteVtkFile(TclInterp_cl& interp, FieldServer& f, bool volume, const std::string& path) {
    WriteWholeFile(path, VtkText(interp, f, volume));
}
