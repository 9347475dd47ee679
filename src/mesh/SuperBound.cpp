#include "mesh/SuperBound.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

TervanError PatchError(const std::string& message) { return TervanError(message, {"TERVAN", "MESH"}); }

// Two unit face normals belong to one plane (faces sharing a side): their
// cross product vanishes and they point the same way. The tolerance is
// on a dimensionless quantity.
constexpr double kParallel = 1e-10;
// Two sides are one straight line when the cross product of their unit
// directions is below this.
constexpr double kStraight = 0.001;

double UserSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

void PrintLine(const char* text, double value) {
    std::ostringstream os;
    os << text << value << "\n";
    out::Write(os.str());
}

// The vector area of a closed loop (Newell's sum): its normal, with the
// polygon's area as length.
template <class P>
Location VectorArea(const P& points, int n) {
    Location v;
    for (int i = 0; i < n; ++i) v += points[i].Cross(points[(i + 1) % n]);
    return v * 0.5;
}

using Point = const Coordinate*;
using Side = std::pair<Point, Point>;

Side Key(Point a, Point b) { return a < b ? Side(a, b) : Side(b, a); }

// A boundary face of the region, its corners ordered so that the normal
// points out of the region.
struct PatchFace {
    std::vector<Point> loop;
    Location normal;  // unit, or zero for a flat face
};

PatchFace Outward(const Face& f) {
    PatchFace pf;
    NodeSeq corners;
    f.nodes(corners);
    for (Node* n : corners) pf.loop.push_back(n->point());
    std::vector<Location> pos;
    for (Point c : pf.loop) pos.push_back(*c);
    Location v = VectorArea(pos, static_cast<int>(pos.size()));
    double len = v.Length();
    pf.normal = len > 0.0 ? v / len : Location();
    // The region's volume at the face, and its first node off the face.
    const Node* inside = nullptr;
    for (Volume* vol : f.volumeList()) {
        if (vol->HasMark(Element::kShell)) continue;
        NodeSeq ns;
        vol->nodes(ns);
        for (Node* n : ns)
            if (inside == nullptr && !f.Contains(*n)) inside = n;
        break;
    }
    if (inside != nullptr && (*inside->point() - pos[0]).Dot(pf.normal) > 0.0) {
        std::reverse(pf.loop.begin(), pf.loop.end());
        pf.normal = -pf.normal;
    }
    return pf;
}

bool SamePlane(const Location& a, const Location& b) { return a.Cross(b).Length() < kParallel && a.Dot(b) > 0.0; }

// The outer loop of a group of faces: their sides used once in the group,
// chained from the first such side of the first face, starting at its end.
// Empty when the sides do not form one simple loop (a group with a hole).
std::vector<Point> GroupLoop(const std::vector<PatchFace>& faces, const std::vector<int>& group,
                             const std::vector<int>& groupOf, const std::map<Side, std::vector<int>>& sides) {
    int g = groupOf[static_cast<size_t>(group[0])];
    auto usesInGroup = [&](Point a, Point b) {
        int n = 0;
        for (int f : sides.at(Key(a, b)))
            if (groupOf[static_cast<size_t>(f)] == g) ++n;
        return n;
    };
    std::map<Point, Point> next;
    int count = 0;
    Side first(nullptr, nullptr);
    for (int fi : group) {
        const std::vector<Point>& l = faces[static_cast<size_t>(fi)].loop;
        for (size_t i = 0; i < l.size(); ++i) {
            Point a = l[i], b = l[(i + 1) % l.size()];
            if (usesInGroup(a, b) != 1) continue;
            if (!next.emplace(a, b).second) return {};
            if (first.first == nullptr) first = Side(a, b);
            ++count;
        }
    }
    std::vector<Point> loop;
    Point cur = first.second;
    for (;;) {
        loop.push_back(cur);
        if (cur == first.first) break;
        auto it = next.find(cur);
        if (it == next.end() || static_cast<int>(loop.size()) > count) return {};
        cur = it->second;
    }
    if (static_cast<int>(loop.size()) != count) return {};
    return loop;
}

bool Straight(const Location& p, const Location& v, const Location& n) {
    Location a = v - p, b = n - v;
    double la = a.Length(), lb = b.Length();
    if (la == 0.0 || lb == 0.0) return false;
    return (a / la).Cross(b / lb).Length() < kStraight;
}

// Drops the corners that lie in the middle of a straight side shared by
// two polygons: corners with exactly two neighbours over all polygons whose
// sides continue in one line. Corners where three or more sides meet stay,
// so the polygons still fit together.
void DropStraightCorners(std::vector<std::vector<Point>>& polys) {
    std::map<Point, std::set<Point>> adj;
    std::map<Point, std::set<size_t>> in;
    for (size_t k = 0; k < polys.size(); ++k) {
        const std::vector<Point>& l = polys[k];
        for (size_t i = 0; i < l.size(); ++i) {
            Point a = l[i], b = l[(i + 1) % l.size()];
            adj[a].insert(b);
            adj[b].insert(a);
            in[a].insert(k);
        }
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = 0; k < polys.size(); ++k) {
            std::vector<Point>& l = polys[k];
            for (size_t i = 0; i < l.size() && l.size() > 3; ++i) {
                Point v = l[i];
                Point p = l[(i + l.size() - 1) % l.size()];
                Point n = l[(i + 1) % l.size()];
                if (adj[v].size() != 2 || !Straight(*p, *v, *n)) continue;
                bool room = true;
                for (size_t o : in[v]) room = room && polys[o].size() > 3;
                if (!room) continue;
                for (size_t o : in[v]) {
                    std::vector<Point>& lo = polys[o];
                    lo.erase(std::remove(lo.begin(), lo.end(), v), lo.end());
                }
                adj[p].erase(v);
                adj[p].insert(n);
                adj[n].erase(v);
                adj[n].insert(p);
                adj.erase(v);
                in.erase(v);
                changed = true;
                --i;  // the next corner moved into place i
            }
        }
    }
}

}  // namespace

SuperElement::SuperElement(const LocationSeq& corners) : corners_(corners) { Build(); }

SuperElement::SuperElement(const Element& face) {
    NodeSeq nodes;
    face.nodes(nodes);
    for (Node* n : nodes) corners_.append(*n->point());
    Build();
}

void SuperElement::Build() {
    int n = corners_.count();
    if (n < 3) throw PatchError("a boundary polygon needs three corners");
    Location area = VectorArea(corners_, n);
    double len = area.Length();
    Location first = corners_[1] - corners_[0];
    double flen = first.Length();
    if (!(len > 0.0) || !(flen > 0.0)) throw PatchError("flat boundary polygon");
    normal_ = area / len;
    axis1_ = first / flen;
    // An orthonormal frame: the polygon test and the crossing point do not
    // depend on it, and a skew one can collapse.
    axis2_ = normal_.Cross(axis1_);
    axis2_ /= axis2_.Length();
    polygon_.clear();
    for (const Location& c : corners_) polygon_.append(Location(axis1_.Dot(c), axis2_.Dot(c), 0.0));
    lo_ = hi_ = polygon_[0];
    for (const Location& q : polygon_) {
        lo_ = Location(std::min(lo_.x, q.x), std::min(lo_.y, q.y), 0.0);
        hi_ = Location(std::max(hi_.x, q.x), std::max(hi_.y, q.y), 0.0);
    }
}

int SuperElement::GetCrossing(const Location& p, const Location& d, Location& x) const {
    double b = d.Dot(normal_);
    if (b == 0.0) return 0;
    double t = (corners_[0] - p).Dot(normal_) / b;
    Location at = p + d * t;
    double u = axis1_.Dot(at);
    double v = axis2_.Dot(at);
    if (u > hi_.x || v > hi_.y || u < lo_.x || v < lo_.y) return 0;
    if (!TestLocInList(Location(u, v, 0.0), polygon_)) return 0;
    x = at;
    return 1;
}

SuperBound::SuperBound(const Element& shellElement) {
    double t0 = UserSeconds();
    if (shellElement.mesh()->server().dimension() != 3) throw PatchError(" superbound only for 3d now");
    std::vector<PatchFace> faces;
    ElementSeq low;
    shellElement.lower(low);
    for (Element* e : low) {
        if (e->Type() == Element::kVolume) VESK_panic("Volumes on an interface");
        if (e->Type() == Element::kFace) faces.push_back(Outward(static_cast<const Face&>(*e)));
    }
    double t1 = UserSeconds();

    // Faces joined by a side that only the two of them use, in one plane,
    // form one group: a breadth-first walk from each face not yet taken,
    // comparing with that face's normal (linear in the number of faces).
    std::map<Side, std::vector<int>> sides;
    for (size_t i = 0; i < faces.size(); ++i) {
        const std::vector<Point>& l = faces[i].loop;
        for (size_t k = 0; k < l.size(); ++k) sides[Key(l[k], l[(k + 1) % l.size()])].push_back(static_cast<int>(i));
    }
    std::vector<int> groupOf(faces.size(), -1);
    std::vector<std::vector<int>> groups;
    for (size_t s = 0; s < faces.size(); ++s) {
        if (groupOf[s] >= 0) continue;
        int g = static_cast<int>(groups.size());
        groups.push_back({static_cast<int>(s)});
        groupOf[s] = g;
        bool flat = faces[s].normal.Length() == 0.0;
        for (size_t at = 0; at < groups[static_cast<size_t>(g)].size() && !flat; ++at) {
            const std::vector<Point>& l = faces[static_cast<size_t>(groups[static_cast<size_t>(g)][at])].loop;
            for (size_t k = 0; k < l.size(); ++k) {
                const std::vector<int>& both = sides[Key(l[k], l[(k + 1) % l.size()])];
                if (both.size() != 2) continue;
                for (int o : both) {
                    if (groupOf[static_cast<size_t>(o)] >= 0) continue;
                    if (!SamePlane(faces[s].normal, faces[static_cast<size_t>(o)].normal)) continue;
                    groupOf[static_cast<size_t>(o)] = g;
                    groups[static_cast<size_t>(g)].push_back(o);
                }
            }
        }
    }
    std::vector<std::vector<Point>> polys;
    for (const std::vector<int>& group : groups) {
        std::vector<Point> loop = GroupLoop(faces, group, groupOf, sides);
        if (!loop.empty()) {
            polys.push_back(loop);
            continue;
        }
        // A group that does not close into one loop stays in its faces.
        for (int f : group) {
            const std::vector<Point>& l = faces[static_cast<size_t>(f)].loop;
            std::vector<Point> own(l.begin() + 1, l.end());
            own.push_back(l[0]);
            polys.push_back(own);
        }
    }
    {
        std::ostringstream os;
        os << " tot length " << polys.size() << "\n";
        out::Write(os.str());
    }
    PrintLine("time to reduce faces ", UserSeconds() - t1);
    double t2 = UserSeconds();

    DropStraightCorners(polys);
    PrintLine("time to reduce edges ", UserSeconds() - t2);

    for (const std::vector<Point>& l : polys) {
        LocationSeq corners(static_cast<int>(l.size()));
        for (Point c : l) corners.append(*c);
        elements_.push_back(std::make_unique<SuperElement>(corners));
    }
    PrintLine("total time to construct superbound ", UserSeconds() - t0);
}

int SuperBound::BorderCrossings(const Location& p, const Location& d, LocationSeq& out) const {
    int count = 0;
    for (const auto& e : elements_) {
        Location x;
        if (!e->GetCrossing(p, d, x)) continue;
        bool seen = false;
        for (const Location& q : out) seen = seen || q.Distance(x) < Location::epsilon;
        if (seen) continue;
        out.append(x);
        ++count;
    }
    return count;
}

void SuperBound::DumpISEBND(std::ostream& os) const {
    double s = simopts.lengthScale;
    for (const auto& e : elements_) {
        os << "polygon [\n";
        for (const Location& c : e->corners()) os << "(" << c.y / s << ", " << c.x / s << ", " << -(c.z / s) << ")\n";
        os << "]\n";
    }
}

double SuperBound::Volume() const {
    double v = 0.0;
    for (const auto& e : elements_) {
        const LocationSeq& c = e->corners();
        for (int i = 1; i + 1 < c.count(); ++i) v += c[0].Dot(c[i].Cross(c[i + 1])) / 6.0;
    }
    return v;
}

int TestLocInList(const Location& q, const LocationSeq& poly) {
    int n = poly.count();
    if (n < 2) return 0;
    int crossings = 0;
    for (int i = 1; i <= n; ++i) {
        const Location& prev = poly[i - 1];
        const Location& cur = poly[i % n];
        if (Mesh::PT_ON_SEG(cur, prev, q)) return 1;
        const Location& lo = prev.x <= cur.x ? prev : cur;
        const Location& hi = prev.x <= cur.x ? cur : prev;
        if (lo.x < q.x && q.x <= hi.x && (q.y - lo.y) * (hi.x - lo.x) > (hi.y - lo.y) * (q.x - lo.x)) ++crossings;
    }
    return crossings % 2;
}
