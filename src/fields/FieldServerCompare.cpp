// Looking at structures through their stored real fields: comparing two
// structures, carrying the fields of one onto another and the digest of
// one. Values are read through the oct tree at node points.
#include <algorithm>
#include <cmath>
#include <charconv>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/OctTree.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "mesh/Tet.h"
#include "mesh/Volume.h"
#include "shell/Error.h"
#include "shell/Md5.h"
#include "shell/Output.h"

namespace {

// A field that takes part: stored, real, named and defined on nodes (the
// values are interpolated from node values).
bool Takes(const BaseData& f) {
    return f.storeFlag() && f.Type() == FieldServer::kRealData && f.HasName() && f.DefinedOn(Element::kNode);
}

// Linear weights of the corners of a simplex at p.
double EdgeValue(const Location& a, const Location& b, double fa, double fb, const Location& p) {
    Location d = b - a;
    double l2 = d.Dot(d);
    double t = l2 > 0.0 ? (p - a).Dot(d) / l2 : 0.0;
    return (1.0 - t) * fa + t * fb;
}

// Barycentric weights in the triangle's own plane, so that triangles of
// interface meshes in three dimensions interpolate too.
double TriValue(const Location* c, const double* f, const Location& p) {
    Location n = (c[1] - c[0]).Cross(c[2] - c[0]);
    double n2 = n.Dot(n);
    if (n2 <= 0.0) return f[0];
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Location& b = c[(i + 1) % 3];
        const Location& d = c[(i + 2) % 3];
        sum += f[i] * (d - b).Cross(p - b).Dot(n) / n2;
    }
    return sum;
}

double TetValue(const Location* c, const double* f, const Location& p) {
    auto det = [](const Location& a, const Location& b, const Location& d, const Location& q) {
        return (b - a).Dot((d - a).Cross(q - a));
    };
    double whole = det(c[0], c[1], c[2], c[3]);
    if (whole == 0.0) return f[0];
    Location q[4] = {c[0], c[1], c[2], c[3]};
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        q[i] = p;
        sum += f[i] * det(q[0], q[1], q[2], q[3]) / whole;
        q[i] = c[i];
    }
    return sum;
}

// The value of f at p inside element e, from the values at e's corners.
// Quadrilaterals and bricks go through their geometry object; polygons and
// polyhedra without one (and a point the geometry cannot map) take the
// value of the nearest corner.
double InterpolateIn(const Element& e, const Location& p, const RealData& f, NodeSeq& work) {
    if (e.Type() == Element::kNode) return f[e];
    if (e.Type() == Element::kEdge) {
        const Edge& g = static_cast<const Edge&>(e);
        return EdgeValue(*g.head()->point(), *g.tail()->point(), f[*g.head()], f[*g.tail()], p);
    }
    e.nodes(work);
    int n = work.count();
    std::vector<Location> corners(n);
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) {
        corners[i] = *work[i]->point();
        values[i] = f[*work[i]];
    }
    if (e.Type() == Element::kFace && static_cast<const Face&>(e).IsTriangle() && n == 3)
        return TriValue(corners.data(), values.data(), p);
    if (e.Type() == Element::kVolume && static_cast<const Volume&>(e).IsTet() && n == 4)
        return TetValue(corners.data(), values.data(), p);
    GeomShape shape = GeomShape::Node;
    bool mapped = false;
    if (e.Type() == Element::kFace && static_cast<const Face&>(e).IsQuad() && n == 4) {
        shape = GeomShape::Quad;
        mapped = true;
    } else if (e.Type() == Element::kVolume && static_cast<const Volume&>(e).IsBrick() && n == 8) {
        shape = GeomShape::Brick;
        mapped = true;
    }
    if (mapped) {
        GeomMeshFacts facts;
        // A quadrilateral of a three-dimensional structure lies in space.
        facts.dim = e.mesh()->server().dimension();
        std::unique_ptr<GeomInfoData> geom;
        try {
            geom = MakeGeomInfo(shape, corners.data(), n, facts);
            std::vector<double> w(geom->NumNodes());
            if (geom->ShapeAt(p, w.data())) {
                double sum = 0.0;
                for (int i = 0; i < n; ++i) sum += w[i] * values[i];
                return sum;
            }
        } catch (const TervanError&) {
            // A degenerate cell: fall back to the nearest corner.
        }
    }
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (corners[i].Distance(p) < corners[best].Distance(p)) best = i;
    return values[best];
}

// Point lookups of one structure, with the oct tree built on first use.
class Sampler {
public:
    explicit Sampler(FieldServer& f) : fs_(f) {}
    // The element of the structure at p, or null.
    Element* At(const Location& p) {
        if (tree_ == nullptr) tree_ = &fs_.GetOctTree();
        return tree_->GetElementAt(p);
    }
    // f's value at p in element e (f must be defined on nodes).
    double Value(const Element& e, const Location& p, const RealData& f) { return InterpolateIn(e, p, f, work_); }
    // f's value at p; found is false (and the value 0) outside every element.
    double ValueAt(const Location& p, const RealData& f, bool& found) {
        Element* e = At(p);
        found = e != nullptr;
        return found ? Value(*e, p, f) : 0.0;
    }

private:
    FieldServer& fs_;
    OctTree* tree_ = nullptr;
    NodeSeq work_{8};
};

std::vector<RealData*> RealFields(const FieldServer& f) {
    std::vector<RealData*> out;
    for (BaseData* d : f.fields())
        if (d->Type() == FieldServer::kRealData) out.push_back(static_cast<RealData*>(d));
    return out;
}

std::vector<RealData*> StoredFields(const FieldServer& f) {
    std::vector<RealData*> out = RealFields(f);
    out.erase(std::remove_if(out.begin(), out.end(), [](const RealData* d) { return !Takes(*d); }), out.end());
    return out;
}

// The field's value array is read only where it is defined on nodes.
const RealData* NodeField(const RealData* f) {
    return f != nullptr && f->DefinedOn(Element::kNode) ? f : nullptr;
}

// The number as a default-formatted stream writes a double.
void AppendNumber(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

std::string Number(double v) {
    std::string s;
    AppendNumber(s, v);
    return s;
}

}  // namespace

int FieldServer::Compare(FieldServer* other) {
    CoordinateList& mine = coordinates();
    CoordinateList& theirs = other->coordinates();
    mine.compact();
    theirs.compact();
    if (mine.count() != theirs.count()) return 0;

    Location lo, hi;
    BoundingBox(lo, hi);
    double diagonal = hi.Distance(lo);
    double moved = 0.0;
    for (int j = 0; j < mine.count(); ++j) moved += mine[j]->Distance(*theirs[j]);
    double ratio = moved / diagonal;
    if (ratio > 0.005) {
        out::Write("Grid too different, tolerance of 5e-3 exceeded " + Number(ratio) + "\n");
        return 0;
    }

    // Only the stored fields are the structure's content (as for md5_hash):
    // scratch fields such as the plot variable of `select` neither make two
    // equal structures differ nor, by taking a stored field's place in the
    // pairing, hide a stored field that differs.
    std::vector<RealData*> a = StoredFields(*this);
    std::vector<RealData*> b = StoredFields(*other);
    if (a.size() != b.size()) return 0;
    if (a.empty()) return 1;

    Sampler here(*this), there(*other);
    double total = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const RealData* fa = RealFindMatch(a[i]->name());
        const RealData* fb = other->RealFindMatch(b[i]->name());
        if (fa == nullptr || fb == nullptr) return 0;
        fa = NodeField(fa);
        fb = NodeField(fb);
        MeshList& ma = meshes();
        MeshList& mb = other->meshes();
        if (ma.count() != mb.count()) return 0;
        for (int k = 0; k < ma.count(); ++k) {
            NodeList& na = ma[k]->Nodes();
            NodeList& nb = mb[k]->Nodes();
            if (na.count() != nb.count()) return 0;
            for (int j = 0; j < na.count(); ++j) {
                bool found;
                double va = 0.0, vb = 0.0;
                if (fa != nullptr) va = here.ValueAt(*na[j]->point(), *fa, found);
                if (fb != nullptr) vb = there.ValueAt(*nb[j]->point(), *fb, found);
                total += std::fabs(va - vb);
            }
        }
    }
    return total < 1e-10 ? 1 : 0;
}

void FieldServer::InterpolateFrom(FieldServer* source) {
    Sampler from(*source);
    // The source's list is read by position: fields made here when source
    // is this structure come after its end.
    const std::vector<RealData*> wanted = StoredFields(*source);
    for (RealData* f : wanted) {
        out::Write("Interpolating Data from field " + f->name() + "\n");
        RealData* target = RealFindMatch(f->name());
        if (target == nullptr) target = new RealData(*this, Element::kNode, f->name().c_str());
        if (!target->DefinedOn(Element::kNode)) target->AddElement(Element::kNode);
        for (Mesh* m : meshes())
            for (Node* n : m->Nodes()) {
                bool found;
                (*target)[*n] = from.ValueAt(*n->point(), *f, found);
            }
    }
}

std::vector<Mesh*> FieldServer::OrderedMeshes() {
    std::vector<Mesh*> out;
    std::vector<Mesh*> interfaces;
    for (Mesh* m : meshes()) {
        if (m == nullptr) continue;
        (m->kind() == Mesh::kInterface ? interfaces : out).push_back(m);
    }
    auto place = [&](const Mesh* side) {
        auto it = std::find(out.begin(), out.end(), side);
        return it == out.end() ? out.size() : static_cast<size_t>(it - out.begin());
    };
    auto key = [&](Mesh* m) {
        const auto* im = static_cast<const InterfaceMesh*>(m);
        return std::make_tuple(RegionOf(*m).pdbName(), place(im->side1()), place(im->side2()));
    };
    std::stable_sort(interfaces.begin(), interfaces.end(), [&](Mesh* a, Mesh* b) { return key(a) < key(b); });
    out.insert(out.end(), interfaces.begin(), interfaces.end());
    return out;
}

std::string FieldServer::md5_hash() {
    Md5Context ctx;
    MD5Init(ctx);
    std::string text;
    auto flush = [&](bool always) {
        if (always || text.size() >= 65536) {
            MD5Update(ctx, text.data(), text.size());
            text.clear();
        }
    };

    CoordinateList& points = coordinates();
    points.compact();
    for (Coordinate* c : points) {
        text += "( ";
        AppendNumber(text, c->x());
        text += ", ";
        AppendNumber(text, c->y());
        text += ", ";
        AppendNumber(text, c->z());
        text += " )";
        flush(false);
    }

    // A node of a mesh of the structure's dimension gives its own value (the
    // value at its point in its own mesh). A node of a lower mesh (an
    // interface's) gives the value of the node on its point of the first
    // mesh of the structure's dimension, by region name: the sides of an
    // interface hold different values, and which cell a search at the point
    // finds depends on the order the cells were made in, which a structure
    // read back need not share.
    const int dim = dimension();
    // The node of n's point that speaks for it, or null where no mesh of the
    // structure's dimension has a node on it.
    auto speaker = [&](const Node& n) -> const Node* {
        if (n.mesh()->dim() == dim) return &n;
        const Node* chosen = nullptr;
        for (const Node* o : n.point()->nodes()) {
            if (o == nullptr || o->mesh() == nullptr || o->mesh()->dim() != dim || o->mesh()->region() == nullptr)
                continue;
            if (chosen == nullptr || RegionOf(*o->mesh()).pdbName() < RegionOf(*chosen->mesh()).pdbName())
                chosen = o;
        }
        return chosen;
    };
    const std::vector<Mesh*> ordered = OrderedMeshes();
    for (RealData* f : StoredFields(*this)) {
        const RealData* looked = NodeField(RealFindMatch(f->name()));
        for (Mesh* m : ordered)
            for (Node* n : m->Nodes()) {
                const Node* s = speaker(*n);
                if (s == nullptr) continue;
                AppendNumber(text, looked != nullptr ? (*looked)[*s] : 0.0);
                flush(false);
            }
    }
    flush(true);
    return MD5DigestToBase16(MD5Final(ctx));
}
