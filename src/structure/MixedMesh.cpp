/*
 * Builds a triangle mesh from rectangular blocks, each given by two opposite corners. AddVertex
 * stores points with spacings, and FindVertex turns a tag into the index FacetAdd takes. FacetAdd
 * completes the rectangle, reuses or makes its four side segments and records a facet; Layout then
 * numbers the points and cuts the cells into triangles. Facets refer to segments and segments to
 * vertices by index, so entries are only appended until begin() clears all three lists. After
 * begin() the dimension has to be set to 2 before a block is accepted.
 */
#include "structure/MixedMesh.h"

#include <cassert>
#include <cmath>
#include <sstream>

#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/Dvpram.h"

MixedMesh UserMesh;

namespace {

// Closer than the point tolerance (or the very same point, which also
// holds while the tolerance is still 0).
bool Near(const Location& a, const Location& b) {
    double d = a.Distance(b);
    return d == 0.0 || d < Location::epsilon;
}

std::string Text(const Location& p) {
    std::ostringstream os;
    os << p;
    return os.str();
}

// A corner in the user's length unit, for messages.
std::string UserXY(const Location& p) {
    std::ostringstream os;
    os << "(" << p.x / simopts.lengthScale << ", " << p.y / simopts.lengthScale << ")";
    return os.str();
}

}  // namespace

// The ends must differ, since the length is a divisor. Only the spacing's part along the segment
// counts: on a side along x, (0.1, 0.3) gives 0.1.
Segment::Segment(int start, int end, const Vertex& s, const Vertex& e)
    : start(start), end(end), direction(e.location - s.location) {
    double length = direction.Length();
    Location along = direction / length;
    double a = std::fabs(along.Dot(s.spacing));
    double b = std::fabs(along.Dot(e.spacing));
    int n = 0;
    double ratio = 1.0, first = 1.0;
    dvpram(a, b, length, n, ratio, first);
    // n counts the points between the ends. Positions are fractions of the length, each step ratio
    // times the last: n = 2, first = 1/7 and ratio = 2 give 0, 1/7, 3/7, 1.
    pointCount = n + 2;
    positions.ReSize(pointCount);
    positions[0] = 0.0;
    double f = first;
    for (int k = 1; k <= n; ++k) {
        positions[k] = positions[k - 1] + f;
        f *= ratio;
    }
    // Set outright, so that summed rounding cannot move the last point off its vertex.
    positions[n + 1] = 1.0;
}

Location Segment::Position(const std::vector<Vertex>& vertices, int k) const {
    return vertices[start].location + direction * positions[k];
}

void Segment::Dump(const std::vector<Vertex>& vertices, std::string& out) const {
    const Vertex& s = vertices[start];
    const Vertex& e = vertices[end];
    out += "Line Segment\n";
    out += "Beg Pos " + Text(s.location) + " Spa " + Text(s.spacing) + "\n";
    out += "Fin Pos " + Text(e.location) + " Spa " + Text(e.spacing) + "\n";
    for (int k = 1; k < pointCount - 1; ++k) out += Text(Position(vertices, k)) + " ";
    out += "\n";
}

// Dimension -1 makes FacetAdd refuse blocks until one is set.
void MixedMesh::begin() {
    vertices.clear();
    segments.clear();
    facets.clear();
    dimension = -1;
}

void MixedMesh::AddVertex(const std::string& tag, const Location& location, const Location& spacing) {
    vertices.push_back(Vertex{location, spacing, tag});
}

// The first of equal tags wins; corners made by FacetAdd carry no tag and are passed over.
int MixedMesh::FindVertex(const std::string& tag) const {
    for (size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i].tag && *vertices[i].tag == tag) return static_cast<int>(i);
    return -1;
}

int MixedMesh::VertexAt(const Location& p) const {
    for (size_t i = 0; i < vertices.size(); ++i)
        if (Near(vertices[i].location, p)) return static_cast<int>(i);
    return -1;
}

// Ends are compared by location in either order, so a side drawn the other way is still found and
// shared.
int MixedMesh::SegmentAt(const Location& a, const Location& b) const {
    for (size_t i = 0; i < segments.size(); ++i) {
        const Location& s = vertices[segments[i].start].location;
        const Location& e = vertices[segments[i].end].location;
        if ((Near(s, a) && Near(e, b)) || (Near(s, b) && Near(e, a))) return static_cast<int>(i);
    }
    return -1;
}

// A -1 from FindVertex has to be turned away before the call.
void MixedMesh::FacetAdd(Material* material, int cor1, int cor2, std::optional<std::string> tag) {
    assert(cor1 >= 0 && cor1 < static_cast<int>(vertices.size()) && cor2 >= 0 &&
           cor2 < static_cast<int>(vertices.size()));
    if (dimension != 2) {
        std::ostringstream msg;
        msg << "adding a block in something other than two dimensions (the block mesh dimension is " << dimension
            << "): give \"mesh dimension=2\" first";
        throw TervanError(msg.str(), {"TERVAN", "BLOCK"});
    }
    const Vertex& v1 = vertices[cor1];
    const Vertex& v2 = vertices[cor2];
    Location p1 = v1.location, p2 = v2.location;
    // Two of the sides would have no length, which Segment divides by. Less-or-equal also catches
    // equal coordinates while epsilon is still 0.
    if (std::fabs(p1.x - p2.x) <= Location::epsilon || std::fabs(p1.y - p2.y) <= Location::epsilon) {
        throw TervanError("the block corners " + UserXY(p1) + " and " + UserXY(p2) +
                              " share an x or a y: the block has no area",
                          {"TERVAN", "BLOCK"});
    }

    // Everything the block would add is worked out first, on copies.
    Location corner[4] = {p1, Location(p1.x, p2.y, 0.0), p2, Location(p2.x, p1.y, 0.0)};
    std::vector<Vertex> all = vertices;
    int at[4] = {cor1, VertexAt(corner[1]), cor2, VertexAt(corner[3])};
    // A missing corner takes its x spacing from the given corner with its x, and its y spacing
    // likewise: p1 (0, 0) spaced (0.1, 0.2) and p2 (4, 2) spaced (0.5, 0.4) give (0, 2) the
    // spacing (0.1, 0.4). Opposite new sides thus see the same two spacings.
    if (at[1] < 0) {
        at[1] = static_cast<int>(all.size());
        all.push_back(Vertex{corner[1], Location(v1.spacing.x, v2.spacing.y, 0.0), std::nullopt});
    }
    if (at[3] < 0) {
        at[3] = static_cast<int>(all.size());
        all.push_back(Vertex{corner[3], Location(v2.spacing.x, v1.spacing.y, 0.0), std::nullopt});
    }

    std::vector<Segment> added;
    int sides[4];
    int count[4];
    for (int s = 0; s < 4; ++s) {
        int a = at[s], b = at[(s + 1) % 4];
        int found = SegmentAt(all[a].location, all[b].location);
        if (found < 0) {
            for (size_t k = 0; k < added.size(); ++k) {
                const Segment& g = added[k];
                if ((g.start == a && g.end == b) || (g.start == b && g.end == a))
                    found = static_cast<int>(segments.size() + k);
            }
        }
        if (found < 0) {
            // New sides are numbered as if already appended: with 6 stored segments the first two
            // get 6 and 7, which stand for added[0] and added[1] until the end.
            found = static_cast<int>(segments.size() + added.size());
            added.emplace_back(a, b, all[a], all[b]);
        }
        sides[s] = found;
        count[s] = found < static_cast<int>(segments.size()) ? segments[found].pointCount
                                                             : added[found - segments.size()].pointCount;
    }
    // A reused side keeps its points whatever this block's spacings say, so 5 points can face 7;
    // such rows could not be joined across.
    if (count[0] != count[2] || count[1] != count[3]) {
        std::ostringstream msg;
        msg << "the block from " << UserXY(p1) << " to " << UserXY(p2)
            << " has opposite sides of different point counts (" << count[0] << " and " << count[2] << " along y, "
            << count[1] << " and " << count[3]
            << " along x): its corners or shared sides carry spacings that do not agree";
        throw TervanError(msg.str(), {"TERVAN", "BLOCK"});
    }

    Facet f;
    for (int s = 0; s < 4; ++s) {
        f.side[s] = sides[s];
        const Segment& g = sides[s] < static_cast<int>(segments.size()) ? segments[sides[s]]
                                                                         : added[sides[s] - segments.size()];
        // The corner at which each side's rows or columns are counted from.
        static const int kOrigin[4] = {0, 1, 3, 0};
        // 1 when the segment starts at the counting corner. With four new sides, 0 and 1 get 1,
        // while 2 (p2 to corner 3) and 3 (corner 3 to p1) get 0 and are read backwards by Layout.
        f.flag[s] = Near(all[g.start].location, corner[kOrigin[s]]) ? 1 : 0;
    }
    f.tag = std::move(tag);
    f.material = material;
    f.rows = count[0];
    f.cols = count[1];

    // The last refusal is behind, so a refused block leaves the lists as they were. v1 and v2
    // refer into the old vertices and must not be used from here on.
    vertices = std::move(all);
    for (Segment& g : added) segments.push_back(std::move(g));
    facets.push_back(std::move(f));
}

// Points are numbered vertices first, then segment interiors, then block interiors. Blocks sharing
// a segment therefore get the same numbers along it.
BlockMeshLayout MixedMesh::Layout(int dim) const {
    BlockMeshLayout layout;
    if (!facets.empty() && dim != 2) {
        std::ostringstream msg;
        msg << "the block mesh holds blocks but its dimension is " << dim << ", not 2";
        throw TervanError(msg.str(), {"TERVAN", "MESH"});
    }
    layout.dimension = dim;

    // One point per vertex; a vertex on an earlier one (a tagged vertex
    // given where a block already put a corner) shares its point, so that
    // the blocks meeting there share the node.
    std::vector<int> pointOf(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        size_t u = 0;
        while (u < v && !Near(vertices[u].location, vertices[v].location)) ++u;
        if (u < v) {
            pointOf[v] = pointOf[u];
        } else {
            pointOf[v] = static_cast<int>(layout.points.size());
            layout.points.push_back(vertices[v].location);
        }
    }

    // The points of every segment, ends included.
    std::vector<std::vector<int>> along(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& g = segments[i];
        layout.segmentSizes.push_back(g.pointCount);
        std::vector<int>& pts = along[i];
        pts.push_back(pointOf[g.start]);
        for (int k = 1; k < g.pointCount - 1; ++k) {
            pts.push_back(static_cast<int>(layout.points.size()));
            layout.points.push_back(g.Position(vertices, k));
        }
        pts.push_back(pointOf[g.end]);
    }

    for (const Facet& f : facets) {
        BlockMeshLayout::Block b;
        b.material = f.material;
        b.tag = f.tag;
        int n = f.rows, m = f.cols;
        b.rows = n;
        b.cols = m;
        b.grid.assign(static_cast<size_t>(n) * m, -1);
        auto at = [&](int i, int j) -> int& { return b.grid[static_cast<size_t>(i) * m + j]; };
        // The point k of side s counted from its row-0 or column-0 end.
        auto side = [&](int s, int k) {
            const std::vector<int>& pts = along[f.side[s]];
            int size = static_cast<int>(pts.size());
            return f.flag[s] ? pts[k] : pts[size - 1 - k];
        };
        // Rows run from p1's y to p2's, columns from p1's x to p2's. Two sides write each corner;
        // both take it from pointOf, which gives coincident vertices one number.
        for (int i = 0; i < n; ++i) at(i, 0) = side(0, i);
        for (int i = 0; i < n; ++i) at(i, m - 1) = side(2, i);
        for (int j = 0; j < m; ++j) at(n - 1, j) = side(1, j);
        for (int j = 0; j < m; ++j) at(0, j) = side(3, j);
        // x comes from row 0 and y from column 0, so the two far sides do not shape the interior.
        // The number is taken before the push, while size() is still the new point's index.
        for (int i = 1; i < n - 1; ++i)
            for (int j = 1; j < m - 1; ++j) {
                at(i, j) = static_cast<int>(layout.points.size());
                layout.points.push_back(Location(layout.points[at(0, j)].x, layout.points[at(i, 0)].y, 0.0));
            }
        for (int i = 0; i < n - 1; ++i)
            for (int j = 0; j < m - 1; ++j) {
                int p0 = at(i, j), p1 = at(i + 1, j), p2 = at(i + 1, j + 1), p3 = at(i, j + 1);
                double meanY = (layout.points[p0].y + layout.points[p1].y + layout.points[p2].y +
                                layout.points[p3].y) / 4.0;
                // The diagonal is p0-p2 above y = 0 and p1-p3 otherwise, so cells mirrored in y =
                // 0, with rows counted the same way, get mirrored diagonals.
                if (meanY > 0.0) {
                    b.triangles.push_back({p0, p1, p2});
                    b.triangles.push_back({p2, p3, p0});
                } else {
                    b.triangles.push_back({p1, p2, p3});
                    b.triangles.push_back({p3, p0, p1});
                }
            }
        layout.blocks.push_back(std::move(b));
    }
    return layout;
}

void MixedMesh::VertexDump() const {
    std::string text = "Number of Vertices " + std::to_string(vertices.size()) + "\n";
    for (const Vertex& v : vertices) {
        if (v.tag) text += *v.tag + " ";
        text += "Pos " + Text(v.location) + " Spa " + Text(v.spacing) + "\n";
    }
    out::Write(text);
}

void MixedMesh::SegmentDump() const {
    std::string text = "Number of Segments " + std::to_string(segments.size()) + "\n";
    for (const Segment& g : segments) g.Dump(vertices, text);
    out::Write(text);
}

// Not const, because it also sets each facet's mismatch flag.
void MixedMesh::FacetDump() {
    std::string text = "Number of Facets " + std::to_string(facets.size()) + "\n";
    for (Facet& f : facets) {
        if (f.tag) text += *f.tag + "\n";
        // This prints where each segment starts, not the corners in turn: a reused side running
        // the other way shows its far end, so a corner can appear twice.
        for (int s = 0; s < 4; ++s) text += Text(vertices[segments[f.side[s]].start].location) + "\n";
        int count[4];
        for (int s = 0; s < 4; ++s) {
            count[s] = segments[f.side[s]].pointCount;
            text += "Side " + std::to_string(s) + " " + std::to_string(count[s]) + "\n";
        }
        f.mismatch = (count[0] != count[2] || count[1] != count[3]) ? 1 : 0;
    }
    out::Write(text);
}
