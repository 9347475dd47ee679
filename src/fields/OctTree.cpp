#include "fields/OctTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"

OctTree::OctTree(FieldServer& fs, IntData& elementIndex, IntData& matIndex, const Location& lo, const Location& hi,
                 int level)
    : fs_(fs),
      elementIndex_(elementIndex),
      matIndex_(matIndex),
      dim_(fs.dimension()),
      children_(2),
      elements_(2),
      level_(level),
      lo_(lo),
      hi_(hi) {
    if (level == 0) BuildOctTree();
}

OctTree::~OctTree() = default;

namespace {

// The two highest element types of a structure of dimension d.
void TopTypes(int d, int& a, int& b) {
    if (d >= 3) {
        a = Element::kVolume;
        b = Element::kFace;
    } else if (d == 2) {
        a = Element::kFace;
        b = Element::kEdge;
    } else {
        a = Element::kEdge;
        b = Element::kNode;
    }
}

}  // namespace

void OctTree::BuildOctTree() {
    if (dim_ == 3) {
        capacity_ = 4;
        scale_ = 4.0;
    } else {
        capacity_ = 1;
        scale_ = 1.0;
    }
    elementIndex_ = 0;
    matIndex_ = 0;
    int a, b;
    TopTypes(dim_, a, b);
    elementIndex_.AddElement(a);
    elementIndex_.AddElement(b);
    matIndex_.AddElement(a);
    matIndex_.AddElement(b);

    const double inf = std::numeric_limits<double>::infinity();
    WorkTables work;
    int m = 0;
    NodeSeq nodes;
    // A mesh wholly outside the tree's box (a tree of part of the
    // structure) puts nothing in it and is passed over; its elements keep
    // index 0.
    std::vector<bool> outside;
    for (Mesh* mesh : fs_.meshes()) {
        std::vector<Box> boxes;
        Box whole{Location(inf, inf, inf), Location(-inf, -inf, -inf)};
        mesh->BoundingBox(whole.lo, whole.hi);
        outside.push_back(!Overlap(whole));
        if (outside.back()) {
            work.push_back(std::move(boxes));
            ++m;
            continue;
        }
        boxes.reserve(static_cast<size_t>(mesh->ElementCount()));
        ElementIter it = mesh->elements();
        int e = 0;
        while (++it) {
            Element& el = *it.current();
            // A mesh whose dimension is below the two highest types still
            // puts its elements in the tree.
            elementIndex_.AddElement(el.Type());
            matIndex_.AddElement(el.Type());
            Box box{Location(inf, inf, inf), Location(-inf, -inf, -inf)};
            el.nodes(nodes);
            for (Node* n : nodes) {
                const Location& p = *n->point();
                box.lo = Location(std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z));
                box.hi = Location(std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z));
            }
            boxes.push_back(box);
            elementIndex_[el] = e;
            matIndex_[el] = m;
            ++e;
        }
        work.push_back(std::move(boxes));
        ++m;
    }
    work_ = &work;
    m = 0;
    for (Mesh* mesh : fs_.meshes())
        if (!outside[static_cast<size_t>(m++)]) AddElements(mesh->elements());
    Flatten();
    DropWork();
}

namespace {

// The float at or below x, and at or above it; +-infinity past the range.
float Down(double x) {
    if (!(x > -std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    float f = static_cast<float>(x);
    return f > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float Up(double x) {
    if (!(x < std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::max();
    float f = static_cast<float>(x);
    return f < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// Above this tolerance the measure bound behind the box test is not used:
// every element is asked.
constexpr double kBoxTestEpsilon = 1e-3;
// Relative slack of the box test for the Newton inversions of
// quadrilaterals and bricks, which stop within 1e-6 of the reference
// coordinates: far more than they can be off.
constexpr double kInversionSlack = 1e-2;

}  // namespace

bool OctTree::Bounded(const Element& e) const {
    const Mesh* m = e.mesh();
    if (m->dim() != dim_ || m->kind() == Mesh::kInterface) return false;
    switch (dim_) {
    case 1:
        return e.Type() == Element::kEdge;
    case 2: {
        if (e.Type() != Element::kFace) return false;
        const Face& f = static_cast<const Face&>(e);
        return f.IsTriangle() || f.IsQuad() || f.IsPent();
    }
    case 3: {
        if (e.Type() != Element::kVolume) return false;
        const Volume& v = static_cast<const Volume&>(e);
        return v.IsTet() || v.IsBrick();
    }
    default:
        return false;
    }
}

void OctTree::Flatten() {
    const float inf = std::numeric_limits<float>::infinity();
    flat_.clear();
    entries_.clear();
    held_.clear();
    corners_.clear();
    // Every element is described once: its description's position by mesh
    // and element position, as the work tables.
    std::vector<std::vector<int>> described;
    size_t elements = 0;
    for (const std::vector<Box>& boxes : *work_) {
        described.emplace_back(boxes.size(), -1);
        elements += boxes.size();
    }
    held_.reserve(elements);
    if (dim_ == 2) corners_.reserve(3 * elements);
    std::vector<const OctTree*> order{this};
    size_t entries = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const OctTree& t = *order[k];
        if (t.split_)
            for (const OctTree* c : t.children_) order.push_back(c);
        else
            entries += static_cast<size_t>(t.elements_.count());
    }
    flat_.reserve(order.size());
    entries_.reserve(entries);
    size_t next = 1;
    for (const OctTree* tp : order) {
        const OctTree& t = *tp;
        FlatNode n{{t.lo_.x, t.lo_.y, t.lo_.z}, {t.hi_.x, t.hi_.y, t.hi_.z}, 0, 0, !t.split_};
        if (t.split_) {
            // Children follow in the breadth-first order.
            n.first = static_cast<int>(next);
            n.count = t.children_.count();
            next += static_cast<size_t>(n.count);
        } else {
            n.first = static_cast<int>(entries_.size());
            n.count = t.elements_.count();
            for (Element* e : t.elements_) {
                int& slot = described[static_cast<size_t>(matIndex_[*e])][static_cast<size_t>(elementIndex_[*e])];
                if (slot < 0) {
                    slot = static_cast<int>(held_.size());
                    FlatEntry h{{-inf, -inf, -inf}, {inf, inf, inf}, -1, e};
                    if (Bounded(*e)) {
                        const Box& b = BoxOf(*e);
                        for (int a = 0; a < 3; ++a) {
                            h.lo[a] = Down(b.lo.get(a));
                            h.hi[a] = Up(b.hi.get(a));
                        }
                        if (dim_ == 2 && static_cast<const Face*>(e)->IsTriangle()) {
                            h.corners = static_cast<int>(corners_.size());
                            const Tri* tri = static_cast<const Tri*>(e);
                            for (int c = 0; c < 3; ++c) corners_.push_back(*tri->Corner(c)->point());
                        }
                    }
                    held_.push_back(h);
                }
                entries_.push_back(slot);
            }
        }
        flat_.push_back(n);
    }
}

void OctTree::DropWork() {
    work_ = nullptr;
    for (OctTree* c : children_) c->DropWork();
}

const OctTree::Box& OctTree::BoxOf(const Element& e) const {
    return (*work_)[static_cast<size_t>(matIndex_[e])][static_cast<size_t>(elementIndex_[e])];
}

bool OctTree::Overlap(const Box& b) const {
    double eps = Location::epsilon;
    if (lo_.x > b.hi.x + eps || b.lo.x - eps > hi_.x) return false;
    if (lo_.y > b.hi.y + eps || b.lo.y - eps > hi_.y) return false;
    if (lo_.z > b.hi.z + eps || b.lo.z - eps > hi_.z) return false;
    return true;
}

int OctTree::AddElement(Element& e, const Box& b) {
    int count = 0;
    if (Overlap(b)) {
        if (split_) {
            for (OctTree* c : children_) count += c->AddElement(e, b);
        } else {
            elements_.append(&e);
            count = 1;
        }
    }
    TrySplit();
    return count;
}

int OctTree::AddElements(ElementIter it) {
    while (++it) {
        Element& e = *it.current();
        AddElement(e, BoxOf(e));
    }
    return 1;
}

// The axes a full leaf is halved on. Square halving duplicates every
// element that crosses a middle line, and cells much longer than the leaf
// on one axis (the deep cells of a grid graded towards the surface) cross
// the middle line of that axis nearly all: such a cell sits in as many
// leaves as its length over the leaf's, a number that grows with the
// refinement. An axis whose middle line more than half the elements cross
// is therefore left whole when another axis's line is crossed by at most a
// quarter of them, so that the leaves take the cells' shape; otherwise the
// axes at least half as long as the longest are halved.
int OctTree::SplitAxes() const {
    const int axes = dim_ >= 3 ? 3 : dim_ == 2 ? 2 : 1;
    const int all = (1 << axes) - 1;
    if (axes == 1) return all;
    const double eps = Location::epsilon;
    const double lo[3] = {lo_.x, lo_.y, lo_.z}, hi[3] = {hi_.x, hi_.y, hi_.z};
    int crossing[3] = {0, 0, 0};
    for (Element* e : elements_) {
        const Box& b = BoxOf(*e);
        for (int a = 0; a < axes; ++a) {
            // Both halves' overlap tests hold (see Overlap).
            const double mid = (lo[a] + hi[a]) * 0.5;
            if (b.lo.get(a) - eps <= mid && mid <= b.hi.get(a) + eps) ++crossing[a];
        }
    }
    const int count = elements_.count();
    bool clean = false;
    for (int a = 0; a < axes; ++a) clean = clean || 4 * crossing[a] <= count;
    int mask = 0;
    if (clean) {
        for (int a = 0; a < axes; ++a)
            if (2 * crossing[a] <= count) mask |= 1 << a;
        return mask;
    }
    // Without that sign of the cells' shape the leaf is halved on the axes
    // at least half as long as its longest, so that a long box (the tree
    // of a wide structure, or of part of one) tends to square leaves.
    double longest = 0.0;
    for (int a = 0; a < axes; ++a) longest = std::max(longest, hi[a] - lo[a]);
    for (int a = 0; a < axes; ++a)
        if (2 * (hi[a] - lo[a]) >= longest) mask |= 1 << a;
    return mask != 0 ? mask : all;
}

void OctTree::TrySplit() {
    if (split_ || elements_.count() <= capacity_) return;
    double diagonal = (hi_ - lo_).Length();
    if (!std::isfinite(diagonal) || diagonal < Location::epsilon) return;
    const int mask = SplitAxes();
    const Location mid = (lo_ + hi_) * 0.5;
    // The children in the order x, then y, then z halves (lower first), an
    // axis left whole giving one half: the same order as before for a
    // leaf halved on every axis.
    const int n[3] = {(mask & 1) ? 2 : 1, (mask & 2) ? 2 : 1, (mask & 4) ? 2 : 1};
    const double lo[3] = {lo_.x, lo_.y, lo_.z}, hi[3] = {hi_.x, hi_.y, hi_.z}, m[3] = {mid.x, mid.y, mid.z};
    const int axes = dim_ >= 3 ? 3 : dim_ == 2 ? 2 : 1;
    int halved = 0;
    for (int a = 0; a < 3; ++a) halved += n[a] - 1;
    for (int ix = 0; ix < n[0]; ++ix)
        for (int iy = 0; iy < n[1]; ++iy)
            for (int iz = 0; iz < n[2]; ++iz) {
                const int i[3] = {ix, iy, iz};
                double c0[3], c1[3];
                for (int a = 0; a < 3; ++a) {
                    // Axes beyond the structure's dimension are flat at the
                    // low end.
                    c0[a] = n[a] == 1 ? lo[a] : i[a] ? m[a] : lo[a];
                    c1[a] = a >= axes ? lo[a] : n[a] == 1 ? hi[a] : i[a] ? hi[a] : m[a];
                }
                OctTree* c = new OctTree(fs_, elementIndex_, matIndex_, Location(c0[0], c0[1], c0[2]),
                                         Location(c1[0], c1[1], c1[2]), level_ + 1);
                c->work_ = work_;
                children_.append(c);
            }
    split_ = true;
    // The capacity grows by the factor per halving of every axis, in
    // proportion for a leaf halved on fewer.
    const double factor = dim_ >= 3 ? 2.0 : dim_ == 2 ? 1.8 : 1.5;
    const double grow = halved == axes ? factor : std::pow(factor, static_cast<double>(halved) / axes);
    for (OctTree* c : children_) {
        c->scale_ = scale_ * grow;
        // Halves to even, as the default rounding mode does.
        c->capacity_ = static_cast<int>(std::nearbyint(c->scale_));
    }
    // Each child takes the elements in the order held here (the children
    // only take turns).
    for (Element* e : elements_) {
        const Box& b = BoxOf(*e);
        for (OctTree* c : children_) c->AddElement(*e, b);
    }
    elements_.clear();
}

double OctTree::BoxMeasure(const double* lo, const double* hi, const double* p, int axes) {
    double worst = 0.0;
    for (int a = 0; a < axes; ++a) {
        double len = std::fabs(lo[a] - hi[a]);
        double excess = std::fabs(std::fabs(lo[a] - p[a]) + std::fabs(hi[a] - p[a]) - len);
        double r = excess == 0.0 ? 0.0 : excess / len;
        worst = std::max(worst, r);
    }
    return worst;
}

double OctTree::Contains(const Location& p) const {
    const double lo[3] = {lo_.x, lo_.y, lo_.z}, hi[3] = {hi_.x, hi_.y, hi_.z}, at[3] = {p.x, p.y, p.z};
    return BoxMeasure(lo, hi, at, dim_ >= 3 ? 3 : dim_ == 2 ? 2 : 1);
}

Element* OctTree::GetElementAt(const Location& p, const Mesh* m) const {
    if (!flat_.empty()) return FlatSearch(p, m);
    double best = Location::epsilon;
    if (split_) {
        const OctTree* candidate = nullptr;
        for (const OctTree* c : children_) {
            double v = c->Contains(p);
            if (v < best) {
                best = v;
                candidate = c;
            }
        }
        return candidate != nullptr ? candidate->GetElementAt(p, m) : nullptr;
    }
    Element* candidate = nullptr;
    for (Element* e : elements_) {
        if (m != nullptr && e->mesh() != m) continue;
        double v = e->Contains(p);
        if (v < best) {
            best = v;
            candidate = e;
        }
    }
    return candidate;
}

// The descent and the leaf of GetElementAt on the query copy: the same
// measures of the same boxes in the same order, so the same child; in the
// leaf, elements in the order held, those far from p passed over.
Element* OctTree::FlatSearch(const Location& p, const Mesh* m) const {
    const double eps = Location::epsilon;
    const int axes = dim_ >= 3 ? 3 : dim_ == 2 ? 2 : 1;
    const double at[3] = {p.x, p.y, p.z};
    const FlatNode* node = flat_.data();
    while (!node->leaf) {
        double best = eps;
        const FlatNode* next = nullptr;
        const FlatNode* child = flat_.data() + node->first;
        for (int c = 0; c < node->count; ++c) {
            double v = BoxMeasure(child[c].lo, child[c].hi, at, axes);
            if (v < best) {
                best = v;
                next = child + c;
            }
        }
        if (next == nullptr) return nullptr;
        node = next;
    }
    // The margin is relative to the box's size (the sum of its extents, no
    // smaller than the cell's diameter): twice epsilon covers the measure
    // bound, the slack the inversions. best starts at epsilon and only
    // falls, so a passed-over element could never have become the answer.
    const bool test = eps <= kBoxTestEpsilon;
    const double factor = 2.0 * eps + kInversionSlack;
    double best = eps;
    Element* candidate = nullptr;
    const int* entry = entries_.data() + node->first;
    for (int i = 0; i < node->count; ++i) {
        const FlatEntry& h = held_[static_cast<size_t>(entry[i])];
        if (test) {
            double size = (static_cast<double>(h.hi[0]) - h.lo[0]) + (static_cast<double>(h.hi[1]) - h.lo[1]) +
                          (static_cast<double>(h.hi[2]) - h.lo[2]);
            double margin = size * factor;
            bool away = false;
            for (int a = 0; a < axes; ++a) away = away || at[a] < h.lo[a] - margin || at[a] > h.hi[a] + margin;
            if (away) continue;
        }
        Element* e = h.element;
        if (m != nullptr && e->mesh() != m) continue;
        double v;
        if (h.corners >= 0) {
            const Location* c = corners_.data() + h.corners;
            v = Tri::Measure(c[0], c[1], c[2], p);
        } else {
            v = e->Contains(p);
        }
        if (v < best) {
            best = v;
            candidate = e;
        }
    }
    return candidate;
}

int OctTree::Depth() const {
    if (!split_) return 1;
    int d = 0;
    for (const OctTree* c : children_) d = std::max(d, c->Depth());
    return 1 + d;
}
