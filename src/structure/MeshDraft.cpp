/*
 * Checks a parsed mesh draft and turns it into mesh objects, either as a whole new structure or as
 * one region of an existing one. CheckDraft has to pass before BuildDraft or AddDraftRegion runs,
 * since both use the draft's point numbers as indices without testing them. Points become
 * coordinates first, then nodes are made per mesh on those coordinates, and cells are made from
 * the nodes; fields and contacts follow because they look up nodes that already exist. Refusals
 * are raised through the source text, with the line of the offending cell where the draft keeps
 * one.
 */
#include "structure/MeshDraft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomLayout.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "structure/CellOverlap.h"
#include "structure/StructureRepair.h"
#include "structure/TextFile.h"

namespace {

using Key = std::array<int, 8>;

// Hashes a cell's eight corner slots, unused ones (-1) included. The result depends on the order
// of the entries, so keys must be sorted before they are compared: the same corners listed from
// another start then hash alike.
struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = 1469598103934665603ull;
        for (int v : k) h = (h ^ static_cast<size_t>(static_cast<unsigned>(v))) * 1099511628211ull;
        return h;
    }
};

// Tells whether a cell has no extent. The corner indices must already be known to be in range. An
// edge or a brick is tested only for coinciding corners, a triangle or 2D quadrilateral also for
// area, and a tetrahedron for volume and the area of its faces.
bool Degenerate(const MeshDraft& d, const int* c, int n) {
    const std::vector<Location>& p = d.points;
    // Corners closer than the point tolerance are one point to the mesh.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (p[c[i]] == p[c[j]]) return true;
    if (n == 2) return false;
    if (n == 3 || (n == 4 && d.dim == 2)) {
        Location corners[4];
        for (int i = 0; i < n; ++i) corners[i] = p[c[i]];
        // A quadrilateral's orientation comes from its first three corners.
        if (n == 4 && QuadLoopSense(corners[0], corners[1], corners[2]) == 0) return true;
        // Written as a negated comparison so that an undefined area (NaN) counts as degenerate
        // too; a plain <= 0 would let it through.
        return !(FanArea(corners, n) > 0.0);
    }
    if (n == 4) {
        // The triple product of three edges from corner 0 is six times the volume, with a sign
        // that depends on the corner order, hence fabs. Unit edges along x, y and z give 1, for a
        // volume of 1/6.
        Location u = p[c[1]] - p[c[0]], v = p[c[2]] - p[c[0]], w = p[c[3]] - p[c[0]];
        if (!(std::fabs(u.Dot(v.Cross(w))) > 0.0)) return true;
        // Each face must have an area of its own as well.
        for (int skip = 0; skip < 4; ++skip) {
            Location corners[3];
            int k = 0;
            // Gathers the face across from the corner left out: skip = 1 gives corners 0, 2 and 3.
            for (int i = 0; i < 4; ++i)
                if (i != skip) corners[k++] = p[c[i]];
            if (!(FanArea(corners, 3) > 0.0)) return true;
        }
        return false;
    }
    return false;
}

// Turns the error of Region::CheckName into a refusal of the source that quotes the name. Callers
// use it only for names that match no known material or contact.
void CheckName(const std::string& name, const TextFile& src, const char* what) {
    try {
        Region::CheckName(name);
    } catch (const TervanError& e) {
        src.Fail(std::string("the ") + what + " name \"" + name + "\": " + e.what());
    }
}

// Uses the known material of that name, or makes one. Calling it can therefore add a material,
// which is why CheckDraft tests with MatchMaterial instead.
Material& RegionMaterial(const DraftRegion& r) {
    Material* m = MatchMaterial(r.name);
    return m != nullptr ? *m : *MakeMaterial(r.name);
}

// Makes the cell from its corner count. Four corners are ambiguous, so dim decides between a
// quadrilateral and a tetrahedron. Any other count falls to the brick, so n must then hold eight
// nodes; CheckDraft admits only counts that suit the dimension.
Element* MakeCell(Mesh& m, Node* const* n, int k, int dim) {
    switch (k) {
    case 2:
        return new Edge(m, *n[0], *n[1]);
    case 3:
        return new Tri(m, *n[0], *n[1], *n[2]);
    case 4:
        if (dim == 2) return new Quad(m, *n[0], *n[1], *n[2], *n[3]);
        return new Tet(m, *n[0], *n[1], *n[2], *n[3]);
    default:
        return new Brick(m, n);
    }
}

// Keeps to one node per point and mesh: cells of a mesh that share a corner share its node, while
// a point on the border of two meshes has one node in each.
Node& NodeOn(Mesh& m, Coordinate& c) {
    Node* n = c.NodeofRegion(m);
    return n != nullptr ? *n : *new Node(m, c);
}

// A refusal at a source line, or of the whole source when the draft keeps
// no line (-1).
[[noreturn]] void FailAt(const TextFile& src, long line, const std::string& what) {
    if (line < 0) src.Fail(what);
    src.Fail(static_cast<size_t>(line), what);
}

// Cells of a two-dimensional draft that fold over or overlap others:
// each cell is taken counter-clockwise, as the mesh makes it, whatever the
// order of its corners in the file.
void CheckDraftOverlap(const MeshDraft& d, const TextFile& src) {
    // The cells of all regions go into one flat list so that overlaps between regions are found
    // too. Cell i owns the corners from at[i] up to at[i + 1]: a triangle followed by a
    // quadrilateral gives at = 0, 3, 7.
    PlanarCells cells;
    cells.points = d.points;
    cells.at.push_back(0);
    std::vector<std::pair<int, int>> origin;  // region, line
    for (size_t r = 0; r < d.regions.size(); ++r) {
        const DraftRegion& region = d.regions[r];
        size_t at = 0;
        for (size_t i = 0; i < region.sizes.size(); ++i) {
            cells.corners.insert(cells.corners.end(), region.corners.begin() + static_cast<long>(at),
                                 region.corners.begin() + static_cast<long>(at + region.sizes[i]));
            at += region.sizes[i];
            cells.at.push_back(cells.corners.size());
            origin.emplace_back(static_cast<int>(r), region.lines[i]);
        }
    }
    cells.reversed.resize(origin.size());
    // A negative area means the corners run clockwise. PlanarArea reads the finished corner and
    // offset lists, so this waits until every cell is in.
    for (size_t i = 0; i < origin.size(); ++i) cells.reversed[i] = PlanarArea(cells, i) < 0.0;
    const PlanarOverlap o = FindPlanarOverlap(cells);
    if (o.a < 0) return;
    // A finding without a point has no place to report, so its own text is used for the whole
    // source.
    if (o.point < 0) src.Fail(o.what);
    auto [ra, la] = origin[static_cast<size_t>(o.a)];
    auto [rb, lb] = origin[static_cast<size_t>(o.b)];
    if (la < lb) {
        std::swap(ra, rb);
        std::swap(la, lb);
    }
    const Location& p = d.points[static_cast<size_t>(o.point)];
    std::ostringstream os;
    os << "the " << d.regions[static_cast<size_t>(ra)].name << " cell overlaps the "
       << d.regions[static_cast<size_t>(rb)].name << " cell of line " << lb + 1 << " at point " << o.point + 1
       << " (" << p.x << ", " << p.y << "): cells fold over each other";
    FailAt(src, la, os.str());
}

}  // namespace

// Refuses a draft at the first thing found wrong and builds nothing. Ranges are tested before
// anything is looked up by index, and the regions before the contacts, because the contact test
// needs to know which points the regions use. The overlap search runs only for 2D drafts and only
// when asked for.
void CheckDraft(const MeshDraft& d, const TextFile& src, bool overlap) {
    const long np = static_cast<long>(d.points.size());
    // The readers take finite numbers only; a point no structure reaches
    // would make squares and areas overflow.
    for (size_t i = 0; i < d.points.size(); ++i) {
        const Location& p = d.points[i];
        for (double c : {p.x, p.y, p.z})
            if (!(std::fabs(c) <= Location::kMaxCoordinate)) {
                std::ostringstream os;
                os << "point " << i + 1 << " lies at " << c << " cm, beyond 1e10 cm, farther than any structure reaches";
                src.Fail(os.str());
            }
    }
    // Marks the points that a cell or an extra node of some region uses.
    std::vector<char> used(d.points.size(), 0);
    std::unordered_set<Key, KeyHash> seen;
    for (const DraftRegion& r : d.regions) {
        if (MatchMaterial(r.name) == nullptr) CheckName(r.name, src, "material");
        // Duplicates are looked for within one region at a time; the same corners in two regions
        // pass this test.
        seen.clear();
        // Room for every cell at once: no rehash while the set fills.
        seen.reserve(r.sizes.size());
        size_t at = 0;
        for (size_t i = 0; i < r.sizes.size(); ++i) {
            const int n = r.sizes[i];
            // Corners of all cells lie end to end, so at moves on by each cell's own size. It is
            // advanced here, before any test of the cell.
            const int* c = r.corners.data() + at;
            at += static_cast<size_t>(n);
            const long line = r.lines[i];
            const bool fits = (d.dim == 1 && n == 2) || (d.dim == 2 && (n == 3 || n == 4)) ||
                              (d.dim == 3 && (n == 4 || n == 8));
            if (!fits)
                FailAt(src, line, "a cell of " + std::to_string(n) + " corners in a " + std::to_string(d.dim) +
                                   "-dimensional mesh");
            // The cell's corners sorted, with -1 in the unused slots. Corners 7, 2, 5 and 5, 7, 2
            // both give 2, 5, 7, -1 and so on, so a cell listed in another order is still
            // recognised. Only the first n entries are sorted, which keeps the padding at the end,
            // and a point named twice shows up as two equal neighbours.
            Key key;
            key.fill(-1);
            for (int k = 0; k < n; ++k) {
                if (c[k] < 0 || c[k] >= np)
                    FailAt(src, line, "point number " + std::to_string(c[k] + 1L) + " out of range 1 to " +
                                       std::to_string(np));
                key[static_cast<size_t>(k)] = c[k];
                used[static_cast<size_t>(c[k])] = 1;
            }
            std::sort(key.begin(), key.begin() + n);
            for (int k = 1; k < n; ++k)
                if (key[static_cast<size_t>(k)] == key[static_cast<size_t>(k - 1)])
                    FailAt(src, line, "a cell that names point " + std::to_string(key[static_cast<size_t>(k)] + 1L) +
                                       " twice");
            // Must follow the range test above, since it reads the coordinates of every corner.
            if (Degenerate(d, c, n)) FailAt(src, line, "a degenerate cell (zero area or volume)");
            if (!seen.insert(key).second) FailAt(src, line, "the same cell twice in one region");
        }
        for (int p : r.extraNodes) {
            if (p < 0 || p >= np) src.Fail("point number " + std::to_string(p + 1L) + " out of range");
            used[static_cast<size_t>(p)] = 1;
        }
    }
    if (d.dim == 2 && overlap) CheckDraftOverlap(d, src);
    // Index of the contact that last claimed each point, -1 for none.
    std::vector<int> owner(d.points.size(), -1);
    for (size_t j = 0; j < d.contacts.size(); ++j) {
        const DraftContact& c = d.contacts[j];
        if (MatchBound(c.name) == nullptr) CheckName(c.name, src, "contact");
        for (size_t i = 0; i < c.corners.size(); ++i) {
            const int p = c.corners[i];
            // There is one line per contact element, not per corner: with per = 3, corner 5
            // belongs to element 5 / 3 = 1.
            const long line = c.lines[i / static_cast<size_t>(c.per)];
            if (p < 0 || p >= np)
                FailAt(src, line, "point number " + std::to_string(p + 1L) + " out of range 1 to " + std::to_string(np));
            // Reflecting boundaries may share points with contacts, and a point that no region
            // uses gets no owner.
            if (c.reflect || !used[static_cast<size_t>(p)]) continue;
            int& o = owner[static_cast<size_t>(p)];
            // Names are compared rather than indices, so several entries of the same contact may
            // meet at a point.
            if (o >= 0 && d.contacts[static_cast<size_t>(o)].name != c.name)
                FailAt(src, line, "node on two contacts (" + d.contacts[static_cast<size_t>(o)].name + " and " + c.name +
                                   ")");
            o = static_cast<int>(j);
        }
    }
    for (const DraftField& fd : d.fields) {
        if (fd.region < 0 || fd.region >= static_cast<int>(d.regions.size())) src.Fail("a field of no region");
        for (int p : fd.points)
            if (p < 0 || p >= np) src.Fail("a value at point " + std::to_string(p + 1L) + " out of range");
    }
}

// Builds a new structure from a checked draft and hands it to the caller; like supplies only the
// name and the quad flag and is not changed. If a step throws, the unfinished structure goes with
// its unique_ptr. Materials and contact names made on the way are not undone here.
std::unique_ptr<FieldServer> BuildDraft(const MeshDraft& d, const FieldServer& like, const TextFile& src) {
    // Making a structure resets the point tolerance, so the present value is kept and put back
    // before any point is compared.
    const double epsilon = Location::epsilon;
    auto f = std::make_unique<FieldServer>(like.name());
    Location::epsilon = epsilon;
    f->SetQuadFlag(like.quadFlag());
    f->SetDimension(d.dim);
    // In step with d.points, so a draft index finds its coordinate directly.
    std::vector<Coordinate*> points;
    points.reserve(d.points.size());
    for (const Location& p : d.points) points.push_back(new Coordinate(*f, p));

    std::vector<Mesh*> meshes;
    Mesh* gas = nullptr;
    // Every gas region goes into one gas mesh, made with the material of the first, whereas each
    // other region gets a bulk mesh of its own. meshes stays in step with d.regions, so it may
    // name the gas mesh more than once.
    for (const DraftRegion& r : d.regions) {
        Material& mat = RegionMaterial(r);
        Mesh* m;
        if (r.gas) {
            if (gas == nullptr) gas = &f->MakeGas(mat);
            m = gas;
        } else {
            m = &f->MakeBulk(mat);
        }
        m->SetDim(d.dim);
        meshes.push_back(m);
    }
    // Sized for a brick, the largest cell, and reused for each one; only the first n entries
    // belong to the current cell.
    std::vector<Node*> corners(8);
    for (size_t ri = 0; ri < d.regions.size(); ++ri) {
        const DraftRegion& r = d.regions[ri];
        Mesh& m = *meshes[ri];
        size_t at = 0;
        for (size_t i = 0; i < r.sizes.size(); ++i) {
            const int n = r.sizes[i];
            for (int k = 0; k < n; ++k) corners[static_cast<size_t>(k)] = &NodeOn(m, *points[static_cast<size_t>(r.corners[at + static_cast<size_t>(k)])]);
            at += static_cast<size_t>(n);
            try {
                MakeCell(m, corners.data(), n, d.dim);
            } catch (const TervanError& e) {
                FailAt(src, r.lines[i], e.what());
            }
        }
        // Gives the region a node at points that none of its cells may use.
        for (int p : r.extraNodes) NodeOn(m, *points[static_cast<size_t>(p)]);
    }

    for (const DraftField& fd : d.fields) {
        // Several draft fields may carry the same name, one per region for instance; they fill one
        // data field, which is extended to nodes if it was defined only on other elements.
        RealData* data = f->RealFindMatch(fd.name);
        if (data == nullptr)
            data = new RealData(*f, Element::kNode, fd.name.c_str());
        else if (!data->DefinedOn(Element::kNode))
            data->AddElement(Element::kNode);
        data->SetStore(1);
        Mesh& m = *meshes[static_cast<size_t>(fd.region)];
        for (size_t i = 0; i < fd.points.size(); ++i) {
            Node* n = points[static_cast<size_t>(fd.points[i])]->NodeofRegion(m);
            // A point that has no node in the field's region is passed over, so its value is
            // dropped.
            if (n != nullptr) (*data)[*n] = fd.values[i];
        }
    }

    for (const DraftContact& c : d.contacts) {
        BoundRegion& br = *MakeBound(c.name);
        Bound* b = c.reflect ? static_cast<Bound*>(&MakeReflectBound(*f, br))
                             : static_cast<Bound*>(&MakeContactBound(*f, br));
        const size_t per = static_cast<size_t>(c.per);
        try {
            // Takes one contact element of per corners at a time; a group cut short at the end is
            // not read.
            for (size_t i = 0; i + per <= c.corners.size(); i += per) {
                Mesh* last = nullptr;
                if (per == 1) {
                    const NodeSeq& ns = points[static_cast<size_t>(c.corners[i])]->nodes();
                    // A single point adds just its first node, and last stays null, so such an
                    // element never sets the contact's material.
                    if (ns.count() > 0) b->AppendNd(*ns[0]);
                } else if (per == 2) {
                    // A contact edge takes the nodes of both points in every mesh that has them.
                    // last becomes the mesh with the highest index among these, which decides the
                    // material below.
                    for (size_t k = 0; k < 2; ++k)
                        for (Node* n : points[static_cast<size_t>(c.corners[i + k])]->nodes()) {
                            b->AppendNd(*n);
                            if (last == nullptr || n->mesh()->Index() > last->Index()) last = n->mesh();
                        }
                } else {
                    for (Mesh* m : meshes) {
                        Node* a = points[static_cast<size_t>(c.corners[i])]->NodeofRegion(*m);
                        Node* bb = points[static_cast<size_t>(c.corners[i + 1])]->NodeofRegion(*m);
                        Node* cc = points[static_cast<size_t>(c.corners[i + 2])]->NodeofRegion(*m);
                        if (a == nullptr || bb == nullptr || cc == nullptr) continue;
                        // Having all three nodes is not enough: a mesh can own the corners without
                        // having that triangle as a face. Only meshes with the face itself get
                        // contact nodes, and the last of them in region order gives the material.
                        if (FindTri(*a, *bb, *cc) == nullptr) continue;
                        b->AppendNd(*a);
                        b->AppendNd(*bb);
                        b->AppendNd(*cc);
                        last = m;
                    }
                }
                // Each element sets the material again, so the last one that found a mesh decides.
                // A reflecting boundary is not a ContactBound, and the isContact test guards the
                // cast.
                if (c.setMaterial && last != nullptr && b->isContact())
                    static_cast<ContactBound*>(b)->SetContactTo(
                        MatchMaterial(FieldServer::RegionOf(*last).plName()));
            }
        } catch (const TervanError& e) {
            src.Fail("contact " + c.name + ": " + e.what());
        }
    }
    f->SetDimension(d.dim);
    try {
        CleanandRepair(*f);
    } catch (const TervanError& e) {
        src.Fail(e.what());
    }
    f->SetStale();
    return f;
}

// Reads region r of a checked draft into f and returns its mesh. With into null a new bulk mesh is
// made; the gas mesh is replaced by a new one; another mesh is emptied and refilled in place. With
// reuse, points within the tolerance of existing ones are joined to them, which ties the region to
// its neighbours.
Mesh& AddDraftRegion(FieldServer& f, const MeshDraft& d, int r, bool reuse, Mesh* into, const TextFile& src) {
    const DraftRegion& region = d.regions[static_cast<size_t>(r)];
    // The structure may change dimension only while no mesh other than the one being refilled has
    // nodes.
    if (f.dimension() != d.dim)
        for (Mesh* m : f.meshes())
            if (m != nullptr && m != into && m->Nodes().Length() > 0)
                src.Fail("a " + std::to_string(d.dim) + "-dimensional mesh cannot join this " +
                         std::to_string(f.dimension()) + "-dimensional structure");
    // Existing points by a grid of cells of side epsilon: a point within
    // epsilon lies in one of the 3 x 3 (x 3) cells around.
    struct CellHash {
        // Multiplies as unsigned, since negative or very large indices would overflow a signed
        // product, which is undefined.
        size_t operator()(const std::array<long long, 3>& k) const {
            auto u = [](long long v) { return static_cast<unsigned long long>(v); };
            return static_cast<size_t>(u(k[0]) * 73856093ULL ^ u(k[1]) * 19349663ULL ^ u(k[2]) * 83492791ULL);
        }
    };
    const double eps = Location::epsilon;
    // Cell indices are held to +-2^62, so a far point (or an infinite one)
    // still gets a cell and its neighbours k +- 1 stay representable; the
    // clamp keeps neighbouring points in neighbouring (or the same) cells.
    auto cellIndex = [&](double v) {
        const double limit = 4611686018427387904.0;  // 2^62
        double c = std::floor(v / eps);
        if (std::isnan(c)) return 0LL;
        return static_cast<long long>(std::clamp(c, -limit, limit));
    };
    auto cellOf = [&](const Location& p) {
        return std::array<long long, 3>{cellIndex(p.x), cellIndex(p.y), cellIndex(p.z)};
    };
    // Each grid cell lists its points with their position in the structure's coordinate list,
    // which settles ties in find.
    std::unordered_map<std::array<long long, 3>, std::vector<std::pair<int, Coordinate*>>, CellHash> grid;
    if (reuse && eps > 0.0) {
        // Only the points near the draft's box can match (a new region read
        // into a large structure touches it along a surface): the others
        // stay out of the grid, and the order of those kept is unchanged.
        // A point with an infinite or undefined coordinate matches nothing.
        const double inf = std::numeric_limits<double>::infinity();
        Location lo(inf, inf, inf), hi(-inf, -inf, -inf);
        for (const Location& p : d.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            lo = Location(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Location(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        // Twice the matching distance, so that rounding at the edge of the box cannot shut out a
        // point that find would accept.
        const Location margin(2 * eps, 2 * eps, 2 * eps);
        lo = lo - margin;
        hi = hi + margin;
        auto near = [&](const Location& c) {
            return c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y && c.z >= lo.z && c.z <= hi.z;
        };
        int order = 0;
        size_t kept = 0;
        for (Coordinate* c : f.coordinates()) kept += c != nullptr && near(*c);
        grid.reserve(kept);
        for (Coordinate* c : f.coordinates())
            if (c != nullptr) {
                if (near(*c)) grid[cellOf(*c)].emplace_back(order, c);
                // Counts the points outside the box as well, so order is the position among all
                // existing points and not just those kept.
                ++order;
            }
    }
    // Returns the existing point closer than eps to p, or null. If several qualify, the first in
    // the structure's list wins, not the nearest, so the result does not depend on how the hash
    // map is laid out.
    auto find = [&](const Location& p) -> Coordinate* {
        if (!reuse || !(eps > 0.0)) return nullptr;
        std::array<long long, 3> k = cellOf(p);
        Coordinate* best = nullptr;
        int bestOrder = 0;
        for (long long i = -1; i <= 1; ++i)
            for (long long j = -1; j <= 1; ++j)
                for (long long l = -1; l <= 1; ++l) {
                    // A match differs by less than one cell side in each direction, so its index
                    // differs by at most 1. With eps = 0.5, 0.9 falls in cell 1 and 1.1 in cell 2,
                    // though they are only 0.2 apart.
                    auto it = grid.find({k[0] + i, k[1] + j, k[2] + l});
                    if (it == grid.end()) continue;
                    for (auto& [order, c] : it->second) {
                        Location q = *c - p;
                        if (std::sqrt(q.Dot(q)) < eps && (best == nullptr || order < bestOrder)) {
                            best = c;
                            bestOrder = order;
                        }
                    }
                }
        return best;
    };

    // Stays null when a mesh is refilled in place; the cleanup uses this to tell a mesh it may
    // delete from the caller's own.
    Mesh* fresh = nullptr;
    const int dimension = f.dimension();
    // The gas mesh is read into a new gas mesh, which takes the old one's
    // place only when the whole read succeeds.
    Mesh* oldGas = into != nullptr && into == f.gasMesh() ? into : nullptr;
    try {
        f.SetDimension(d.dim);
        Mesh* m = into;
        if (oldGas != nullptr) {
            // The new gas mesh takes over the old one's material, so the name in the draft is not
            // used here.
            fresh = &f.MakeGas(static_cast<const Material&>(FieldServer::RegionOf(*oldGas)));
            m = fresh;
        } else if (m == nullptr) {
            fresh = &f.MakeBulk(RegionMaterial(region));
            m = fresh;
        } else {
            m->clear();
        }
        m->regular = 0;
        m->SetDim(d.dim);
        std::vector<Coordinate*> points(d.points.size(), nullptr);
        for (size_t i = 0; i < d.points.size(); ++i) {
            // The grid holds only points that were there before the read. Two draft points close
            // to each other are therefore not joined to one another here.
            Coordinate* c = find(d.points[i]);
            if (c == nullptr) c = new Coordinate(f, d.points[i]);
            points[i] = c;
            // Each point gets its node at once, even if no cell uses it.
            NodeOn(*m, *c);
        }
        std::vector<Node*> corners(8);
        size_t at = 0;
        for (size_t i = 0; i < region.sizes.size(); ++i) {
            const int n = region.sizes[i];
            for (int k = 0; k < n; ++k)
                corners[static_cast<size_t>(k)] = &NodeOn(*m, *points[static_cast<size_t>(region.corners[at + static_cast<size_t>(k)])]);
            at += static_cast<size_t>(n);
            try {
                MakeCell(*m, corners.data(), n, d.dim);
            } catch (const TervanError& e) {
                FailAt(src, region.lines[i], e.what());
            }
        }
        // Deleted only now that every cell has been made; up to here the old gas mesh can still be
        // put back.
        if (oldGas != nullptr) f.MeshDelete(*oldGas);
        f.SetStale();
        return *m;
    } catch (...) {
        // Every point made here carries a node of this mesh from the start,
        // and a point goes with its last node.
        if (fresh != nullptr)
            f.MeshDelete(*fresh);
        else if (into != nullptr)
            into->clear();
        // Comes after the failed gas mesh is deleted, so the structure ends up pointing at the old
        // one.
        if (oldGas != nullptr) f.SetGasMesh(oldGas);
        f.SetDimension(dimension);
        f.SetStale();
        throw;
    }
}

// Adds up the list lengths mesh by mesh. Nodes belong to a mesh, so a point on the border of two
// meshes counts as two nodes, and the total can exceed the number of points.
std::string EntityCounts(FieldServer& f) {
    long nn = 0, ne = 0, nf = 0, nv = 0;
    for (Mesh* m : f.meshes()) {
        nn += m->Nodes().Length();
        ne += m->Edges().Length();
        nf += m->Faces().Length();
        nv += m->Volumes().Length();
    }
    return "Nodes: " + std::to_string(nn) + "\nEdges: " + std::to_string(ne) + "\nFaces: " + std::to_string(nf) +
           "\nVolumes: " + std::to_string(nv) + "\n";
}
