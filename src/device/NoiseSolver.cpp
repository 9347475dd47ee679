/*
 * Copies the real and imaginary adjoint solution of each selected variable into Green's function
 * fields and differentiates those in space. The constructor marks nodes and faces at bounds once,
 * and every gradient step reads these marks, so bounds or meshes changed later are not seen. Maps
 * keyed by variable name carry the fields from step to step: Init_sGreen fills the scalar maps,
 * SetAtBound overwrites values found through them, and Init_vGreen walks them to fill the vector
 * fields. Init_sGreen therefore has to come first; with empty scalar maps Init_vGreen makes or
 * finds the vector fields but computes no gradient.
 */
#include "device/NoiseSolver.h"

#include <cmath>
#include <vector>

#include "batch/Solution.h"
#include "batch/SolutionID.h"
#include "fields/Bound.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Element.h"
#include "mesh/Face.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"

namespace {

// The scalar variables whose Green's functions are built, by name.
std::vector<std::string> GreenNames(FieldServer& f) {
    std::vector<std::string> names;
    for (Solution* s : Solutions(f)) {
        const SolutionID& v = s->variable();
        if (v.circuit() || v.dim()) continue;
        names.push_back(v.name());
    }
    return names;
}

// The named field, or a copy of `source` under that name.
RealData* CopyInto(FieldServer& f, const std::string& name, const RealData& source) {
    // Assigning into an existing field keeps the object itself, so a repeated run refreshes the
    // values and pointers already held in the scalar maps still refer to the right field.
    RealData* d = f.RealFindMatch(name);
    if (d == nullptr) {
        d = new RealData(source);
        d->SetName(name);
    } else {
        *d = source;
    }
    return d;
}

// Finds or makes a node vector field. Only a new one is zeroed: an existing field comes back with
// its old values, and these remain at the boundary nodes because the averaging steps skip them.
LocationData* VectorField(FieldServer& f, const std::string& name) {
    LocationData* d = f.VectorFindMatch(name);
    if (d == nullptr) {
        d = new LocationData(f, Element::kNode, name.c_str());
        *d = Location(0, 0, 0);
    }
    return d;
}

}  // namespace

// Builds the marks that the gradient methods depend on. f is kept by reference and used again in
// the destructor, so it has to outlive the solver.
NoiseSolver::NoiseSolver(FieldServer& f) : f_(f) {
    nodeFlags_ = new IntData(f_, Element::kNode, nullptr);
    nodeFlags_->SetStore(0);
    for (Bound* b : f_.bounds())
        for (Node* n : b->nodes()) {
            if (n == nullptr || n->point() == nullptr) continue;
            // Marking goes through the shared point to all nodes at that coordinate, so at an
            // interface the nodes of the neighbouring meshes are marked too, not just those the
            // bound lists.
            for (Node* same : n->point()->nodes())
                if (same != nullptr) (*nodeFlags_)[*same] = 1;
        }
    // In other dimensions faceFlags_ stays null, which is why FGradient, FAverage and the
    // destructor test it before use.
    if (f_.dimension() != 2) return;
    faceFlags_ = new IntData(f_, Element::kFace, nullptr);
    faceFlags_->SetStore(0);
    for (Mesh* m : f_.meshes())
        for (Face* face : m->Faces()) {
            const OEdge* loop = face->LoopData();
            for (int i = 0; i < face->LoopCount(); ++i) {
                // One marked vertex is enough to take the face out: a triangle with a single
                // corner on a contact contributes to no gradient.
                Node* v = loop[i].Start();
                if (v != nullptr && (*nodeFlags_)[*v] != 0) {
                    (*faceFlags_)[*face] = 1;
                    break;
                }
            }
        }
}

// In 2D the maps may also hold fields that existed under these names before and were reused; they
// are deleted along with those made here.
NoiseSolver::~NoiseSolver() {
    for (auto* table : {&faceReal_, &faceImag_})
        for (auto& entry : *table) f_.DataDelete(*entry.second);
    // In 2D nothing of the analysis stays in the structure.
    if (f_.dimension() == 2) {
        for (auto* table : {&greenReal_, &greenImag_})
            for (auto& entry : *table) f_.DataDelete(*entry.second);
        for (auto* table : {&vecReal_, &vecImag_})
            for (auto& entry : *table) f_.DataDelete(*entry.second);
    }
    if (faceFlags_ != nullptr) f_.DataDelete(*faceFlags_);
    f_.DataDelete(*nodeFlags_);
}

void NoiseSolver::Init_sGreen() {
    for (const std::string& name : GreenNames(f_)) {
        const RealData* re = f_.RealFindMatch(name + "Real");
        if (re == nullptr) throw TervanError("No Real Green's function ready!", {"TERVAN", "NOISE"});
        // The real part is recorded before the imaginary source is looked up, so a refusal at the
        // second lookup can leave a name in greenReal_ alone. SetAtBound looks in both maps for
        // this reason.
        greenReal_[name] = CopyInto(f_, "Gr_" + name, *re);
        const RealData* im = f_.RealFindMatch(name + "Imag");
        if (im == nullptr) throw TervanError("No Imag Green's function ready!", {"TERVAN", "NOISE"});
        greenImag_[name] = CopyInto(f_, "Gi_" + name, *im);
    }
}

// Writes to the bound's own nodes, not to others at the same coordinate. Nodes marked by the
// constructor are left out of the gradients, so values set on them change the scalar fields but
// not the vector fields.
void NoiseSolver::SetAtBound(const std::string& name, const Bound& b, double re, double im) {
    auto r = greenReal_.find(name);
    auto i = greenImag_.find(name);
    if (r == greenReal_.end() || i == greenImag_.end()) return;
    for (Node* n : b.nodes()) {
        if (n == nullptr) continue;
        (*r->second)[*n] = re;
        (*i->second)[*n] = im;
    }
}

void NoiseSolver::Init_vGreen() {
    const int dim = f_.dimension();
    for (const std::string& name : GreenNames(f_)) {
        vecReal_[name] = VectorField(f_, "vGr_" + name);
        vecImag_[name] = VectorField(f_, "vGi_" + name);
        if (dim != 2) continue;
        // The per-face work fields are made on the first call and reused afterwards. They start at
        // zero, and marked faces keep that zero because FGradient passes over them.
        for (auto* table : {&faceReal_, &faceImag_})
            if (table->count(name) == 0) {
                auto* d = new LocationData(f_, Element::kFace, nullptr);
                d->SetStore(0);
                (*table)[name] = d;
            }
    }
    if (dim == 3) return;
    for (int part = 0; part < 2; ++part) {
        auto& green = part == 0 ? greenReal_ : greenImag_;
        auto& vec = part == 0 ? vecReal_ : vecImag_;
        auto& face = part == 0 ? faceReal_ : faceImag_;
        for (auto& entry : green) {
            auto target = vec.find(entry.first);
            // A variable may have left the solution list since its scalar field was made; it then
            // has no vector field and is passed over.
            if (target == vec.end()) continue;
            if (dim == 1) {
                NAverage(*target->second, *entry.second);
            } else {
                // The lookup cannot miss in 2D, since the loop above enters a name in the vector
                // and the face maps in the same pass.
                LocationData& perFace = *face.at(entry.first);
                FGradient(perFace, *entry.second);
                FAverage(*target->second, perFace);
            }
        }
    }
}

// Visits each unmarked face, gathers its vertex positions and values, and solves the two normal
// equations for the slope. For vertices (0,0), (1,0), (0,1) with values 1, 3, 4 the sums are sxx =
// syy = 2/3, sxy = -1/3, sxf = 1/3, syf = 4/3 and det = 1/3, which gives g = (2, 3).
void NoiseSolver::FGradient(LocationData& out, const RealData& in) {
    std::vector<Location> at;
    std::vector<double> value;
    for (Mesh* m : f_.meshes())
        for (Face* face : m->Faces()) {
            if (faceFlags_ != nullptr && (*faceFlags_)[*face] != 0) continue;
            at.clear();
            value.clear();
            const OEdge* loop = face->LoopData();
            for (int i = 0; i < face->LoopCount(); ++i) {
                Node* v = loop[i].Start();
                if (v == nullptr) continue;
                at.push_back(v->position());
                value.push_back(in[*v]);
            }
            // Least-squares plane f = a + g.(p - centre): on a triangle the
            // linear interpolant, on a larger face the best fit, exact for
            // a linear field either way.
            const double n = static_cast<double>(at.size());
            double cx = 0, cy = 0, cf = 0;
            for (size_t i = 0; i < at.size(); ++i) {
                cx += at[i].x;
                cy += at[i].y;
                cf += value[i];
            }
            Location g(0, 0, 0);
            if (n >= 3) {
                cx /= n;
                cy /= n;
                cf /= n;
                double sxx = 0, sxy = 0, syy = 0, sxf = 0, syf = 0;
                for (size_t i = 0; i < at.size(); ++i) {
                    // Measuring from the means removes the constant a from the fit, leaving a 2 x
                    // 2 system for the slope.
                    const double dx = at[i].x - cx, dy = at[i].y - cy, df = value[i] - cf;
                    sxx += dx * dx;
                    sxy += dx * dy;
                    syy += dy * dy;
                    sxf += dx * df;
                    syf += dy * df;
                }
                // Both det and the squared trace grow with the fourth power of length, so the
                // limit below does not depend on the mesh's scale. A face that fails it keeps a
                // zero gradient and still counts as a free face in FAverage.
                const double det = sxx * syy - sxy * sxy;
                // A face whose vertices lie on one line has no plane.
                if (det > 1e-12 * (sxx + syy) * (sxx + syy)) {
                    g.x = (syy * sxf - sxy * syf) / det;
                    g.y = (sxx * syf - sxy * sxf) / det;
                }
            }
            out[*face] = g;
        }
}

// Takes the unweighted mean, so a small face counts as much as a large one: gradients (2, 3) and
// (4, 5) give (3, 4).
void NoiseSolver::FAverage(LocationData& out, const LocationData& in) {
    FaceSeq faces;
    for (Mesh* m : f_.meshes())
        for (Node* node : m->Nodes()) {
            if ((*nodeFlags_)[*node] != 0) continue;
            faces.clear();
            node->faces(faces);
            double sx = 0, sy = 0;
            int used = 0;
            for (Face* face : faces) {
                if (faceFlags_ != nullptr && (*faceFlags_)[*face] != 0) continue;
                sx += in[*face].x;
                sy += in[*face].y;
                ++used;
            }
            // A free node whose faces all touch the boundary is set to zero rather than left with
            // its former value.
            out[*node] = used > 0 ? Location(sx / used, sy / used, 0) : Location(0, 0, 0);
        }
}

void NoiseSolver::NAverage(LocationData& out, const RealData& in) {
    std::vector<Node*> near;
    // Keeps neighbours in the order found and drops repeats. A node entered twice would make x1
    // equal x2 and the parabola's weights divide by zero.
    auto add = [&near](Node* p) {
        for (Node* q : near)
            if (q == p) return;
        near.push_back(p);
    };
    for (Mesh* m : f_.meshes())
        for (Node* node : m->Nodes()) {
            if ((*nodeFlags_)[*node] != 0) continue;
            near.clear();
            const OEdgeSeq& edges = node->edgeList();
            for (const OEdge& e : edges) {
                Node* o = e.edge->Other(*node);
                if (o != nullptr && (*nodeFlags_)[*o] == 0) add(o);
            }
            // Fewer than two free neighbours (next to a bound or an
            // interface): look one ring further, so that the parabola still
            // has three points where the mesh has them.
            if (near.size() < 2)
                for (const OEdge& e : edges) {
                    // The middle node may itself be marked, since its value is not read; only the
                    // node beyond it has to be free. The starting node is excluded because it is a
                    // neighbour of its own neighbours.
                    Node* mid = e.edge->Other(*node);
                    if (mid == nullptr) continue;
                    for (const OEdge& e2 : mid->edgeList()) {
                        Node* p = e2.edge->Other(*mid);
                        if (p != nullptr && p != node && (*nodeFlags_)[*p] == 0) add(p);
                    }
                }
            const double x0 = node->position().x, f0 = in[*node];
            double slope = 0;
            if (near.size() >= 2) {
                // The first two entries are used, direct neighbours ahead of those from the second
                // ring, and both may lie on the same side of the node.
                const double x1 = near[0]->position().x, x2 = near[1]->position().x;
                const double f1 = in[*near[0]], f2 = in[*near[1]];
                // These weights are the derivative at x0 of the parabola through the three points.
                // With x0 = 1, x1 = 0, x2 = 3 they are 1/2, -2/3 and 1/6; for the values 1, 0, 9
                // of x squared the slope is 0.5 + 1.5 = 2.
                const double c0 = (2 * x0 - x1 - x2) / ((x0 - x2) * (x0 - x1));
                const double c1 = (x0 - x2) / ((x1 - x0) * (x1 - x2));
                const double c2 = (x0 - x1) / ((x2 - x0) * (x2 - x1));
                slope = c0 * f0 + c1 * f1 + c2 * f2;
            } else if (near.size() == 1) {
                slope = (in[*near[0]] - f0) / (near[0]->position().x - x0);
            }
            // Coinciding x coordinates divide by zero above, and a non-finite slope is stored as
            // zero. With no free neighbour the slope is zero as well.
            out[*node] = Location(std::isfinite(slope) ? slope : 0.0, 0, 0);
        }
}
