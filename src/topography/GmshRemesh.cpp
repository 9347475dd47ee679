#include "topography/GmshRemesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "adapt/KeepIntegral.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/FixedCells.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/NodeMeasure.h"
#include "mesh/Outline.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "structure/MeshFormats.h"
#include "structure/StructureFile.h"
#include "topography/PatchDose.h"
#include "topography/RemeshPdb.h"

namespace {

const std::vector<std::string> kCode = {"TERVAN", "REMESH"};

std::string G6(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) throw TervanError("cannot write \"" + path + "\"", kCode);
}

// The name of a path without its directory (the scripts name their files
// relative to their own directory, which Gmsh resolves).
std::string Leaf(const std::string& path) {
    size_t k = path.rfind('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

// Nodes of a structure found by position within Location::epsilon.
class NodeIndex {
public:
    // With all, the nodes of tensor-product meshes are indexed as well.
    explicit NodeIndex(const FieldServer& f, bool all = false) : cell_(4.0 * Location::epsilon) {
        if (cell_ <= 0.0) cell_ = 1e-12;
        for (Mesh* m : f.meshes())
            if (m != nullptr && (m->kind() == Mesh::kBulk || (all && m->kind() == Mesh::kAni)))
                for (Node* n : m->Nodes())
                    if (n != nullptr) cells_[Key(n->position())].push_back(n);
    }
    // The node of a mesh of that material at p, or null.
    Node* At(const Location& p, const std::string& material) const {
        auto [i, j, k] = Key(p);
        for (long a = i - 1; a <= i + 1; ++a)
            for (long b = j - 1; b <= j + 1; ++b)
                for (long c = k - 1; c <= k + 1; ++c) {
                    auto it = cells_.find({a, b, c});
                    if (it == cells_.end()) continue;
                    for (Node* n : it->second)
                        if (n->position().Distance(p) < Location::epsilon &&
                            FieldServer::RegionOf(*n->mesh()).pdbName() == material)
                            return n;
                }
        return nullptr;
    }

private:
    std::tuple<long, long, long> Key(const Location& p) const {
        return {std::lround(std::floor(p.x / cell_)), std::lround(std::floor(p.y / cell_)),
                std::lround(std::floor(p.z / cell_))};
    }
    double cell_;
    std::map<std::tuple<long, long, long>, std::vector<Node*>> cells_;
};

// The names of the physical groups of dimension `dim` in the $PhysicalNames
// of a MSH 2.2 file; the reader itself refuses a file whose section is
// malformed, so what cannot be scanned here is left to it.
std::vector<std::string> PhysicalNamesOf(const std::string& path, int dim) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line != "$PhysicalNames") {
    }
    std::vector<std::string> names;
    long count = 0;
    if (!(in >> count)) return names;
    std::getline(in, line);
    for (long i = 0; i < count && std::getline(in, line); ++i) {
        std::istringstream words(line);
        int d = -1;
        long tag = 0;
        if (!(words >> d >> tag) || d != dim) continue;
        std::string name;
        std::getline(words >> std::ws, name);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        names.push_back(name);
    }
    return names;
}

// The regions Gmsh was asked for, by material: each must come back with
// cells, and no other may come back. Gmsh can exit 0 with a mesh that has
// lost a region (a surface it could not mesh) or, through a bad script,
// named another; such a mesh never replaces the structure. Checked before
// the read (a foreign name would register a material) and after it (a
// named region without cells).
class ExpectedRegions {
public:
    ExpectedRegions(const std::vector<std::string>& names, int dim) : dim_(dim) {
        for (const std::string& n : names) {
            const Material* m = MatchMaterial(n);
            if (m != nullptr && std::find(materials_.begin(), materials_.end(), m) == materials_.end()) {
                materials_.push_back(m);
                names_.push_back(n);
            }
        }
    }

    void CheckFile(const std::string& path) const {
        for (const std::string& n : PhysicalNamesOf(path, dim_)) {
            const Material* m = MatchMaterial(n);
            if (m == nullptr || std::find(materials_.begin(), materials_.end(), m) == materials_.end())
                Refuse("names the region \"" + n + "\", which the remeshing did not ask for");
        }
    }

    void CheckStructure(const FieldServer& fresh) const {
        for (size_t i = 0; i < materials_.size(); ++i) {
            bool found = false;
            for (Mesh* m : fresh.meshes())
                if (m != nullptr && (m->kind() == Mesh::kBulk || m == fresh.gasMesh()) && m->ElementCount() > 0 &&
                    &FieldServer::RegionOf(*m) == materials_[i])
                    found = true;
            if (!found) Refuse("lacks the region " + names_[i]);
        }
        for (Mesh* m : fresh.meshes()) {
            if (m == nullptr || (m->kind() != Mesh::kBulk && m != fresh.gasMesh()) || m->ElementCount() == 0) continue;
            const Region* r = &FieldServer::RegionOf(*m);
            if (std::find(materials_.begin(), materials_.end(), r) == materials_.end())
                Refuse("holds the region " + FieldServer::RegionOf(*m).plName() + ", which the remeshing did not ask for");
        }
    }

private:
    [[noreturn]] static void Refuse(const std::string& what) {
        throw TervanError("the mesh that Gmsh made " + what + "; the structure is left as it was", kCode);
    }
    int dim_;
    std::vector<const Material*> materials_;
    std::vector<std::string> names_;
};

// Splits each patch (a new piece and the old piece under it, closing one
// loop: the new piece, then the old one, then back to the new piece's
// first point) where the new piece passes through a point of the old one
// (the new surface touches the kept cells' border there, at a band node
// it was conformed to). The loop is pinched there into two, each of which
// is a region of its own: Gmsh takes a curve loop that passes twice
// through one point for no surface, and leaves the lobe unmeshed. A split
// that would leave a part with no new point or fewer than two old ones is
// not made.
void SplitPinchedPatches(std::vector<LocationSeq>& oldPieces, std::vector<LocationSeq>& newPieces) {
    const double eps = Location::epsilon;
    for (size_t l = 0; l < newPieces.size(); ++l) {
        bool split = false;
        for (int a = 0; a < newPieces[l].count() && !split; ++a) {
            const LocationSeq& k = newPieces[l];
            const LocationSeq& o = oldPieces[l];
            for (int b = 0; b < o.count() && !split; ++b) {
                if (k[a].Distance(o[b]) > eps) continue;
                // The lobe: the new piece from the pinch on, then the old
                // piece up to the pinch. The rest: the new piece up to the
                // pinch, then the old piece after it.
                LocationSeq lobeNew, lobeOld, restNew, restOld;
                for (int i = a; i < k.count(); ++i) lobeNew.append(k[i]);
                for (int i = 0; i < b; ++i) lobeOld.append(o[i]);
                for (int i = 0; i <= a; ++i) restNew.append(k[i]);
                for (int i = b + 1; i < o.count(); ++i) restOld.append(o[i]);
                if (lobeNew.count() < 1 || restNew.count() < 1 || lobeOld.count() < 2 || restOld.count() < 2)
                    continue;
                newPieces[l] = restNew;
                oldPieces[l] = restOld;
                newPieces.push_back(lobeNew);
                oldPieces.push_back(lobeOld);
                split = true;
            }
        }
        // A split part is looked at again for a further pinch.
        if (split) --l;
    }
}

}  // namespace

GmshParams GmshParams::Read() {
    GmshParams p;
    auto key = [](const char* name) { return std::vector<std::string>{"LevelSet", "gmshParams", name}; };
    p.debugMesh = RemeshPdbBool(key("DebugMesh"), false);
    p.quad = RemeshPdbBool(key("quad"), false);
    p.clmin = RemeshPdbDouble(key("clmin"), p.clmin);
    p.clscale = RemeshPdbDouble(key("clscale"), p.clscale);
    RemeshPdbInt(key("smooth"), p.smooth);
    p.preserve = RemeshPdbBool(key("preserve"), false);
    p.interface = RemeshPdbDouble(key("interface"), 0.0);
    return p;
}

GmshRemesh::GmshRemesh(FieldServer& f, FieldServer* original)
    : f_(f), original_(original != nullptr ? *original : f), params_(GmshParams::Read()), dir_(params_.debugMesh), writer_(geo_, f.dimension()) {
    if (f.dimension() != 2 && f.dimension() != 3)
        throw TervanError("GmshInterface: only 2 and 3 dimensions supported", kCode);
    if (f.gasMesh() == nullptr || f.gasMesh()->Nodes().count() == 0)
        throw TervanError("the structure has no gas mesh to remesh", kCode);
    // The structure is replaced at the end: a hold of another command is
    // told now, before Gmsh runs.
    StructureHold::Refuse(&original_, "remeshing through Gmsh");
    base_ = params_.debugMesh ? "LevelSet_DebugMesh" : "remesh";
    f.gasMesh()->BoundingBox(gasLow_, gasHigh_);
    topX_ = gasLow_.x - 5e5 * Location::epsilon;
    if (params_.debugMesh) {
        GmshWrite(f, File("_orig_gas.msh"));
        std::ofstream str(File("_orig.str"));
        WriteStructure(f, str);
    }
}

std::string GmshRemesh::File(const std::string& ending) const { return dir_.Path(base_ + ending); }

void GmshRemesh::AddExistingPhysicalNames(const std::set<const Element*>& skip, const std::set<const Mesh*>& drop) {
    if (merged_) throw TervanError("the kept regions are merged once", kCode);
    merged_ = true;
    const int dim = f_.dimension();
    std::unordered_map<const Coordinate*, long> number;
    std::vector<const Coordinate*> points;
    std::string cells;
    long count = 0;
    int entity = 0;
    NodeSeq nodes(8);
    size_t corners = 0;
    for (Mesh* m : f_.bulkMeshes())
        if (m != nullptr && drop.count(m) == 0) corners += static_cast<size_t>(m->Nodes().count());
    number.reserve(corners);
    points.reserve(corners);
    for (Mesh* m : f_.bulkMeshes()) {
        if (m == nullptr || drop.count(m) != 0) continue;
        const std::string& name = FieldServer::RegionOf(*m).plName();
        GmshInterface::CheckNames({name});
        const int id = dim == 2 ? writer_.TakeSurfaceNumber() : writer_.TakeVolumeNumber();
        ++entity;
        auto emit = [&](Element& e, int type) {
            e.nodes(nodes);
            cells += std::to_string(++count) + " " + std::to_string(type) + " 2 0 " + std::to_string(id);
            for (Node* n : nodes) {
                auto [it, fresh] = number.emplace(n->point(), static_cast<long>(points.size()) + 1);
                if (fresh) points.push_back(n->point());
                cells += " " + std::to_string(it->second);
            }
            cells += "\n";
        };
        bool any = false;
        if (dim == 2) {
            for (Face* face : m->Faces()) {
                if (face == nullptr || skip.count(face) != 0) continue;
                if (!face->IsTriangle() && !face->IsQuad())
                    throw TervanError("a face of " + name + " is neither a triangle nor a quadrilateral", kCode);
                emit(*face, face->IsTriangle() ? 2 : 3);
                any = true;
            }
        } else {
            for (Volume* v : m->Volumes()) {
                if (v == nullptr || skip.count(v) != 0) continue;
                if (!v->IsTet()) throw TervanError("a volume of " + name + " is not a tetrahedron", kCode);
                emit(*v, 4);
                any = true;
            }
        }
        if (any) writer_.NameMerged(name, id);
    }
    (void)entity;
    if (count == 0) return;
    // Streamed to the file: the cells' text is not copied again.
    const std::string path = File("_orig.msh");
    std::ofstream out(path);
    out << "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n" << points.size() << "\n";
    char line[128];
    for (size_t i = 0; i < points.size(); ++i) {
        const Coordinate& c = *points[i];
        const int k = std::snprintf(line, sizeof line, "%zu %.17g %.17g %.17g\n", i + 1, c.x(), c.y(), c.z());
        out.write(line, k);
    }
    out << "$EndNodes\n$Elements\n" << count << "\n" << cells << "$EndElements\n";
    out.close();
    if (!out) throw TervanError("cannot write \"" + path + "\"", kCode);
    geo_ << "Merge \"" << Leaf(File("_orig.msh")) << "\";\n";
}

void GmshRemesh::callGMSH2D(const LocationSeq& surface, const std::vector<LocationSeq>& givenOld,
                            const std::vector<LocationSeq>& givenNew, const Material& material,
                            const std::string& contact) {
    if (givenOld.size() != givenNew.size())
        throw TervanError("Missmatch between levelset contours and underlying regions", kCode);
    std::vector<LocationSeq> oldPieces = givenOld, newPieces = givenNew;
    SplitPinchedPatches(oldPieces, newPieces);
    // Every name that reaches the script is checked before anything is
    // written.
    std::vector<std::string> names = {material.plName(), "Gas"};
    if (!contact.empty()) names.push_back(contact);
    GmshInterface::CheckNames(names);
    for (size_t l = 0; l < newPieces.size(); ++l) {
        // A new piece of one point (a short wall whose other points lie on
        // the materials above and below it) closes the patch through the
        // old piece's ends.
        if (newPieces[l].count() < 1 || oldPieces[l].count() < 2)
            throw TervanError("a piece of the new surface holds no point, or one of the old surface fewer than two",
                              kCode);
    }
    GmshInterface& g = writer_;
    LocationBag gas = GasRegion(surface, gasLow_.y, gasHigh_.y);
    if (!merged_) AddExistingPhysicalNames();
    g.OutputRegion(gas, LocationBag(), "Gas", false);
    for (size_t l = 0; l < newPieces.size(); ++l) {
        const LocationSeq& k = newPieces[l];
        const LocationSeq& s = oldPieces[l];
        std::vector<int> p = g.locsToPoints(k, true);
        std::vector<int> c = g.sequentialPointsToSeqCurves(p);
        g.transfiniteCurves(c, 0);
        if (!contact.empty() && c.size() > 2) g.nameCurves(contact, c);
        std::vector<int> q = g.locsToPoints(s, true);
        std::vector<int> chain = {p.back()};
        chain.insert(chain.end(), q.begin(), q.end());
        chain.push_back(p.front());
        // One line per step of the chain: the chain runs from the new
        // piece's last point back to its first, and a short piece (two
        // points) already joins those by a curve, which a walk that reuses
        // curves would take for the chain's first step.
        std::vector<int> d;
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            d.push_back(g.connectTwoPointsWithLine(chain[i], chain[i + 1], true));
        if (d.size() > 2) g.transfiniteCurves(std::vector<int>(d.begin() + 1, d.end() - 1), 0);
        const double first = s[0].Distance(s[1]);
        const double thick = std::fabs(s[0].x - k[k.count() - 1].x);
        const int ends = first > 0.0 ? static_cast<int>(thick / first) : 0;
        g.transfiniteCurves({d.front(), d.back()}, ends);
        std::vector<int> loop = c;
        loop.insert(loop.end(), d.begin(), d.end());
        const int n = g.sequentialCurvesToLoopAndSurface(loop, material.plName());
        if (inner_.count() > 0) {
            std::vector<int> ids = p;
            ids.insert(ids.end(), q.begin(), q.end());
            EmbedInnerPoints(k, s, ids, n);
        }
        if (params_.interface > 0.0 && k.count() > 2) {
            LocationSeq under;
            for (int i = 1; i + 1 < k.count(); ++i)
                for (int j = 1; j <= 4; ++j) under.append(Location(k[i].x + j * params_.interface, k[i].y, 0.0));
            std::vector<int> e = g.locsToPoints(under, true);
            geo_ << "Point{";
            for (size_t i = 0; i < e.size(); ++i) geo_ << (i ? "," : "") << e[i];
            geo_ << "} In Surface{" << n << "};\n";
        }
    }
    MeshAndRead();
}

void GmshRemesh::EmbedInnerPoints(const LocationSeq& newPiece, const LocationSeq& oldPiece,
                                  const std::vector<int>& loopIds, int surface) {
    std::vector<Location> loop;
    for (int i = 0; i < newPiece.count(); ++i) loop.push_back(newPiece[i]);
    for (int i = 0; i < oldPiece.count(); ++i) loop.push_back(oldPiece[i]);
    innerTaken_.resize(static_cast<size_t>(inner_.count()), false);
    auto segmentDistance = [](const Location& q, const Location& u, const Location& v) {
        const double dx = v.x - u.x, dy = v.y - u.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0.0 ? std::clamp(((q.x - u.x) * dx + (q.y - u.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return std::hypot(q.x - u.x - t * dx, q.y - u.y - t * dy);
    };
    auto inside = [&](const Location& q) {
        bool in = false;
        for (size_t a = 0; a < loop.size(); ++a) {
            const Location& u = loop[a];
            const Location& v = loop[(a + 1) % loop.size()];
            if ((u.y > q.y) != (v.y > q.y) && q.x < u.x + (q.y - u.y) * (v.x - u.x) / (v.y - u.y)) in = !in;
        }
        return in;
    };
    // The inner points inside the loop and clear of its border (indices
    // into inner_).
    std::vector<int> taken;
    for (int i = 0; i < inner_.count(); ++i) {
        if (innerTaken_[static_cast<size_t>(i)]) continue;
        const Location& q = inner_[i];
        double border = std::numeric_limits<double>::infinity();
        for (size_t a = 0; a < loop.size(); ++a)
            border = std::min(border, segmentDistance(q, loop[a], loop[(a + 1) % loop.size()]));
        if (!inside(q) || border < innerMargin_) continue;
        taken.push_back(i);
    }
    // The sides kept: each end an inner point taken (first) or a point of
    // the loop (second), the other -1.
    struct Side {
        std::pair<int, int> ends[2];
    };
    std::vector<Side> kept;
    auto endOf = [&](const Location& q) -> std::pair<int, int> {
        for (size_t k = 0; k < taken.size(); ++k)
            if (inner_[taken[k]].Distance(q) < Location::epsilon) return {static_cast<int>(k), -1};
        for (size_t a = 0; a < loop.size(); ++a)
            if (loop[a].Distance(q) < Location::epsilon) return {-1, static_cast<int>(a)};
        return {-1, -1};
    };
    // Whether the side runs inside the loop, clear of its border but at a
    // loop point it ends on. The crossings are told exactly.
    auto runsInside = [&](const Location& u, const Location& v, int uAt, int vAt) {
        if (!inside((u + v) * 0.5)) return false;
        const size_t n = loop.size();
        for (size_t a = 0; a < n; ++a) {
            const int ai = static_cast<int>(a), bi = static_cast<int>((a + 1) % n);
            const Location& s0 = loop[a];
            const Location& s1 = loop[(a + 1) % n];
            const int at = ai == uAt || bi == uAt ? uAt : ai == vAt || bi == vAt ? vAt : -1;
            if (at >= 0) {
                // A segment from the side's own end: its far end must stand
                // clear of the side.
                const Location& w = ai == at ? s1 : s0;
                if (segmentDistance(w, u, v) < innerMargin_) return false;
                continue;
            }
            const int d1 = Orient2D(s0, s1, u), d2 = Orient2D(s0, s1, v);
            const int d3 = Orient2D(u, v, s0), d4 = Orient2D(u, v, s1);
            if ((d1 != d2 || d1 == 0) && (d3 != d4 || d3 == 0)) return false;
            if (segmentDistance(s0, u, v) < innerMargin_) return false;
        }
        return true;
    };
    for (bool changed = true; changed;) {
        changed = false;
        kept.clear();
        for (const auto& [u, v] : sides_) {
            const std::pair<int, int> a = endOf(u), b = endOf(v);
            if ((a.first < 0 && a.second < 0) || (b.first < 0 && b.second < 0) || (a.second >= 0 && b.second >= 0))
                continue;
            bool twice = false;
            for (const Side& s : kept)
                twice = twice || (s.ends[0] == a && s.ends[1] == b) || (s.ends[0] == b && s.ends[1] == a);
            if (twice || !runsInside(u, v, a.second, b.second)) continue;
            kept.push_back(Side{{a, b}});
        }
        // A taken point by a side kept, but one of its ends, would make a
        // sliver of the cells there: it is left out, and the sides are
        // found again without it.
        for (size_t k = 0; k < taken.size() && !changed; ++k) {
            const Location& q = inner_[taken[k]];
            for (const Side& s : kept) {
                if (s.ends[0].first == static_cast<int>(k) || s.ends[1].first == static_cast<int>(k)) continue;
                const Location& u = s.ends[0].first >= 0 ? inner_[taken[s.ends[0].first]] : loop[s.ends[0].second];
                const Location& v = s.ends[1].first >= 0 ? inner_[taken[s.ends[1].first]] : loop[s.ends[1].second];
                if (segmentDistance(q, u, v) < innerMargin_) {
                    taken.erase(taken.begin() + static_cast<std::ptrdiff_t>(k));
                    changed = true;
                    break;
                }
            }
        }
    }
    if (taken.empty()) return;
    for (int i : taken) innerTaken_[static_cast<size_t>(i)] = true;
    // Each point's mesh size is twice the distance to its nearest neighbour
    // (another such point or a corner of the loop), as the loop's own
    // points take from theirs: Gmsh adds no vertices between them.
    std::vector<int> ids;
    for (int i : taken) {
        const Location& q = inner_[i];
        double nearest = std::numeric_limits<double>::infinity();
        for (int j : taken)
            if (j != i) nearest = std::min(nearest, q.Distance(inner_[j]));
        for (const Location& o : loop) nearest = std::min(nearest, q.Distance(o));
        ids.push_back(writer_.addPoint(q, 2.0 * nearest));
    }
    geo_ << "Point{";
    for (size_t i = 0; i < ids.size(); ++i) geo_ << (i ? "," : "") << ids[i];
    geo_ << "} In Surface{" << surface << "};\n";
    if (kept.empty()) return;
    std::vector<int> lines;
    for (const Side& s : kept) {
        int id[2];
        for (int e = 0; e < 2; ++e)
            id[e] = s.ends[e].first >= 0 ? ids[static_cast<size_t>(s.ends[e].first)]
                                         : loopIds[static_cast<size_t>(s.ends[e].second)];
        lines.push_back(writer_.connectTwoPointsWithLine(id[0], id[1], true));
    }
    geo_ << "Line{";
    for (size_t i = 0; i < lines.size(); ++i) geo_ << (i ? "," : "") << lines[i];
    geo_ << "} In Surface{" << surface << "};\n";
}

// Gmsh's coherence merges every two points of the model closer than its
// tolerance, a fraction of the model's size (1e-8 of it by default): on a
// structure a few microns across that is as wide as a native layer (four
// times Location::epsilon), whose two sides it folded into one, leaving
// cells with a corner named twice. The points that must join (the kept
// cells' corners and the new surface's ends on them) are written from the
// same numbers; Gmsh merges no points farther apart than the structure's
// own point tolerance.
std::string GmshRemesh::MergeTolerance() const {
    Location lo, hi;
    f_.BoundingBox(lo, hi);
    lo.x = std::min(lo.x, topX_);
    const double size = hi.Distance(lo);
    if (!(size > 0.0) || !(Location::epsilon > 0.0)) return "";
    char line[64];
    std::snprintf(line, sizeof line, "Geometry.Tolerance = %.6g;\n", Location::epsilon / size);
    return line;
}

FieldServer& GmshRemesh::MeshAndRead() {
    const int dim = f_.dimension();
    geo_ << writer_.meshNames().dump();
    if (dim == 3) geo_ << writer_.pendingNames();
    geo_ << "Coherence;\nCoherence Mesh;\n";
    geo_ << "AllSurfaces = Surface{ : };\nCompound Surface{ AllSurfaces };\n";
    if (params_.quad) geo_ << "Recombine Surface {:};\n";
    const std::string tolerance = MergeTolerance();
    WriteText(File(".geo"), tolerance + geo_.str());

    const std::string d = dim == 2 ? "-2" : "-3";
    RunProgram({"gmsh", "-algo", "del2d", d, "-clmin", G6(params_.clmin * simopts.lengthScale), "-clscale",
                G6(params_.clscale), "-smooth", std::to_string(params_.smooth), "-format", "msh22", "-o",
                File(".msh"), File(".geo")},
               File(".log"));
    std::string second = tolerance + "Merge \"" + Leaf(File(".msh")) + "\";\nCoherence Mesh;\n";
    if (params_.quad) second += "Recombine Surface {:};\n";
    WriteText(File("2.geo"), second);
    RunProgram({"gmsh", "-algo", "del2d", "-2", "-format", "msh22", "-o", File("2.msh"), File("2.geo")},
               File("2.log"));

    const ExpectedRegions expected(writer_.meshNames().names, dim);
    expected.CheckFile(File("2.msh"));
    // The structure read keeps the tolerance of the one it replaces, and
    // the cells it kept come back as they were: the repair of the read
    // flips none of them (a seam with the new cells that is not Delaunay
    // stays, as it stood before the step).
    FieldServer::KeepTolerance keep;
    std::vector<Mesh*> kept;
    for (Mesh* m : original_.meshes())
        if (m != nullptr && (m->kind() == Mesh::kBulk || m->kind() == Mesh::kAni || m->kind() == Mesh::kInvisible))
            kept.push_back(m);
    FixedCells held(kept);
    ReadResult r;
    try {
        // Gmsh's own mesh of the outline the step checked: its cells are
        // not searched for overlaps, which a file from outside is.
        r = GmshRead(File("2.msh"), original_, false);
    } catch (const TervanError& e) {
        // Gmsh exited 0 with a file its reader refuses.
        throw TervanError("the output of \"gmsh -o " + File("2.msh") + "\" is not a mesh tervan can read (" + e.what() +
                              "); the structure is left as it was",
                          kCode);
    }
    FieldServer& fresh = *r.fresh;
    expected.CheckStructure(fresh);
    fresh.InterpolateFrom(&original_);
    KeepValuesOnOldNodes(original_, fresh);
    if (grown_ != nullptr) GrownNodeValues(original_, fresh, *grown_);
    if (!replaced_.empty()) KeepReplacedIntegrals(fresh);
    CarryContacts(original_, fresh);
    SimulatorSpecificClear();
    FieldServer& installed = InstallStructure(original_, std::move(r.fresh));
    // A work copy that stood in as the current structure gives way too.
    if (fs == &f_) fs = &installed;
    installed.Compute(1);
    return installed;
}

void GmshRemesh::KeepReplacedIntegrals(FieldServer& fresh) {
    const std::string& material = FieldServer::RegionOf(*replaced_.front()->mesh()).pdbName();
    for (Mesh* m : fresh.bulkMeshes()) {
        if (m == nullptr || m->dim() != 2 || FieldServer::RegionOf(*m).pdbName() != material) continue;
        // The new cells are the ones no guard holds: the kept cells come
        // back as they were.
        std::vector<Element*> patch;
        std::set<const Element*> made;
        for (Face* c : m->Faces()) {
            if (c == nullptr || c->HasMark(Element::kShell) || FixedCells::Holds(*c)) continue;
            patch.push_back(c);
            made.insert(c);
        }
        std::vector<Node*> free;
        ElementSeq around;
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            n->elements(around);
            bool only = true, any = false;
            for (Element* c : around) {
                if (c->mesh() != m || c->dimension() != 2 || c->HasMark(Element::kShell)) continue;
                any = true;
                only = only && made.count(c) != 0;
            }
            if (any && only) free.push_back(n);
        }
        TakeExcessAround(KeepPatchIntegrals(fresh, patch, free, f_, replaced_), CornersOf(patch));
    }
}

std::unique_ptr<FieldServer> CopyStructure(FieldServer& f) {
    std::stringstream text;
    // A failed append to the text is the memory running out: rethrown as it is.
    text.exceptions(std::ios::badbit);
    WriteStructure(f, text, 17);
    FieldServer::KeepTolerance keep;
    out::Capture quiet;
    return ReadStructure(text, "the copy of " + f.name(), f);
}

void KeepValuesOnOldNodes(FieldServer& from, FieldServer& to) {
    std::vector<std::pair<RealData*, RealData*>> pairs;
    for (BaseData* d : from.fields()) {
        if (d == nullptr || !d->storeFlag() || d->Type() != FieldServer::kRealData || !d->HasName() ||
            !d->DefinedOn(Element::kNode))
            continue;
        RealData* there = to.RealFindMatch(d->name());
        if (there != nullptr && there->DefinedOn(Element::kNode))
            pairs.emplace_back(static_cast<RealData*>(d), there);
    }
    if (pairs.empty()) return;
    NodeIndex index(from);
    for (Mesh* m : to.meshes()) {
        if (m == nullptr || m->kind() != Mesh::kBulk) continue;
        const std::string& material = FieldServer::RegionOf(*m).pdbName();
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            Node* old = index.At(n->position(), material);
            if (old == nullptr) continue;
            for (auto& [a, b] : pairs) (*b)[*n] = (*a)[*old];
        }
    }
}

void GrownNodeValues(const FieldServer& from, FieldServer& to, const Material& grown) {
    std::vector<RealData*> fields;
    for (BaseData* d : to.fields())
        if (d != nullptr && d->Type() == FieldServer::kRealData && d->DefinedOn(Element::kNode))
            fields.push_back(static_cast<RealData*>(d));
    if (fields.empty()) return;
    NodeIndex index(from, true);
    const std::string& material = grown.pdbName();
    // The nodes on each old node of the material, in the order met.
    std::vector<std::pair<Node*, std::vector<Node*>>> shared;
    std::unordered_map<const Node*, size_t> at;
    for (Mesh* m : to.meshes()) {
        if (m == nullptr || (m->kind() != Mesh::kBulk && m->kind() != Mesh::kAni) ||
            FieldServer::RegionOf(*m).pdbName() != material)
            continue;
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            Node* old = index.At(n->position(), material);
            if (old == nullptr) {
                for (RealData* d : fields) (*d)[*n] = 0.0;
                continue;
            }
            auto [it, added] = at.emplace(old, shared.size());
            if (added) shared.emplace_back(old, std::vector<Node*>());
            shared[it->second].second.push_back(n);
        }
    }
    // A node the layer's cells reach weighs more than the old one did: its
    // values shrink by the ratio, so that it holds what the old node held.
    for (auto& [old, nodes] : shared) {
        const double before = NodeMeasure(*old);
        double after = 0.0;
        for (Node* n : nodes) after += NodeMeasure(*n);
        if (!(before > 0.0) || !(after > before * (1.0 + 1e-12))) continue;
        const double keep = before / after;
        for (Node* n : nodes)
            for (RealData* d : fields) (*d)[*n] *= keep;
    }
}

void CarryContacts(const FieldServer& from, FieldServer& to) {
    std::unique_ptr<NodeIndex> index;
    for (Bound* b : from.bounds()) {
        if (b == nullptr || !b->isContact()) continue;
        bool present = false;
        for (Bound* t : to.bounds()) present = present || (t != nullptr && t->isContact() && t->name() == b->name());
        if (present) continue;
        if (!index) index = std::make_unique<NodeIndex>(to);
        const auto& old = *static_cast<const ContactBound*>(b);
        std::vector<Node*> found;
        for (Node* n : old.nodes()) {
            if (n == nullptr || n->mesh() == nullptr) continue;
            Node* there = index->At(n->position(), FieldServer::RegionOf(*n->mesh()).pdbName());
            if (there != nullptr) found.push_back(there);
        }
        if (found.empty()) continue;
        ContactBound& c = MakeContactBound(to, b->region());
        for (Node* n : found) c.AppendNd(*n);
        c.SetContactTo(old.ContactTo());
        c.SetContactAlong(old.ContactAlong());
        c.SetSharing(old.sharingTest(), old.toInterface());
        c.SetCurEqn(old.curEqn());
        c.SetSupEqn(old.GetSupEqn());
        c.SetSupplyType(old.supplyType());
        c.SetWidth(old.width());
        c.SetDepth(old.depth());
        c.BuildElements();
    }
}
