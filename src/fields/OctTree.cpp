#include "fields/OctTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"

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
    for (Mesh* mesh : fs_.meshes()) {
        std::vector<Box> boxes;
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
    for (Mesh* mesh : fs_.meshes()) AddElements(mesh->elements());
    DropWork();
}

void OctTree::DropWork() {
    work_ = nullptr;
    for (OctTree* c : children_) c->DropWork();
}

const OctTree::Box& OctTree::BoxOf(const Element& e) const {
    return (*work_)[static_cast<size_t>(matIndex_[e])][static_cast<size_t>(elementIndex_[e])];
}

bool OctTree::Overlap(const Element& e) const {
    const Box& b = BoxOf(e);
    double eps = Location::epsilon;
    if (lo_.x > b.hi.x + eps || b.lo.x - eps > hi_.x) return false;
    if (lo_.y > b.hi.y + eps || b.lo.y - eps > hi_.y) return false;
    if (lo_.z > b.hi.z + eps || b.lo.z - eps > hi_.z) return false;
    return true;
}

int OctTree::AddElement(Element& e) {
    int count = 0;
    if (Overlap(e)) {
        if (split_) {
            for (OctTree* c : children_) count += c->AddElement(e);
        } else {
            elements_.append(&e);
            count = 1;
        }
    }
    TrySplit();
    return count;
}

int OctTree::AddElements(ElementIter it) {
    while (++it) AddElement(*it.current());
    return 1;
}

void OctTree::TrySplit() {
    if (split_ || elements_.count() <= capacity_) return;
    double diagonal = (hi_ - lo_).Length();
    if (!std::isfinite(diagonal) || diagonal < Location::epsilon) return;
    Location mid = (lo_ + hi_) * 0.5;
    auto child = [&](double x0, double x1, double y0, double y1, double z0, double z1) {
        OctTree* c = new OctTree(fs_, elementIndex_, matIndex_, Location(x0, y0, z0), Location(x1, y1, z1), level_ + 1);
        c->work_ = work_;
        children_.append(c);
    };
    if (dim_ >= 3) {
        for (int ix = 0; ix < 2; ++ix)
            for (int iy = 0; iy < 2; ++iy)
                for (int iz = 0; iz < 2; ++iz)
                    child(ix ? mid.x : lo_.x, ix ? hi_.x : mid.x, iy ? mid.y : lo_.y, iy ? hi_.y : mid.y,
                          iz ? mid.z : lo_.z, iz ? hi_.z : mid.z);
    } else if (dim_ == 2) {
        for (int ix = 0; ix < 2; ++ix)
            for (int iy = 0; iy < 2; ++iy)
                child(ix ? mid.x : lo_.x, ix ? hi_.x : mid.x, iy ? mid.y : lo_.y, iy ? hi_.y : mid.y, lo_.z, lo_.z);
    } else {
        for (int ix = 0; ix < 2; ++ix)
            child(ix ? mid.x : lo_.x, ix ? hi_.x : mid.x, lo_.y, lo_.y, lo_.z, lo_.z);
    }
    split_ = true;
    double factor = dim_ >= 3 ? 2.0 : dim_ == 2 ? 1.8 : 1.5;
    for (OctTree* c : children_) {
        c->scale_ = scale_ * factor;
        // Halves to even, as the default rounding mode does.
        c->capacity_ = static_cast<int>(std::nearbyint(c->scale_));
        c->AddElements(ElementIter(elements_));
    }
    elements_.clear();
}

double OctTree::Contains(const Location& p) const {
    int axes = dim_ >= 3 ? 3 : dim_ == 2 ? 2 : 1;
    double worst = 0.0;
    for (int a = 0; a < axes; ++a) {
        double lo = lo_.get(a), hi = hi_.get(a), x = p.get(a);
        double len = std::fabs(lo - hi);
        double excess = std::fabs(std::fabs(lo - x) + std::fabs(hi - x) - len);
        double r = excess == 0.0 ? 0.0 : excess / len;
        worst = std::max(worst, r);
    }
    return worst;
}

Element* OctTree::GetElementAt(const Location& p, const Mesh* m) const {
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

int OctTree::Depth() const {
    if (!split_) return 1;
    int d = 0;
    for (const OctTree* c : children_) d = std::max(d, c->Depth());
    return 1 + d;
}
