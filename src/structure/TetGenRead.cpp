// TetGen output ("<base>.node", "<base>.ele") added to the structure as a
// new Silicon mesh of tetrahedra. Both files are read and checked whole
// before the first point is made; point numbers start at the number of the
// first point record (0 or 1, as TetGen writes them).
#include <iostream>

#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

MeshDraft TetGenDraft(const TextFile& nodes, const TextFile& elements) {
    static const NodeEleKind kTetGen{3, "TetGen", "tetrahedron", "tetrahedra"};
    return NodeEleDraft(nodes, elements, kTetGen, "Silicon");
}

Mesh& ReadTetGen(FieldServer& f, const std::string& base) {
    out::Write("############ " + base + " ############\nUsing files of base name: " + base + "\n");
    TextFile nodes(base + ".node");
    TextFile elements(base + ".ele");
    MeshDraft d = TetGenDraft(nodes, elements);
    const size_t t = d.regions[0].sizes.size();
    // Both files are checked whole before anything is made; the progress
    // lines follow the order in which the two files are taken.
    out::Write("Opening " + nodes.source() + " for Node Reading\nSuccess! Closing File " + nodes.source() + ", " +
               std::to_string(d.points.size()) + " node objects created.\n");
    Mesh& m = AddDraftRegion(f, d, 0, false, nullptr, elements);
    out::Write("Opening " + elements.source() + " for Element Reading\n" + std::to_string(t) + "\n" +
               std::to_string(t * 5) + "\nSuccess! Closing File " + elements.source() + ", " + std::to_string(t) +
               " element objects created.\n####### " + base + " completed #######\n \nFieldserver coordinates " +
               std::to_string(f.coordinates().Length()) + "\nMesh Nodes " + std::to_string(m.Nodes().Length()) +
               "\nMesh Tets " + std::to_string(m.Volumes().Length()) + "\n");
    return m;
}
