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
    MeshDraft d;
    d.dim = 2;

    TokenScan s(nodes);
    const long n = s.Int("the point count");
    const long dim = s.Int("the dimension");
    const long attributes = s.Int("the attribute count");
    const long markers = s.Int("the marker count");
    if (n < 1 || n > 100000000) s.Fail("a point count of " + std::to_string(n));
    if (dim != 2) s.Fail("a Triangle node file of dimension " + std::to_string(dim));
    if (attributes < 0 || attributes > 1000 || markers < 0 || markers > 1) s.Fail("a bad attribute or marker count");
    long first = 0;
    for (long i = 0; i < n; ++i) {
        long number = s.Int("a point number");
        if (i == 0) {
            if (number != 0 && number != 1) s.Fail("the first point is numbered " + std::to_string(number));
            first = number;
        }
        if (number != first + i) s.Fail("point number " + std::to_string(number) + " out of order");
        double x = s.Real("x"), y = s.Real("y");
        for (long a = 0; a < attributes + markers; ++a) s.Real("an attribute");
        d.points.emplace_back(x, y, 0.0);
    }

    TokenScan e(elements);
    const long t = e.Int("the triangle count");
    const long corners = e.Int("the corner count");
    const long eattributes = e.Int("the attribute count");
    if (t < 0 || t > 1000000000) e.Fail("a triangle count of " + std::to_string(t));
    if (corners != 3) e.Fail("triangles of " + std::to_string(corners) + " corners: only linear triangles are read");
    if (eattributes < 0 || eattributes > 1000) e.Fail("a bad attribute count");
    DraftRegion r;
    r.name = material;
    int c[3];
    for (long i = 0; i < t; ++i) {
        e.Int("a triangle number");
        for (int k = 0; k < 3; ++k) {
            long p = e.Int("a corner") - first;
            if (p < 0 || p >= n)
                e.Fail("point number " + std::to_string(p + first) + " out of range " + std::to_string(first) + " to " +
                       std::to_string(n - 1 + first));
            c[k] = static_cast<int>(p);
        }
        for (long a = 0; a < eattributes; ++a) e.Real("an attribute");
        r.Add(c, 3, e.line());
    }
    d.regions.push_back(std::move(r));
    CheckDraft(d, elements);
    return d;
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
