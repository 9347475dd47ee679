// Gmsh ASCII MSH files: the version dispatch and the MSH 2.2 reader. The
// file is read once into memory and its section markers indexed; every
// section is then read from its own line on.
#include <algorithm>
#include <sstream>
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

// A contact is marked as reflecting only when its name equals one of these exactly, case included.
const char* const kReflectNames[] = {"ReflectLeft", "ReflectRight", "ReflectTop",
                                     "ReflectBottom", "ReflectFront", "ReflectBack"};

// The start of a section and its end marker; the end missing or before the
// start fails with `missing`.
struct Section {
    size_t begin = TextFile::npos;
    size_t end = TextFile::npos;
};

// Both members are line indices of the markers themselves. The callers therefore read the count at
// begin + 1 and the records from begin + 2 up to, but not including, end.
Section FindSection(const TextFile& f, const char* start, const char* stop, const char* none, const char* missing) {
    Section s;
    s.begin = f.Find(start);
    if (s.begin == TextFile::npos) f.Fail(none);
    s.end = f.Find(stop, s.begin + 1);
    if (s.end == TextFile::npos) f.Fail(s.begin, missing);
    return s;
}

// Node counts of the element types read: 1 line, 2 triangle, 3 quadrangle,
// 4 tetrahedron.
int NodesOf(long type) {
    // Indexed by the Gmsh type number, so slot 0 is only a filler. A result of 0 tells the caller
    // that the type is not read.
    static const int n[] = {0, 2, 3, 4, 4};
    return (type >= 1 && type <= 4) ? n[type] : 0;
}
// Types 2 and 3 both fall to 2. Any other number would too, so NodesOf must have turned down
// unknown types first.
int DimOf(long type) { return type == 1 ? 1 : type == 4 ? 3 : 2; }

// Drops every double quote in the word, not just the outer pair.
std::string Unquote(std::string_view w) {
    std::string s;
    for (char c : w)
        if (c != '"') s += c;
    return s;
}

}  // namespace

// The temporary TextFile lives until the call returns, so the reader can use it by reference
// throughout.
ReadResult GmshRead(const std::string& path, const FieldServer& like, bool overlap) {
    return GmshReadText(TextFile(path), like, overlap);
}

ReadResult GmshReadText(const TextFile& f, const FieldServer& like, bool overlap) {
    size_t format = f.Find("$MeshFormat");
    if (format == TextFile::npos) f.Fail("No Mesh Format Detected");
    size_t formatEnd = f.Find("$EndMeshFormat", format + 1);
    if (formatEnd == TextFile::npos) f.Fail(format, "No Mesh Format End");
    if (f.Find("3 0 8") != TextFile::npos) return GmshReadV3(f, like, overlap);
    if (f.Find("2.2 0 8", format + 1) != TextFile::npos) return GmshReadV2(f, like, overlap);
    // Quotes the line after the marker, where the version stands, or points at the marker itself
    // when it is the last line of the file.
    f.Fail(format + 1 < f.LineCount() ? format + 1 : format,
           "Unsupported .MSH Version (only 2.2 and 3 supported): \"" +
               std::string(format + 1 < f.LineCount() ? f.Line(format + 1) : "") +
               "\" (Gmsh writes ASCII 2.2 with -format msh22)");
}

ReadResult GmshReadV2(const TextFile& f, const FieldServer& like, bool overlap) {
    std::ostringstream report;
    report << "Detected GMSH version 2.2 0 8\n";
    MeshDraft d;

    // Points: the k-th node line is point k.
    Section nodes = FindSection(f, "$Nodes", "$EndNodes", "No $Nodes Found", "Missing $EndNodes");
    // Adjacent markers leave no line for the count. Passing this test also means that end - begin
    // is at least 2, so the unsigned subtraction in the reserve below cannot wrap.
    if (nodes.begin + 1 >= nodes.end) f.Fail(nodes.begin, "the node count is missing");
    const long n = LineScan(f, nodes.begin + 1).Int("node count");
    if (n < 0) f.Fail(nodes.begin + 1, "a negative node count");
    // Room for the points there are lines for (a count beyond them fails below).
    d.points.reserve(std::min(static_cast<size_t>(n), nodes.end - nodes.begin - 2));
    long last = 0;
    for (size_t i = nodes.begin + 2; i < nodes.end; ++i) {
        LineScan s(f, i);
        if (s.AtEnd()) continue;
        last = s.Int("node number");
        double x = s.Coord("x"), y = s.Coord("y"), z = s.Coord("z");
        d.points.emplace_back(x, y, z);
    }
    if (last != n) f.Fail(nodes.end, "Node Number Mismatch");
    if (static_cast<long>(d.points.size()) != n)
        f.Fail(nodes.end, "Node Number Mismatch: " + std::to_string(d.points.size()) + " node lines for a count of " +
                              std::to_string(n));
    report << "Coordinates Loaded: " << n << "\n";

    // Physical names: the highest dimension gives regions, one lower contacts.
    Section names = FindSection(f, "$PhysicalNames", "$EndPhysicalNames", "No $PhysicalNames found",
                                "Missing $EndPhysicalNames");
    if (names.begin + 1 >= names.end) f.Fail(names.begin, "the physical name count is missing");
    const long p = LineScan(f, names.begin + 1).Int("physical name count");
    struct Name {
        int dim;
        long tag;
        std::string name;
    };
    std::vector<Name> table;
    // The structure's dimension is the highest one among the physical names, not among the
    // elements. Names of dimension 1 and 2 give a 2D structure whose regions are the surfaces and
    // whose contacts are the lines.
    int dim = 0;
    for (size_t i = names.begin + 2; i < names.end; ++i) {
        LineScan s(f, i);
        Name e;
        e.dim = static_cast<int>(s.Int("dimension"));
        e.tag = s.Int("physical tag");
        e.name = Unquote(s.Word("name"));
        if (e.dim < 0 || e.dim > 3) f.Fail(i, "a physical dimension of " + std::to_string(e.dim));
        if (e.name.empty()) f.Fail(i, "an empty physical name");
        dim = std::max(dim, e.dim);
        table.push_back(e);
    }
    if (static_cast<long>(table.size()) != p) f.Fail(names.end, "Physical Name Number Mismatch");
    report << "Dimensionality Detected: " << dim << "\n";
    if (dim != 2 && dim != 3) f.Fail(names.begin, "Only 2 or 3 dimensions are supported");
    d.dim = dim;

    // Regions (gas entries share the gas mesh) and contacts, keyed by
    // dimension and physical tag.
    Material* gas = MatchMaterial("Gas");
    // Several names may carry the same tag, hence multimaps: an element with that tag goes to each
    // of them. The values are indices, not pointers, because the vectors grow while the maps are
    // filled.
    std::unordered_multimap<long, size_t> regionOf, contactOf;
    for (const Name& e : table) {
        if (e.dim == dim) {
            DraftRegion r;
            r.name = e.name;
            Material* m = MatchMaterial(e.name);
            r.gas = gas != nullptr && m != nullptr && *m == *gas;
            regionOf.emplace(e.tag, d.regions.size());
            d.regions.push_back(std::move(r));
        } else if (e.dim == dim - 1) {
            DraftContact c;
            c.name = e.name;
            c.reflect = std::find_if(std::begin(kReflectNames), std::end(kReflectNames),
                                     [&](const char* r) { return e.name == r; }) != std::end(kReflectNames);
            // The number of corners in one contact piece: 2 for a line in 2D, 3 for a triangle in
            // 3D.
            c.per = dim;
            c.setMaterial = dim == 2;
            contactOf.emplace(e.tag, d.contacts.size());
            d.contacts.push_back(std::move(c));
        }
    }
    report << "Number of Physical Names Loaded as Meshes  : " << d.regions.size() << "\n";
    report << "Number of Physical Names Loaded as Contacts: " << d.contacts.size() << "\n";

    // Elements: cells of the regions, pieces of the contacts.
    Section elements = FindSection(f, "$Elements", "$EndElements", "No Elements Found", "Missing $EndElements");
    if (elements.begin + 1 >= elements.end) f.Fail(elements.begin, "the element count is missing");
    const long e = LineScan(f, elements.begin + 1).Int("element count");
    long count = 0;
    last = 0;
    long cells = 0;
    // Four is the largest count NodesOf returns.
    int corners[4];
    for (size_t i = elements.begin + 2; i < elements.end; ++i) {
        LineScan s(f, i);
        if (s.AtEnd()) continue;
        // Counts each non-blank line, including elements that are later left out, because the
        // file's own count covers them too.
        ++count;
        last = s.Int("element number");
        const long type = s.Int("element type");
        const long t = s.Int("tag count");
        const int k = NodesOf(type);
        if (k == 0) f.Fail(i, "Detected element that is not line, tet or tri (type " + std::to_string(type) + ")");
        if (t < 0 || t > 64) f.Fail(i, "a tag count of " + std::to_string(t));
        long tag = 0;
        for (long j = 0; j < t; ++j) {
            long v = s.Int("tag");
            // The first tag is the physical one; the others are read only to get past them. In "7
            // 2 2 5 1 10 11 12", element 7 is a triangle with two tags, physical tag 5 and nodes
            // 10, 11, 12, stored as corners 9, 10, 11.
            if (j == 0) tag = v;
        }
        for (int j = 0; j < k; ++j) {
            long v = s.Int("node number");
            // n equals the number of points by now, so v - 1 is a valid index into d.points.
            if (v < 1 || v > n) f.Fail(i, "node number " + std::to_string(v) + " out of range 1 to " + std::to_string(n));
            corners[j] = static_cast<int>(v - 1);
        }
        if (!s.AtEnd()) f.Fail(i, "more node numbers than the element type takes");
        // Without tags the element belongs to no physical group; it has still been counted and its
        // nodes checked.
        if (t == 0) continue;
        const int edim = DimOf(type);
        if (edim == dim) {
            auto range = regionOf.equal_range(tag);
            for (auto it = range.first; it != range.second; ++it) {
                d.regions[it->second].Add(corners, k, i);
                if (k == 3 || dim == 3) ++cells;
            }
        } else if (edim == dim - 1 && (type == 1 || type == 2)) {
            auto range = contactOf.equal_range(tag);
            for (auto it = range.first; it != range.second; ++it) {
                DraftContact& c = d.contacts[it->second];
                c.corners.insert(c.corners.end(), corners, corners + k);
                c.lines.push_back(static_cast<int>(i));
            }
        }
    }
    // As with the nodes, both the last number and the number of lines must agree with the count.
    if (last != e || count != e) f.Fail(elements.end, "Element Number Mismatch");

    // The whole draft is checked before BuildDraft makes a structure from it.
    CheckDraft(d, f, overlap);
    ReadResult r;
    r.fresh = BuildDraft(d, like, f);
    report << "Elements Loaded: " << cells << "\n";
    // Reads the new structure, so it must come after r.fresh is set.
    report << EntityCounts(*r.fresh);
    r.report = report.str();
    return r;
}
