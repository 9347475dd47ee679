// Refinement of tetrahedra whose edges have been split. The children are
// planned first as corner quadruples, checked against the parent's volume,
// and only then made. A mesh stays conforming because every face of the
// parent is divided by a rule that depends on that face alone: one split
// side gives two triangles, three give the four triangles around the
// middle triangle, and two give the corner triangle plus the rest cut by
// its shorter diagonal, ties broken by the positions of the far corners.
// The neighbour across the face applies the same rule.
#include <array>
#include <cmath>
#include <vector>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Refinement.h"
#include "mesh/Tet.h"
#include "shell/Shell.h"

namespace {

// Relative tolerances of the plan check: a child below kFlat times the
// parent's volume counts as flat; the children's volumes must add up to
// the parent's within kSum.
constexpr double kFlat = 1e-12;
constexpr double kSum = 1e-10;

// Vertex numbers of a plan: 0-3 the corners, 4 + i the middle node of
// edge i of the edge list, kSteiner the new node at the centroid.
constexpr int kSteiner = 10;

using Quad4 = std::array<int, 4>;

bool Less(const Location& a, const Location& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

class TetPlan {
public:
    explicit TetPlan(const Tet& t) {
        for (int i = 0; i < 4; ++i) corner_[i] = t.NodeAt(i);
        OEdgeSeq list(6);
        t.edges(list);
        if (list.count() != 6) VESK_panic("Wrong number of edges in Tet Reduce");
        for (int e = 0; e < 6; ++e) {
            Edge* edge = list[e].edge;
            end_[e][0] = CornerOf(*edge->head());
            end_[e][1] = CornerOf(*edge->tail());
            split_[e] = edge->isEdge3();
            mid_[e] = edge->Middle();
            if (split_[e]) ++k_;
        }
        for (int i = 0; i < 4; ++i) pos_[i] = *corner_[i]->point();
        for (int e = 0; e < 6; ++e)
            if (split_[e]) pos_[4 + e] = *mid_[e]->point();
        pos_[kSteiner] = (pos_[0] + pos_[1] + pos_[2] + pos_[3]) * 0.25;
        volume_ = t.Size();
    }

    int splitCount() const { return k_; }
    Node* corner(int i) const { return corner_[i]; }
    Node* middle(int e) const { return mid_[e]; }
    const Location& position(int v) const { return pos_[v]; }

    // The children by the rules; false when only the cones will do.
    bool ByRules(std::vector<Quad4>& out) const {
        out.clear();
        bool cut[4] = {false, false, false, false};
        int cutCount = 0;
        if (k_ == 3 || k_ == 4 || k_ == 6) {
            for (int n = 0; n < 4; ++n) {
                int c[3];
                if (EdgesAt(n, c) != 3) VESK_panic("Wrong number of edges in Tet Reduce");
                if (split_[c[0]] && split_[c[1]] && split_[c[2]]) {
                    out.push_back({n, Mv(c[0]), Mv(c[1]), Mv(c[2])});
                    cut[n] = true;
                    ++cutCount;
                }
            }
        }
        std::vector<int> s = SplitEdges();
        switch (k_) {
        case 1: return SingleSplit(s[0], out);
        case 2:
            if (SharedCorner(s[0], s[1]) >= 0) return AdjacentTwo(s[0], s[1], out);
            return SingleSplit(s[0], out);
        case 3:
            if (cutCount == 1) return CutPrism(CutCorner(cut), s, out);
            for (int p = 0; p < 4; ++p)
                if (SplitCountAt(p) == 0) return Apex(p, s, out);
            return Bisection(s, out);
        case 4:
            if (cutCount == 1) return CutFour(CutCorner(cut), s, out);
            return Bisection(s, out);
        case 6: return Octahedron(out);
        default: return false;
        }
    }

    // The cones from the centroid over the divided faces.
    void Cones(std::vector<Quad4>& out) const {
        out.clear();
        const int faces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
        std::vector<std::array<int, 3>> tris;
        for (const auto& f : faces) {
            tris.clear();
            FaceTriangles(f[0], f[1], f[2], tris);
            for (const auto& t : tris) out.push_back({kSteiner, t[0], t[1], t[2]});
        }
    }

    // Whether the children fill the parent: none flat, volumes adding up.
    bool Fills(const std::vector<Quad4>& plan) const {
        if (plan.empty()) return false;
        double sum = 0.0;
        for (const Quad4& q : plan) {
            const Location& a = pos_[q[0]];
            double v = std::fabs((pos_[q[1]] - a).Dot((pos_[q[2]] - a).Cross(pos_[q[3]] - a))) / 6.0;
            if (!(v > kFlat * volume_)) return false;
            sum += v;
        }
        return std::fabs(sum / volume_ - 1.0) <= kSum;
    }

private:
    int CornerOf(const Node& n) const {
        for (int i = 0; i < 4; ++i)
            if (corner_[i] == &n) return i;
        VESK_panic("Wrong number of edges in Tet Reduce");
    }

    static int Mv(int e) { return 4 + e; }

    int EdgeBetween(int a, int b) const {
        for (int e = 0; e < 6; ++e)
            if ((end_[e][0] == a && end_[e][1] == b) || (end_[e][0] == b && end_[e][1] == a)) return e;
        VESK_panic("Wrong number of edges in Tet Reduce");
    }

    bool Split(int a, int b) const { return split_[EdgeBetween(a, b)]; }
    int M(int a, int b) const { return Mv(EdgeBetween(a, b)); }

    bool Touches(int e, int n) const { return end_[e][0] == n || end_[e][1] == n; }
    int Other(int e, int n) const { return end_[e][0] == n ? end_[e][1] : end_[e][0]; }

    // The edges of the list at corner n, in list order.
    int EdgesAt(int n, int* out) const {
        int count = 0;
        for (int e = 0; e < 6; ++e)
            if (Touches(e, n) && count < 3) out[count++] = e;
        return count;
    }

    int SplitCountAt(int n) const {
        int count = 0;
        for (int e = 0; e < 6; ++e)
            if (split_[e] && Touches(e, n)) ++count;
        return count;
    }

    std::vector<int> SplitEdges() const {
        std::vector<int> s;
        for (int e = 0; e < 6; ++e)
            if (split_[e]) s.push_back(e);
        return s;
    }

    // The corner two edges share (the first edge's head tested first), or -1.
    int SharedCorner(int a, int b) const {
        if (Touches(b, end_[a][0])) return end_[a][0];
        if (Touches(b, end_[a][1])) return end_[a][1];
        return -1;
    }

    static int CutCorner(const bool* cut) {
        for (int n = 0; n < 4; ++n)
            if (cut[n]) return n;
        return -1;
    }

    // The face with corner s and split sides s-u and s-v: true when its
    // rest is cut from the middle of s-u to v, false when from the middle
    // of s-v to u. The shorter diagonal; on equal lengths the one that
    // ends at the corner whose position comes first (x, then y, then z).
    bool DiagonalFromFirst(int s, int u, int v) const {
        double d1 = pos_[M(s, u)].Distance(pos_[v]);
        double d2 = pos_[M(s, v)].Distance(pos_[u]);
        if (d1 < d2) return true;
        if (d2 < d1) return false;
        return Less(pos_[v], pos_[u]);
    }

    // The face a, b, c divided by its split sides.
    void FaceTriangles(int a, int b, int c, std::vector<std::array<int, 3>>& out) const {
        int n[3] = {a, b, c};
        bool s[3] = {Split(a, b), Split(b, c), Split(c, a)};  // side i joins n[i] and n[i+1]
        int k = (s[0] ? 1 : 0) + (s[1] ? 1 : 0) + (s[2] ? 1 : 0);
        if (k == 0) {
            out.push_back({a, b, c});
        } else if (k == 1) {
            int i = s[0] ? 0 : s[1] ? 1 : 2;
            int x = n[i], y = n[(i + 1) % 3], z = n[(i + 2) % 3];
            out.push_back({M(x, y), z, x});
            out.push_back({M(x, y), z, y});
        } else if (k == 2) {
            // The corner shared by the two split sides.
            int i = !s[0] ? 2 : !s[1] ? 0 : 1;
            int sc = n[i], u = n[(i + 1) % 3], v = n[(i + 2) % 3];
            int mu = M(sc, u), mv = M(sc, v);
            out.push_back({sc, mu, mv});
            if (DiagonalFromFirst(sc, u, v)) {
                out.push_back({mu, u, v});
                out.push_back({mu, v, mv});
            } else {
                out.push_back({mv, mu, u});
                out.push_back({mv, u, v});
            }
        } else {
            int mab = M(a, b), mbc = M(b, c), mca = M(c, a);
            out.push_back({mab, mbc, mca});
            out.push_back({a, mab, mca});
            out.push_back({b, mbc, mab});
            out.push_back({c, mca, mbc});
        }
    }

    // Two children over the middle of e and the opposite edge: allowed
    // when it divides both faces at e as they divide themselves.
    bool SingleSplit(int e, std::vector<Quad4>& out) const {
        int h = end_[e][0], t = end_[e][1];
        int o = -1;
        for (int x = 0; x < 6; ++x)
            if (!Touches(x, h) && !Touches(x, t)) o = x;
        if (o < 0) VESK_panic("Wrong number of edges in Tet Reduce");
        int a = end_[o][0], b = end_[o][1];
        out.push_back({Mv(e), a, b, h});
        out.push_back({Mv(e), a, b, t});
        return true;
    }

    bool BisectionAgrees(int e) const {
        int h = end_[e][0], t = end_[e][1];
        for (int z = 0; z < 4; ++z) {
            if (z == h || z == t) continue;
            bool hz = Split(h, z), tz = Split(t, z);
            if (hz && tz) return false;
            if (hz && !DiagonalFromFirst(h, t, z)) return false;
            if (tz && !DiagonalFromFirst(t, h, z)) return false;
        }
        return true;
    }

    bool Bisection(const std::vector<int>& s, std::vector<Quad4>& out) const {
        for (int e : s)
            if (BisectionAgrees(e)) return SingleSplit(e, out);
        return false;
    }

    // The pyramid over the quadrilateral q0 q1 q2 q3 with apex a, cut by
    // the diagonal q0-q2 or q1-q3.
    static void Pyramid(int a, int q0, int q1, int q2, int q3, bool diag02, std::vector<Quad4>& out) {
        if (diag02) {
            out.push_back({a, q0, q1, q2});
            out.push_back({a, q0, q2, q3});
        } else {
            out.push_back({a, q1, q0, q3});
            out.push_back({a, q1, q2, q3});
        }
    }

    bool AdjacentTwo(int e0, int e1, std::vector<Quad4>& out) const {
        int s = SharedCorner(e0, e1);
        int a = Other(e0, s), b = Other(e1, s);
        int d = 6 - s - a - b;
        int m0 = Mv(e0), m1 = Mv(e1);
        out.push_back({m0, m1, s, d});
        if (DiagonalFromFirst(s, a, b)) {
            out.push_back({m0, b, m1, d});
            out.push_back({m0, b, a, d});
        } else {
            out.push_back({m1, a, b, d});
            out.push_back({m1, a, m0, d});
        }
        return true;
    }

    // Three split edges at corner c: the rest is a prism between the
    // middle triangle and the far face, whose three sides are divided by
    // their own diagonals. It splits into three children from a vertex
    // that two of the diagonals meet; when the diagonals turn one way
    // round, no such vertex exists.
    bool CutPrism(int c, const std::vector<int>& s, std::vector<Quad4>& out) const {
        int x[3], m[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = Other(s[i], c);
            m[i] = Mv(s[i]);
        }
        // fromFirst[i][j]: the side of X_i and X_j is cut from m_i to X_j.
        bool from[3][3] = {};
        int atX[3] = {0, 0, 0}, atM[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                from[i][j] = DiagonalFromFirst(c, x[i], x[j]);
                from[j][i] = !from[i][j];
                if (from[i][j]) {
                    ++atM[i];
                    ++atX[j];
                } else {
                    ++atM[j];
                    ++atX[i];
                }
            }
        for (int a = 0; a < 3; ++a) {
            int b = a == 0 ? 1 : 0, d = a == 2 ? 1 : 2;
            if (atX[a] == 2) {
                out.push_back({x[a], m[a], m[b], m[d]});
                Pyramid(x[a], m[b], x[b], x[d], m[d], from[b][d], out);
                return true;
            }
        }
        for (int a = 0; a < 3; ++a) {
            int b = a == 0 ? 1 : 0, d = a == 2 ? 1 : 2;
            if (atM[a] == 2) {
                out.push_back({m[a], x[a], x[b], x[d]});
                Pyramid(m[a], m[b], x[b], x[d], m[d], from[b][d], out);
                return true;
            }
        }
        return false;
    }

    // Three split edges of the face opposite corner p.
    bool Apex(int p, const std::vector<int>& s, std::vector<Quad4>& out) const {
        out.push_back({p, Mv(s[0]), Mv(s[1]), Mv(s[2])});
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pr : pairs) {
            int v = SharedCorner(s[pr[0]], s[pr[1]]);
            out.push_back({p, v, Mv(s[pr[0]]), Mv(s[pr[1]])});
        }
        return true;
    }

    // Three split edges at corner c and the fourth joining two of their
    // far ends: the corner child (made already), the child on the four
    // middle nodes, and two pyramids with apex at the fourth middle node
    // over the sides towards the third far end.
    bool CutFour(int c, const std::vector<int>& s, std::vector<Quad4>& out) const {
        int at[3];
        EdgesAt(c, at);
        int f = -1;
        for (int e : s)
            if (!Touches(e, c)) f = e;
        if (f < 0 || !split_[at[0]] || !split_[at[1]] || !split_[at[2]]) VESK_panic("Tet Reduce bad case 4");
        int x[3];
        for (int i = 0; i < 3; ++i) x[i] = Other(at[i], c);
        int p = -1, q = -1, r = -1;
        for (int i = 0; i < 3; ++i) {
            if (!Touches(f, x[i])) r = i;
            else if (p < 0) p = i;
            else q = i;
        }
        if (p < 0 || q < 0 || r < 0) VESK_panic("Tet Reduce bad case 4");
        int mf = Mv(f);
        out.push_back({Mv(at[0]), Mv(at[1]), Mv(at[2]), mf});
        Pyramid(mf, Mv(at[p]), x[p], x[r], Mv(at[r]), DiagonalFromFirst(c, x[p], x[r]), out);
        Pyramid(mf, Mv(at[q]), x[q], x[r], Mv(at[r]), DiagonalFromFirst(c, x[q], x[r]), out);
        return true;
    }

    // Six split edges: after the four corners, the octahedron of the middle
    // nodes, cut along the diagonal from the first edge's middle to its
    // opposite edge's middle.
    bool Octahedron(std::vector<Quad4>& out) const {
        int e0 = 0;
        std::vector<int> touching, apart;
        for (int e = 1; e < 6; ++e) {
            if (Touches(e, end_[e0][0]) || Touches(e, end_[e0][1])) touching.push_back(e);
            else apart.push_back(e);
        }
        if (touching.size() != 4 || apart.size() != 1) VESK_panic("Wrong number of edges in Tet Reduce");
        int f = touching[0];
        std::vector<int> near, far;
        for (size_t i = 1; i < touching.size(); ++i) {
            int g = touching[i];
            bool shares = Touches(g, end_[f][0]) || Touches(g, end_[f][1]);
            (shares ? near : far).push_back(g);
        }
        if (near.size() != 2 || far.size() != 1) VESK_panic("Wrong number of edges in Tet Reduce");
        int d0 = Mv(e0), d1 = Mv(apart[0]);
        out.push_back({d0, d1, Mv(f), Mv(near[0])});
        out.push_back({d0, d1, Mv(f), Mv(near[1])});
        out.push_back({d0, d1, Mv(far[0]), Mv(near[0])});
        out.push_back({d0, d1, Mv(far[0]), Mv(near[1])});
        return true;
    }

    Node* corner_[4];
    int end_[6][2];
    bool split_[6];
    Node* mid_[6];
    int k_ = 0;
    Location pos_[11];
    double volume_ = 0.0;
};

}  // namespace

void Tet::Reduce(ElementQueue& q) {
    TetPlan plan(*this);
    if (plan.splitCount() == 0) return;
    std::vector<Quad4> children;
    if (!plan.ByRules(children) || !plan.Fills(children)) {
        plan.Cones(children);
        if (!plan.Fills(children)) VESK_panic("Volume mismatch");
    }
    Mesh& m = *mesh_;
    Refinement r(*this, q);
    Node* steiner = nullptr;
    for (const Quad4& c : children)
        for (int v : c)
            if (v == kSteiner && steiner == nullptr) steiner = &r.NewNode(plan.position(kSteiner));
    auto node = [&](int v) -> Node& {
        if (v < 4) return *plan.corner(v);
        if (v == kSteiner) return *steiner;
        return *plan.middle(v - 4);
    };
    for (const Quad4& c : children) r.Child(new Tet(m, node(c[0]), node(c[1]), node(c[2]), node(c[3])));
    r.Finish();
}
