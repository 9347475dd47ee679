/*
 * Builds the nodes and cells of a tensor-product grid from three lists of grid lines, and answers
 * neighbour, search and range queries from those lists and the node table. Generate checks its
 * input before it changes anything, stores the lines, sizes the table, puts a numbered node on
 * each grid place and then joins the nodes. Step relies on that numbering to turn a node back into
 * grid indices. The boolean field belongs to the structure, so its pointer is checked against the
 * field list before use.
 */
#include "fields/AniMesh.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <sstream>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Brick.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/MeshHost.h"
#include "mesh/Node.h"
#include "mesh/PointIndex.h"
#include "mesh/Quad.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Shell.h"

namespace {

// The refusal of a grid that Generate cannot build.
[[noreturn]] void Refuse(const std::string& what) {
    throw TervanError("tensor-product grid: " + what, {"TERVAN", "MESH", "GRID"});
}

void CheckAxis(const std::vector<double>& v, const char* name) {
    if (v.empty()) Refuse(std::string("the ") + name + " axis has no grid line");
    for (size_t i = 0; i < v.size(); ++i) {
        if (!std::isfinite(v[i])) Refuse(std::string("a ") + name + " grid line is not a finite number");
        // Written as a negated >=, so a spacing exactly equal to the tolerance passes, while a
        // repeated line with spacing 0 is refused.
        if (i > 0 && !(v[i] - v[i - 1] >= Location::epsilon)) {
            std::ostringstream msg;
            msg << "the " << name << " grid lines must ascend by at least the length tolerance, but line " << i
                << " at " << v[i] << " cm follows " << v[i - 1] << " cm";
            Refuse(msg.str());
        }
    }
}

}  // namespace

AniMesh::AniMesh(MeshHost& host, const MeshRegion& material)
    : Mesh(host, material), tol_(Location::epsilon), tol2_(Location::epsilon * Location::epsilon) {
    kind_ = kAni;
    quad = 1;
}

// The structure must still exist at this point, because clear searches its field list and may
// delete the boolean field from it.
AniMesh::~AniMesh() { clear(); }

const std::vector<double>& AniMesh::Lines(int axis) const { return axis == 0 ? x_ : axis == 1 ? y_ : z_; }

const std::vector<double>& AniMesh::UnitLines(int axis) const { return axis == 0 ? ux_ : axis == 1 ? uy_ : uz_; }

Node* AniMesh::At(int i, int j, int k) const {
    // Each index is tested by itself, because one past the end of a row would land on the next
    // row: with nx = 4, (4, 0, 0) and (0, 1, 0) both compute place 4.
    if (i < 0 || j < 0 || k < 0 || i >= nx() || j >= ny() || k >= nz()) return nullptr;
    return table_[static_cast<size_t>(i) + static_cast<size_t>(j) * nx() + static_cast<size_t>(k) * nx() * ny()];
}

void AniMesh::Generate(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    // Nodes and cells outlast clear, so a cleared mesh that still holds them is refused here too.
    if (!table_.empty() || ElementCount() > 0 || Nodes().count() > 0) Refuse("the mesh is filled already");
    CheckAxis(x, "x");
    CheckAxis(y, "y");
    CheckAxis(z, "z");
    int d = dim();
    if ((z.size() > 1 && d < 3) || (y.size() > 1 && d < 2))
        Refuse("a grid of more dimensions than its mesh (" + std::to_string(d) + ")");
    // Multiplied as double to avoid integer overflow. Three axes of 2000 lines give 8e9 points,
    // more than the int used for a node's index can hold.
    double cells = static_cast<double>(x.size()) * y.size() * z.size();
    if (cells > std::numeric_limits<int>::max()) Refuse("more grid points than a mesh can number");

    // nx(), ny() and nz() read the sizes of these vectors, so they must be stored before the table
    // is sized or At is called.
    x_ = x;
    y_ = y;
    z_ = z;
    double scale = simopts.lengthScale;
    auto unit = [scale](const std::vector<double>& v) {
        std::vector<double> u(v.size());
        for (size_t i = 0; i < v.size(); ++i) u[i] = v[i] / scale;
        return u;
    };
    ux_ = unit(x);
    uy_ = unit(y);
    uz_ = unit(z);
    const int nx = this->nx(), ny = this->ny(), nz = this->nz();
    table_.assign(static_cast<size_t>(nx) * ny * nz, nullptr);

    // The points already standing in the grid's box: the builder of a
    // structure has made them, and the region must share them with its
    // neighbours.
    Location lo(x.front(), y.front(), z.front()), hi(x.back(), y.back(), z.back());
    double e = Location::epsilon;
    PointIndex standing;
    for (Coordinate* c : server().coordinates()) {
        if (c == nullptr) continue;
        // The box is widened by the tolerance on each side, so a point just outside the first or
        // last line can still be matched below.
        if (c->x() < lo.x - e || c->x() > hi.x + e || c->y() < lo.y - e || c->y() > hi.y + e || c->z() < lo.z - e ||
            c->z() > hi.z + e)
            continue;
        standing.Add(*c);
    }
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) {
                Location p(x[i], y[j], z[k]);
                Coordinate* c = standing.Find(p);
                // A standing point takes at most one node of this mesh. If an earlier grid place
                // has already used it, this place gets a new point of its own.
                if (c == nullptr || c->NodeofRegion(*this) != nullptr) c = new Coordinate(server(), p);
                // x runs fastest: with nx = 4 and ny = 3, place (2, 1, 1) gets 2 + 4 + 12 = 18. At
                // uses the same formula and Step inverts it, so the three must change together.
                int index = i + j * nx + k * nx * ny;
                Node* n = new Node(*this, *c);
                n->SetNodalIndex(index);
                table_[index] = n;
            }

    auto at = [this](int i, int j, int k) -> Node& { return *At(i, j, k); };
    if (nz != 1) {
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < ny; ++j)
                for (int k = 1; k < nz; ++k) {
                    // The four corners at index k come first, then the four at k - 1 in the same
                    // order, so p[m + 4] lies one z line below p[m].
                    Node* p[8] = {&at(i - 1, j - 1, k),     &at(i, j - 1, k),     &at(i, j, k),
                                  &at(i - 1, j, k),         &at(i - 1, j - 1, k - 1), &at(i, j - 1, k - 1),
                                  &at(i, j, k - 1),         &at(i - 1, j, k - 1)};
                    new Brick(*this, p);
                }
    } else if (ny == 1) {
        for (int i = 1; i < nx; ++i) new Edge(*this, at(i - 1, 0, 0), at(i, 0, 0));
    } else {
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < ny; ++j)
                new Quad(*this, at(i - 1, j - 1, 0), at(i, j - 1, 0), at(i, j, 0), at(i - 1, j, 0));
    }

    // Checks the numbering of the layer k = 0 by stepping back and forth. The loops start at 1 so
    // that XPrev and YPrev have a node to return.
    for (int i = 1; i < nx; ++i)
        for (int j = 1; j < ny; ++j) {
            Node& n = at(i, j, 0);
            if (XNext(*XPrev(n)) != &n) VESK_panic("x back and forth failed");
            if (YNext(*YPrev(n)) != &n) VESK_panic("y back and forth failed");
        }
}

Node* AniMesh::Step(const Node& n, int axis, int dir) const {
    int index = n.nodalIndex();
    // The node must still carry the index Generate gave it. Comparing the table entry also catches
    // a node of another mesh whose index happens to fit.
    assert(index >= 0 && static_cast<size_t>(index) < table_.size() && table_[index] == &n);
    const int nx = this->nx(), nxy = nx * ny();
    // With nx = 4 and nxy = 12, index 18 gives i = 18 % 4 = 2, j = (18 % 12) / 4 = 1 and k = 18 /
    // 12 = 1.
    int i = index % nx, j = (index % nxy) / nx, k = index / nxy;
    switch (axis) {
    case 0: i += dir; break;
    case 1: j += dir; break;
    default: k += dir; break;
    }
    return At(i, j, k);
}

int AniMesh::Find(double v, int axis) const {
    const std::vector<double>& p = Lines(axis);
    int c = static_cast<int>(p.size());
    if (c == 0) return -1;
    double e = Location::epsilon;
    if (v < p[0] - e || v > p[c - 1] + e) return -1;
    int lo = 0, hi = c - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (v > p[mid]) lo = mid;
        else if (v < p[mid]) hi = mid;
        else return mid;
    }
    return lo;
}

Node* AniMesh::Find(const Location& p) const {
    int i = Find(p.x, 0), j = Find(p.y, 1), k = Find(p.z, 2);
    if (i < 0 || j < 0 || k < 0) return nullptr;
    return At(i, j, k);
}

bool AniMesh::InBounds(const Location& p) const {
    // front() and back() need axes with entries. A filled table guarantees them, since Generate
    // refuses an empty axis.
    if (table_.empty()) return false;
    return x_.front() <= p.x && p.x <= x_.back() && y_.front() <= p.y && p.y <= y_.back() && z_.front() <= p.z &&
           p.z <= z_.back();
}

double AniMesh::MinGridSpace() const {
    double best = std::numeric_limits<double>::infinity();
    for (const std::vector<double>* v : {&x_, &y_, &z_})
        for (size_t i = 1; i < v->size(); ++i) best = std::min(best, (*v)[i] - (*v)[i - 1]);
    return best;
}

void AniMesh::BoundingBox(Location& min, Location& max) {
    if (table_.empty()) {
        Mesh::BoundingBox(min, max);
        return;
    }
    min = Location(x_.front(), y_.front(), z_.front());
    max = Location(x_.back(), y_.back(), z_.back());
}

BoolData* AniMesh::boolData() const {
    if (bool_ == nullptr) return nullptr;
    // The structure may have dropped its fields (cleardata) since.
    const FieldServer* f = dynamic_cast<const FieldServer*>(&server());
    // bool_ is only compared with the listed pointers and not dereferenced, because the field it
    // points to may already be deleted.
    if (f != nullptr)
        for (BaseData* d : f->fields())
            if (d == bool_) return bool_;
    return nullptr;
}

BoolData& AniMesh::MakeBoolData() {
    // A field the structure has dropped counts as missing, so a new one takes its place.
    if (BoolData* b = boolData()) return *b;
    FieldServer* f = dynamic_cast<FieldServer*>(&server());
    if (f == nullptr) VESK_panic("AniMesh::MakeBoolData outside a structure with fields");
    bool_ = new BoolData(*f, Element::kFace, nullptr);
    bool_->AddElement(Element::kEdge);
    bool_->AddElement(Element::kNode);
    return *bool_;
}

int AniMesh::Parallel(const Edge& a, const Edge& b) const {
    Location u = a.Vector(), v = b.Vector();
    double lu = u.Length(), lv = v.Length();
    if (lu == 0.0 || lv == 0.0) return 0;
    // With both vectors at length 1e-5, the value tested below is the area of the triangle they
    // span: 0.5e-10 times the sine of their angle, whatever the edge lengths. Opposite directions
    // therefore count as parallel too.
    u *= 1e-5 / lu;
    v *= 1e-5 / lv;
    return 0.5 * u.Cross(v).Length() < tol2_ ? 1 : 0;
}

void AniMesh::clear() {
    x_.clear();
    y_.clear();
    z_.clear();
    ux_.clear();
    uy_.clear();
    uz_.clear();
    table_.clear();
    table_.shrink_to_fit();
    // A non-null answer from boolData also proves that the server is a FieldServer, which makes
    // the static_cast valid.
    if (BoolData* b = boolData()) static_cast<FieldServer&>(server()).DataDelete(*b);
    bool_ = nullptr;
}

void AniMesh::SetNodalIndices() {
    // While a grid exists its indices are left alone, since Step depends on them.
    if (table_.empty()) Mesh::SetNodalIndices();
}
