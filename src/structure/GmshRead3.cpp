// Gmsh ASCII MSH 3: regions come from the surfaces (2D) or volumes (3D) of
// "$Entities" that carry exactly one physical tag, one mesh per entity.
// Elements of a lower dimension (lines, and triangles of a 3D file) are the
// entities' boundaries and are passed over; contacts are not read from this
// format.
#include <algorithm>
#include <map>
#include <sstream>
#include <unordered_map>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

// Drops every double quote in the word, not just an outer pair: "Si" in quotes gives Si, and a
// bare pair of quotes gives an empty string, which the caller refuses.
std::string Unquote(std::string_view w) {
    std::string s;
    for (char c : w)
        if (c != '"') s += c;
    return s;
}

size_t Need(const TextFile& f, const char* marker, size_t from, const char* message) {
    size_t at = f.Find(marker, from);
    if (at == TextFile::npos) f.Fail(message);
    return at;
}

}  // namespace

// Fills a draft section by section: names give the dimension, entities give the regions, nodes the
// points and elements the cells. Each step relies on tables left by the one before, so the order
// matters. Whatever does not fit is refused with its line, and the structure is made only after
// CheckDraft has passed.
ReadResult GmshReadV3(const TextFile& f, const FieldServer& like, bool overlap) {
    MeshDraft d;
    // Names by physical tag; the highest dimension is the mesh's.
    size_t at = Need(f, "$PhysicalNames", 0, "No $PhysicalNames Detected!");
    if (at + 1 >= f.LineCount()) f.Fail(at, "No Physical Names Defined!");
    const long p = LineScan(f, at + 1).Int("physical name count");
    if (p < 1) f.Fail(at + 1, "No Physical Names Defined!");
    std::unordered_map<long, std::string> names;
    int dim = 0;
    size_t end = Need(f, "$EndPhysicalNames", at, "No $EndPhysicalNames Detected!");
    // Two of the lines from the marker up to the closing one are the marker itself and the count.
    // With the marker at 4 and the end at 9, 9 - 4 - 2 = 3 name lines are there. Without this test
    // the loop could read past the section.
    if (static_cast<long>(end - at - 2) < p) f.Fail(end, "fewer physical name lines than the count");
    for (long i = 0; i < p; ++i) {
        LineScan s(f, at + 2 + static_cast<size_t>(i));
        long dm = s.Int("dimension");
        long tag = s.Int("physical tag");
        std::string name = Unquote(s.Word("name"));
        if (dm < 0 || dm > 3) f.Fail(s.line(), "a physical dimension of " + std::to_string(dm));
        if (name.empty()) f.Fail(s.line(), "an empty physical name");
        names[tag] = name;
        dim = std::max(dim, static_cast<int>(dm));
    }
    if (dim != 2 && dim != 3) f.Fail(at, "Only 2 or 3 dimensions are supported");
    d.dim = dim;

    // Entities: surfaces or volumes with exactly one physical tag.
    at = Need(f, "$Entities", 0, "No $Entities Detected!");
    end = Need(f, "$EndEntities", at, "No $EndEntities Detected!");
    if (at + 1 >= end) f.Fail(at, "the entity counts are missing");
    long count[4];
    {
        LineScan s(f, at + 1);
        for (long& c : count) {
            c = s.Int("entity count");
            if (c < 0) f.Fail(at + 1, "a negative entity count");
        }
    }
    if (dim == 2 && count[2] == 0) f.Fail(at + 1, "Error reading surfaces!");
    if (dim == 3 && count[3] == 0) f.Fail(at + 1, "Error reading volumes!");
    // Entity lines come in order of dimension, and those of points and curves are stepped over.
    // With counts 4 4 1 0 and the marker at 10, the first surface line is 10 + 2 + 8 = 20.
    size_t line = at + 2 + static_cast<size_t>(count[0] + count[1]);
    std::map<long, long> entities;  // entity tag to physical tag, rising
    for (int kind = 2; kind <= 3; ++kind) {
        for (long i = 0; i < count[kind]; ++i, ++line) {
            if (line >= end) f.Fail(end, "fewer entity lines than the counts");
            // Entities of the other kind are not parsed, but the loop still advances the line, so
            // in a 3D file the volume lines are found after the surface lines.
            if (kind != dim) continue;
            LineScan s(f, line);
            long tag = s.Int("entity tag");
            long c = s.Int("count");
            if (c < 0 || c > 1000000) f.Fail(line, "a bad count " + std::to_string(c));
            // These numbers are read only to reach the physical tags behind them. In "5 4 1 2 3 4
            // 1 7" the entity tag is 5, four numbers are passed over, and the one physical tag is
            // 7.
            for (long j = 0; j < c; ++j) s.Int("number");
            long np = s.Int("physical tag count");
            // An entity left out here gets no region, and an element of the mesh's dimension that
            // refers to it is refused further down.
            if (np != 1) continue;
            long phys = s.Int("physical tag");
            auto it = names.find(phys);
            if (it == names.end()) f.Fail(line, "physical tag " + std::to_string(phys) + " has no name");
            entities[tag] = phys;
        }
    }
    if (entities.empty()) f.Fail(at, "no surface or volume carries a single physical tag");
    Material* gas = MatchMaterial("Gas");
    // Entity tag to index in d.regions. Two entities with the same physical tag become two regions
    // of the same name.
    std::unordered_map<long, size_t> meshOf;
    for (auto& [tag, phys] : entities) {
        DraftRegion r;
        r.name = names[phys];
        Material* m = MatchMaterial(r.name);
        r.gas = gas != nullptr && m != nullptr && *m == *gas;
        meshOf[tag] = d.regions.size();
        d.regions.push_back(std::move(r));
    }

    // Points by the number on their line.
    at = Need(f, "$Nodes", 0, "No $Nodes Found");
    if (at + 1 >= f.LineCount()) f.Fail(at, "the node count is missing");
    const long n = LineScan(f, at + 1).Int("node count");
    // A file cannot hold more nodes than lines, so this also keeps a wrong count from asking for a
    // huge table below.
    if (n < 0 || static_cast<size_t>(n) > f.LineCount()) f.Fail(at + 1, "a bad node count");
    // Indexed by the node number itself, hence one slot more than n; slot 0 stays unused and -1
    // means not given yet. As n lines must give n different numbers in 1 to n, no slot from 1 on
    // is still -1 after the loop.
    std::vector<int> pointOf(static_cast<size_t>(n) + 1, -1);
    long last = 0;
    for (long i = 0; i < n; ++i) {
        size_t l = at + 2 + static_cast<size_t>(i);
        if (l >= f.LineCount()) f.Fail(l - 1, "Node count error! The file ends before node " + std::to_string(i + 1));
        LineScan s(f, l);
        last = s.Int("node number");
        if (last < 1 || last > n) f.Fail(l, "node number " + std::to_string(last) + " out of range 1 to " + std::to_string(n));
        if (pointOf[static_cast<size_t>(last)] >= 0) f.Fail(l, "node number " + std::to_string(last) + " given twice");
        double x = s.Coord("x"), y = s.Coord("y"), z = s.Coord("z");
        pointOf[static_cast<size_t>(last)] = static_cast<int>(d.points.size());
        d.points.emplace_back(x, y, z);
    }
    // The numbers may come in mixed order, but the last line must carry n: 2, 1, 3 passes and 1,
    // 3, 2 is refused. An empty list passes with both at 0.
    if (last != n) f.Fail(at + 1 + static_cast<size_t>(n), "Node count error!");
    size_t endNodes = at + 2 + static_cast<size_t>(n);
    if (endNodes >= f.LineCount() || f.Line(endNodes) != "$EndNodes") f.Fail(endNodes, "No $EndNodes Found");

    // Cells.
    at = Need(f, "$Elements", 0, "No $Elements Found");
    if (at + 1 >= f.LineCount()) f.Fail(at, "the element count is missing");
    const long e = LineScan(f, at + 1).Int("element count");
    if (e < 0 || static_cast<size_t>(e) > f.LineCount()) f.Fail(at + 1, "a bad element count");
    int corners[4];
    for (long i = 0; i < e; ++i) {
        size_t l = at + 2 + static_cast<size_t>(i);
        if (l >= f.LineCount()) f.Fail(l - 1, "the file ends before element " + std::to_string(i + 1));
        LineScan s(f, l);
        s.Int("element number");
        long type = s.Int("element type");
        long entity = s.Int("entity tag");
        s.Int("node count");
        int k;
        int edim;
        // The type alone decides how many corners are read; the node count on the line is not
        // used. Fail must not return in the default case, as k and edim would have no value.
        switch (type) {
        case 1: k = 2; edim = 1; break;
        case 2: k = 3; edim = 2; break;
        case 3: k = 4; edim = 2; break;
        case 4: k = 4; edim = 3; break;
        default:
            f.Fail(l, "Cannot recognize element type! TERVAN only supports 2D and 3D elements! (type " +
                          std::to_string(type) + ")");
        }
        for (int j = 0; j < k; ++j) {
            long v = s.Int("node number");
            if (v < 1 || v > n) f.Fail(l, "node number " + std::to_string(v) + " out of range 1 to " + std::to_string(n));
            corners[j] = pointOf[static_cast<size_t>(v)];
        }
        if (!s.AtEnd()) f.Fail(l, "more node numbers than the element type takes");
        // Boundary elements are dropped only after their node numbers have been checked, so a bad
        // number in one still refuses the file.
        if (edim < dim) continue;
        if (edim > dim) f.Fail(l, "a " + std::to_string(edim) + "-dimensional element in a " + std::to_string(dim) + "-dimensional mesh");
        auto it = meshOf.find(entity);
        if (it == meshOf.end())
            f.Fail(l, "an element of entity " + std::to_string(entity) + ", which carries no single physical tag");
        d.regions[it->second].Add(corners, k, l);
    }
    size_t endElements = at + 2 + static_cast<size_t>(e);
    if (endElements >= f.LineCount() || f.Line(endElements) != "$EndElements") f.Fail(endElements, "No $EndElements Found");

    // BuildDraft indexes points without testing the range, so the check has to come first.
    CheckDraft(d, f, overlap);
    ReadResult r;
    r.fresh = BuildDraft(d, like, f);
    std::ostringstream report;
    report << "Detected GMSH version 3 0 8\nCoordinates Loaded: " << n << "\nDimensionality Detected: " << dim
           << "\nMeshes: " << d.regions.size() << "\n";
    r.report = report.str();
    return r;
}
