// Triangle output ("<base>.node", "<base>.ele") read into one region mesh:
// a new mesh of a material, a given mesh, or the gas mesh. Points that
// coincide (within Location::epsilon) with points of the structure take
// those points. Both files are read and checked whole before the first
// node is made; point numbers start at the number of the first point
// record (0 or 1, as Triangle writes them).
#include "fields/FieldServer.h"
#include "fields/Region.h"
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

MeshDraft TriangleDraft(const TextFile& nodes, const TextFile& elements, const std::string& material) {
    static const NodeEleKind kTriangle{2, "Triangle", "triangle", "triangles"};
    return NodeEleDraft(nodes, elements, kTriangle, material);
}

namespace {

Mesh& ReadInto(FieldServer& f, const std::string& base, const std::string& material, Mesh* into) {
    out::Write("############ " + base + " ############\nUsing files of base name: " + base + "\n");
    TextFile nodes(base + ".node");
    TextFile elements(base + ".ele");
    MeshDraft d = TriangleDraft(nodes, elements, material);
    const size_t t = d.regions[0].sizes.size();
    out::Write("Success! Closing File " + nodes.source() + ", " + std::to_string(d.points.size()) +
               " node objects created.\n");
    Mesh& m = AddDraftRegion(f, d, 0, true, into, elements);
    out::Write("Success! Closing File " + elements.source() + ", " + std::to_string(t) +
               " element objects created.\n####### " + base + " completed #######\n \nFieldserver coordinates " +
               std::to_string(f.coordinates().Length()) + "\nMesh Nodes " + std::to_string(m.Nodes().Length()) +
               "\nMesh Tris " + std::to_string(m.Faces().Length()) + "\n");
    return m;
}

}  // namespace

Mesh& ReadTri(FieldServer& f, const std::string& base, const Material& m) {
    return ReadInto(f, base, m.pdbName(), nullptr);
}

Mesh& ReadTri(FieldServer& f, const std::string& base, Mesh& m) {
    return ReadInto(f, base, FieldServer::RegionOf(m).pdbName(), &m);
}

Mesh& ReadGasTri(FieldServer& f, const std::string& base) { return ReadTri(f, base, f.gas()); }
