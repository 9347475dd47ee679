#include "adapt/GridOps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "adapt/Delaunay.h"
#include "adapt/Quality.h"
#include "adapt/Smooth.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Tri.h"
#include "mesh/Volume.h"
#include "pde/PartialDiffEq.h"
#include "pde/PlotVariable.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

bool OfMaterial(const Mesh& m, const Region* mat) {
    return mat == nullptr || FieldServer::RegionOf(m) == *mat;
}

// The corner angles of a face that is not a triangle, which the quality
// record leaves unrated: the smallest and largest turn between the sides
// meeting at each corner. A corner on a straight side (the middle node of
// a five-node face) is no corner of the shape and is left out.
void PolygonAngles(const Face& f, double& lo, double& hi) {
    const OEdge* loop = f.LoopData();
    const int k = f.LoopCount();
    for (int i = 0; i < k; ++i) {
        const Location p = *loop[(i + k - 1) % k].Start()->point();
        const Location q = *loop[i].Start()->point();
        const Location r = *loop[(i + 1) % k].Start()->point();
        const Location in = q - p, out = r - q;
        const double norm = in.Length() * out.Length();
        if (!(norm > 0.0)) {
            lo = 0.0;
            continue;
        }
        const double angle = std::acos(std::max(-1.0, std::min(1.0, -in.Dot(out) / norm)));
        if (angle > M_PI * (1.0 - 1e-9)) continue;
        lo = std::min(lo, angle);
        hi = std::max(hi, angle);
    }
}

}  // namespace

double ReportQual(FieldServer& f, int type, const Region* mat) {
    long nodes = 0, elements = 0, obtuse = 0, low = 0, high = 0;
    double minAngle = std::numeric_limits<double>::infinity(), maxAngle = 0.0;
    bool measured = false;
    double sum = 0.0, inverseSum = 0.0;
    double worst = std::numeric_limits<double>::infinity(), best = 0.0;
    for (Mesh* m : f.meshes()) {
        if (m->dim() != f.dimension() || !OfMaterial(*m, mat)) continue;
        nodes += m->Nodes().count();
        ElementIter it = m->elements();
        while (++it) {
            Element* e = it.current();
            if (e == nullptr) continue;
            ElementQual q{0, 0.0, 0.0, 1.0};
            // Cells the record does not rate have no angles of their own to
            // report: a polygon face gives its corner angles, a volume other
            // than a tetrahedron none (a zero would read as a flat cell).
            bool angles = true;
            switch (e->Type()) {
                case Element::kEdge: q.SetQual(static_cast<const Edge&>(*e)); break;
                case Element::kFace: {
                    const Face& face = static_cast<const Face&>(*e);
                    q.SetQual(face);
                    if (!face.IsTriangle()) {
                        q.minAngle = std::numeric_limits<double>::infinity();
                        PolygonAngles(face, q.minAngle, q.maxAngle);
                    }
                    break;
                }
                case Element::kVolume:
                    q.SetQual(static_cast<const Volume&>(*e));
                    angles = static_cast<const Volume&>(*e).IsTet();
                    break;
                default: break;
            }
            ++elements;
            obtuse += q.obtuse;
            if (angles) {
                minAngle = std::min(minAngle, q.minAngle);
                maxAngle = std::max(maxAngle, q.maxAngle);
                measured = true;
            }
            sum += q.quality;
            inverseSum += 1.0 / q.quality;
            worst = std::min(worst, q.quality);
            best = std::max(best, q.quality);
            if (q.quality <= 0.3) ++low;
            if (q.quality >= 0.6) ++high;
        }
    }
    bool any = elements > 0;
    double degrees = 180.0 / M_PI;
    double obtusePct = any ? 100.0 * obtuse / elements : 0.0;
    double smallest = measured && std::isfinite(minAngle) ? minAngle * degrees : 0.0;
    double largest = measured ? maxAngle * degrees : 0.0;
    double mean = any ? sum / elements : 0.0;
    // A degenerate element (quality 0) makes the harmonic mean 0.
    double joint = any ? elements / inverseSum : 0.0;
    long allNodes = 0;
    for (Mesh* m : f.meshes()) allNodes += m->Nodes().count();
    int dim = allNodes > 0 ? f.dimension() : 0;
    switch (type) {
        case kReportObtuse: return obtusePct;
        case kReportMinAngle: return smallest;
        case kReportMaxAngle: return largest;
        case kReportMean: return mean;
        case kReportJoint: return joint;
        case kReportNodes: return static_cast<double>(nodes);
        case kReportDim: return dim;
        default: break;
    }
    std::ostringstream os;
    os << "Dimension " << dim << "\n"
       << "Total Number of Elements " << elements << "\n"
       << "Total Number of Nodes " << nodes << "\n"
       << "Obtuse Percentage " << obtusePct << "\n"
       << "Maximum internal angle " << largest << "\n"
       << "Minimum internal angle " << smallest << "\n"
       << "Element Quality:\n"
       << "    Average " << mean << "\n"
       << "    Worst " << (any ? worst : 0.0) << "\n"
       << "    Best " << (any ? best : 0.0) << "\n"
       << "    Less than 0.3 " << (any ? 100.0 * low / elements : 0.0) << "\n"
       << "    Greater than 0.6 " << (any ? 100.0 * high / elements : 0.0) << "\n"
       << "Joint Quality " << joint << "\n";
    out::Write(os.str());
    return 0.0;
}

void SmoothCmd(FieldServer& f, const Region* mat) {
    for (Mesh* m : f.meshes()) {
        if (m->kind() != Mesh::kBulk || !OfMaterial(*m, mat)) continue;
        MeshAverage(*m);
    }
    if (mat == nullptr)
        if (Mesh* gas = f.gasMesh()) GasAverage(*gas);
}

void ShiftY(FieldServer& f, double dy) {
    for (Coordinate* c : f.coordinates()) {
        if (c == nullptr) continue;
        Location p = *c;
        p.y += dy;
        c->setnodirty(p);
    }
    for (Mesh* m : f.meshes()) m->GeomMoved();
    f.DestroyOctTree();
    f.SetStale();
    f.BuildReflectInfo();
}

namespace {

// An edge to split, by its mesh and the points of its ends: the edges
// themselves are replaced as their copies in other meshes are split.
struct Candidate {
    Mesh* mesh;
    Coordinate* a;
    Coordinate* b;
    Location at;
};

// The cell of the edge's mesh in which the expression is evaluated.
Element* CellOf(const Edge& e) {
    ElementSeq cells;
    e.elements(cells);
    for (Element* c : cells)
        if (c != nullptr && !c->HasMark(Element::kOnBoundary) && !c->HasMark(Element::kShell)) return c;
    return nullptr;
}

void Collect(TclInterp_cl& interp, Mesh& m, const std::string& text, double minLength,
             std::vector<Candidate>& out) {
    std::unique_ptr<PartialDiffEq> pde;
    try {
        pde = CompilePlotVariable(interp, text, m);
    } catch (const TervanError&) {
        throw TervanError("Refinement equation won't parse " + text, {"TERVAN", "REFINE"});
    }
    for (Edge* e : m.Edges()) {
        if (e == nullptr) continue;
        if (m.dim() == 1 && e->HasMark(Element::kOnBoundary)) continue;
        if (e->isEdge3() || e->Length() < minLength) continue;
        Element* cell = CellOf(*e);
        if (cell == nullptr) {
            std::ostringstream at;
            at << "(" << e->position().x << ", " << e->position().y << ", " << e->position().z << ")";
            throw TervanError("refine: the edge at " + at.str() + " borders no cell of its mesh", {"TERVAN", "REFINE"});
        }
        Location mid = e->position();
        SelRet r = pde->Compute(mid, *cell);
        if (r.kind != 0)
            throw TervanError("using a scalar return on function that did not compute a scalar", {"TERVAN", "REFINE"});
        if (r.v[0] > 0.5) out.push_back({&m, e->head()->point(), e->tail()->point(), e->position()});
    }
}

}  // namespace

int RefineEdges(TclInterp_cl& interp, FieldServer& f, const std::string& text, double minLength) {
    // Compiling makes the node field "Weight" of the equations when there
    // is none; a refinement leaves no field behind.
    bool hadWeight = f.RealFindMatch("Weight") != nullptr;
    auto dropNew = [&] {
        if (hadWeight) return;
        if (RealData* w = f.RealFindMatch("Weight")) f.DataDelete(*w);
    };
    std::vector<Candidate> split;
    try {
        for (Mesh* m : f.bulkMeshes()) Collect(interp, *m, text, minLength, split);
    } catch (...) {
        dropNew();
        throw;
    }
    dropNew();
    try {
        for (const Candidate& c : split) {
            Node* a = c.a->NodeofRegion(*c.mesh);
            Node* b = c.b->NodeofRegion(*c.mesh);
            Edge* e = a != nullptr && b != nullptr ? a->EdgeMatch(*b) : nullptr;
            // Split already as the copy of an edge of another mesh.
            if (e == nullptr || e->isEdge3()) continue;
            e->Split(c.at, nullptr);
        }
    } catch (const TervanError&) {
        // An edge whose cells cannot be refined is refused before it
        // changes; the splits made before it are carried through.
        f.CleanandRepair();
        throw;
    }
    f.CleanandRepair();
    return static_cast<int>(split.size());
}

void Simplex(FieldServer& f, bool all) {
    if (f.dimension() == 1) return;
    if (f.dimension() == 3) throw TervanError("Can't do simplex in 3D yet", {"TERVAN", "SIMPLEX"});
    for (Mesh* m : f.meshes()) {
        if (m->dim() != 2) continue;
        FaceSeq work;
        for (Face* face : m->Faces())
            if (face != nullptr && !face->IsTriangle() && (face->IsPent() || (face->IsQuad() && all)))
                work.append(face);
        if (work.count() == 0) continue;
        for (Face* face : work) {
            NodeSeq n;
            face->nodes(n);
            if (face->IsQuad()) {
                new Tri(*m, *n[0], *n[1], *n[2]);
                new Tri(*m, *n[2], *n[3], *n[0]);
            } else {
                for (int i = 1; i + 1 < n.count(); ++i) new Tri(*m, *n[0], *n[i], *n[i + 1]);
            }
            m->FaceDelete(*face);
        }
        // Kept quadrilaterals would have the pass join the halves again.
        m->quad = 0;
        m->geomDirty = 1;
        Voronoi(*m);
    }
    f.DestroyOctTree();
    f.SetStale();
}
