// TIF ASCII interchange files: a two-dimensional triangle mesh with its
// region meshes (the gas among them), nodal solution fields and contacts.
// Each line's first non-blank character is its key:
//   h word                   format mark, the first key of the file
//   c n x y                  point n (the n-th "c" record), in user units
//   r n material word        a region mesh ("gas"/"Gas": the gas mesh)
//   b p                      a node of the latest region on point p
//   t n region p1 p2 p3      a triangle of region (the n-th "r") on points
//   s k name1 .. namek       the fields of the "n" records that follow
//   n p material v1 .. vk    values at the node of a region of that
//                            material on point p
//   i n word name            a contact
//   j p                      a node of the latest contact on point p
// Other keys are ignored. The whole file is read and checked into a new
// structure.
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Options.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

bool SameMaterial(const std::string& a, const std::string& b) {
    if (a == b) return true;
    Material* ma = MatchMaterial(a);
    Material* mb = MatchMaterial(b);
    return ma != nullptr && mb != nullptr && *ma == *mb;
}

}  // namespace

ReadResult TifRead(const std::string& path, const FieldServer& like) { return TifReadText(TextFile(path), like); }

ReadResult TifReadText(const TextFile& f, const FieldServer& like) {
    std::ostringstream report;
    size_t first = 0;
    while (first < f.LineCount() && LineScan(f, first).AtEnd()) ++first;
    if (first == f.LineCount()) f.Fail("Tif Format Not Detected");
    {
        LineScan s(f, first);
        std::string_view w = s.Word("format mark");
        if (w[0] != 'h') f.Fail(first, "Tif Format Not Detected");
        std::string word(w.substr(1));
        if (word.empty() && !s.AtEnd()) word = std::string(s.Word("format"));
        report << "Detected " << word << "\n";
    }

    MeshDraft d;
    d.dim = 2;
    Material* gas = MatchMaterial("Gas");
    std::vector<std::unordered_set<int>> has;  // points with a node, per region
    struct Pending {
        size_t line;
        int point;
        std::string material;
        std::vector<double> values;
        std::vector<std::string> fields;
    };
    std::vector<Pending> values;
    std::vector<std::string> fields;
    long last = 0;
    long triangles = 0;
    // Point and region numbers may refer to records further down: keep
    // them and check once every record is in.
    struct Ref {
        size_t line;
        long value;
        char kind;  // 'p' point, 'r' region
    };
    std::vector<Ref> refs;
    struct Tri {
        size_t line;
        long region;
        long p[3];
    };
    std::vector<Tri> tris;
    struct Member {
        size_t line;
        long point;
        size_t owner;
    };
    std::vector<Member> bnodes, jnodes;

    for (size_t i = first + 1; i < f.LineCount(); ++i) {
        LineScan s(f, i);
        if (s.AtEnd()) continue;
        std::string_view key = s.Word("key");
        switch (key[0]) {
        case 'c': {
            last = s.Int("coordinate number");
            double x = s.Coord("x"), y = s.Coord("y");
            d.points.emplace_back(x * simopts.lengthScale, y * simopts.lengthScale, 0.0);
            break;
        }
        case 'r': {
            s.Int("region number");
            DraftRegion r;
            r.name = std::string(s.Word("material"));
            if (r.name == "gas" || r.name == "Gas") {
                if (gas == nullptr) f.Fail(i, "a gas region, and no material answers to Gas");
                r.name = gas->pdbName();
                r.gas = true;
            }
            d.regions.push_back(std::move(r));
            has.emplace_back();
            break;
        }
        case 'b':
            if (d.regions.empty()) f.Fail(i, "a \"b\" record before the first region");
            bnodes.push_back({i, s.Int("coordinate number"), d.regions.size() - 1});
            break;
        case 't': {
            Tri t;
            t.line = i;
            s.Int("triangle number");
            t.region = s.Int("region number");
            for (long& p : t.p) p = s.Int("coordinate number");
            tris.push_back(t);
            break;
        }
        case 's': {
            long k = s.Int("field count");
            if (k < 0 || k > 10000) f.Fail(i, "a field count of " + std::to_string(k));
            fields.clear();
            for (long j = 0; j < k; ++j) {
                std::string name(s.Word("field name"));
                try {
                    Region::CheckName(name);
                } catch (const TervanError& e) {
                    f.Fail(i, "the field name \"" + name + "\": " + e.what());
                }
                fields.push_back(name);
            }
            break;
        }
        case 'n': {
            Pending p;
            p.line = i;
            p.point = static_cast<int>(s.Int("coordinate number")) - 1;
            p.material = std::string(s.Word("material"));
            for (size_t j = 0; j < fields.size(); ++j) p.values.push_back(s.Real("value"));
            p.fields = fields;
            values.push_back(std::move(p));
            break;
        }
        case 'i': {
            s.Int("contact number");
            s.Word("contact word");
            DraftContact c;
            c.name = std::string(s.Word("contact name"));
            c.per = 1;
            d.contacts.push_back(std::move(c));
            break;
        }
        case 'j':
            if (d.contacts.empty()) f.Fail(i, "a \"j\" record before the first contact");
            jnodes.push_back({i, s.Int("coordinate number"), d.contacts.size() - 1});
            break;
        default:
            break;
        }
    }
    const long np = static_cast<long>(d.points.size());
    if (np == 0) f.Fail("the file holds no coordinates");
    if (last != np) f.Fail("Node Number Mismatch: the last coordinate is numbered " + std::to_string(last) + " of " +
                           std::to_string(np));
    report << "Coordinates Loaded: " << np << "\nMeshes Loaded: " << d.regions.size() << "\n";
    auto point = [&](size_t line, long p) {
        if (p < 1 || p > np) f.Fail(line, "coordinate number " + std::to_string(p) + " out of range 1 to " + std::to_string(np));
        return static_cast<int>(p - 1);
    };
    for (const Member& b : bnodes) {
        int p = point(b.line, b.point);
        d.regions[b.owner].extraNodes.push_back(p);
        has[b.owner].insert(p);
    }
    for (const Tri& t : tris) {
        if (t.region < 1 || t.region > static_cast<long>(d.regions.size()))
            f.Fail(t.line, "region number " + std::to_string(t.region) + " out of range 1 to " +
                               std::to_string(d.regions.size()));
        int c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = point(t.line, t.p[k]);
            has[static_cast<size_t>(t.region - 1)].insert(c[k]);
        }
        d.regions[static_cast<size_t>(t.region - 1)].Add(c, 3, t.line);
        ++triangles;
    }
    report << "Triangles Loaded: " << triangles << "\n";
    // Values: the first region of the material with a node on the point.
    std::unordered_map<std::string, size_t> fieldOf;
    for (const Pending& p : values) {
        if (p.fields.empty()) continue;
        int pt = point(p.line, p.point + 1);
        if (MatchMaterial(p.material) == nullptr && p.material != "gas" && p.material != "Gas") {
            bool named = false;
            for (const DraftRegion& r : d.regions) named = named || r.name == p.material;
            if (!named) f.Fail(p.line, "Material not found while building solutions: " + p.material);
        }
        size_t region = d.regions.size();
        for (size_t r = 0; r < d.regions.size() && region == d.regions.size(); ++r)
            if (SameMaterial(d.regions[r].name, p.material) && has[r].count(pt) > 0) region = r;
        if (region == d.regions.size()) f.Fail(p.line, "Element not found while building solutions");
        for (size_t k = 0; k < p.fields.size(); ++k) {
            std::string key = p.fields[k] + "\n" + std::to_string(region);
            auto it = fieldOf.find(key);
            if (it == fieldOf.end()) {
                it = fieldOf.emplace(key, d.fields.size()).first;
                DraftField fd;
                fd.name = p.fields[k];
                fd.region = static_cast<int>(region);
                d.fields.push_back(std::move(fd));
            }
            d.fields[it->second].points.push_back(pt);
            d.fields[it->second].values.push_back(p.values[k]);
        }
    }
    for (const Member& j : jnodes) {
        int p = point(j.line, j.point);
        bool found = false;
        for (const auto& h : has) found = found || h.count(p) > 0;
        if (!found) f.Fail(j.line, "Node not found for contact");
        d.contacts[j.owner].corners.push_back(p);
        d.contacts[j.owner].lines.push_back(static_cast<int>(j.line));
    }
    report << "Contacts Loaded: " << d.contacts.size() << "\n";

    CheckDraft(d, f);
    ReadResult r;
    r.fresh = BuildDraft(d, like, f);
    report << EntityCounts(*r.fresh);
    r.report = report.str();
    return r;
}
