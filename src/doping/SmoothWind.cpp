/*
 * Spreads the velocities of held nodes (interfaces, fixed boundaries) smoothly through each mesh
 * that has "Velocity" switched on. Every component is a separate linear solve in which a free node
 * takes the average of its edge neighbours. Compute runs VelSmooth before FixVelocity, because the
 * solve reads the velocity field that FixVelocity then partly clears.
 */
#include "doping/SmoothWind.h"

#include <tcl.h>

#include <algorithm>
#include <cmath>

#include "adapt/StepLimit.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "math/IntBlock.h"
#include "math/Iterate.h"
#include "math/MathParam.h"
#include "math/Matrix.h"
#include "math/Preconditioner.h"
#include "math/Vector.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/PdbAccess.h"

SmoothWind::SmoothWind(FieldServer& f, Tcl_Interp* interp) : f_(&f), interp_(interp) {}

SmoothWind::~SmoothWind() = default;

// With no velocity field the wind is just zero. Afterwards wind and velocity_ complement each
// other on the treated meshes: wind is zero in held components, velocity_ in movable ones.
void SmoothWind::Compute(LocationData& wind) {
    wind = Location(0, 0, 0);
    if (velocity_ == nullptr) return;
    auto* tmp = new LocationData(*f_, Element::kNode, "tmpwind");
    try {
        for (Mesh* m : f_->meshes()) {
            if (m->dim() != f_->dimension() || m->kind() == Mesh::kInterface) continue;
            int on = 0;
            if (pdbgetBoolean(interp_, on, {FieldServer::RegionOf(*m).pdbName(), "Grid", "Velocity"}) != TCL_OK || !on)
                continue;
            Tcl_ResetResult(interp_);
            *tmp = Location(0, 0, 0);
            VelSmooth(*m, *tmp);
            FixVelocity(*m, *tmp, 1);
            wind += *tmp;
        }
    } catch (...) {
        f_->DataDelete(*tmp);
        throw;
    }
    f_->DataDelete(*tmp);
}

// Numbers the nodes from 1, as the matrix rows expect, and solves once per dimension. The matrix
// is rebuilt each time because which nodes are held depends on the component.
void SmoothWind::VelSmooth(Mesh& mesh, LocationData& data) {
    auto* numbers = new IntData(*f_, Element::kNode, nullptr);
    try {
        int k = 0;
        for (Node* n : mesh.Nodes()) (*numbers)[*n] = ++k;
        MatrixParam& mp = MathParam.Entry(MathParamClass::kSmooth, std::max(1, std::min(3, mesh.dim())));
        for (int d = 0; d < mesh.dim(); ++d) {
            matrix_.reset(mp.NewMatrix());
            precond_.reset(mp.NewPrecond());
            iterate_.reset(mp.NewIterate());
            Solve(data, d, mesh, *numbers);
        }
    } catch (...) {
        f_->DataDelete(*numbers);
        throw;
    }
    f_->DataDelete(*numbers);
}

void SmoothWind::Solve(LocationData& data, int d, Mesh& mesh, IntData& numbers) {
    const int n = mesh.Nodes().count();
    if (n == 0) return;
    VectorDynamic rhs(n), x(n);
    rhs = 0.0;
    x = 0.0;
    // Room for one diagonal entry per node and two off-diagonal entries per edge: a single
    // triangle needs at most 3 + 2 * 3 = 9.
    matrix_->InitializeLoad(n, n + 2L * mesh.Edges().count());
    const bool solvable = LoadLHS(d, mesh, numbers, rhs);
    matrix_->FinishLoad();
    if (solvable) {
        precond_->NewMatrix(*matrix_);
        iterate_->Solve(*matrix_, *precond_, rhs, x);
    }
    for (Node* node : mesh.Nodes()) {
        Location& v = data[*node];
        // Node numbers start at 1 but the vector's data at 0. Without a held row the component is
        // set to zero.
        const double value = solvable ? x.data()[numbers[*node] - 1] : 0.0;
        if (d == 0) v.x = value;
        if (d == 1) v.y = value;
        if (d == 2) v.z = value;
    }
}

namespace {

double Component(const Location& v, int d) { return d == 0 ? v.x : d == 1 ? v.y : v.z; }

void Add(Matrix& m, int r, int c, double v) {
    IntBlock rows(1), cols(1);
    rows[1] = r;
    cols[1] = c;
    VectorDynamic value(1);
    value.data()[0] = v;
    m.AddElement(rows, cols, value);
}

}  // namespace

// A free row reads edges * v - sum of neighbours = 0, so a node between neighbours at 0 and 3 gets
// 1.5. Held nodes, and free ones without a usable edge, get the row v = velocity. Returns false if
// no row is held: the matrix is then singular, since any constant solves it.
bool SmoothWind::LoadLHS(int d, Mesh& mesh, IntData& numbers, Vector& rhs) {
    bool held = false;
    for (Node* node : mesh.Nodes()) {
        const int i = numbers[*node];
        int edges = 0;
        if (Movable(d, *node)) {
            for (const OEdge& oe : node->edgeList()) {
                Edge* e = oe.edge;
                if (e->HasMark(Element::kShell)) continue;
                Node* far = e->head() == node ? e->tail() : e->head();
                Add(*matrix_, i, numbers[*far], -1.0);
                ++edges;
            }
        }
        if (edges > 0) {
            Add(*matrix_, i, i, static_cast<double>(edges));
        } else {
            held = true;
            Add(*matrix_, i, i, 1.0);
            rhs.data()[i - 1] = velocity_ != nullptr ? Component((*velocity_)[*node], d) : 0.0;
        }
    }
    return held;
}

void SmoothWind::FixVelocity(Mesh& mesh, LocationData& data, int useVelocity) {
    for (Node* node : mesh.Nodes())
        for (int d = 0; d < mesh.dim(); ++d) {
            Location& w = data[*node];
            double& wd = d == 0 ? w.x : d == 1 ? w.y : w.z;
            if (Movable(d, *node)) {
                if (useVelocity && velocity_ != nullptr) {
                    Location& v = (*velocity_)[*node];
                    (d == 0 ? v.x : d == 1 ? v.y : v.z) = 0.0;
                }
            } else {
                wd = 0.0;
            }
        }
}

// Returns 0 where component d must keep its given velocity: at points shared by several nodes, for
// x along the gas mesh's top, and on boundaries where ReflectMask cancels that component.
int SmoothWind::Movable(int d, const Node& node) const {
    if (node.point()->nodes().count() > 1) return 0;
    if (!node.HasMark(Element::kOnBoundary)) return 1;
    Mesh* gas = f_->gasMesh();
    if (gas != nullptr && node.mesh() == gas && d == 0 &&
        std::fabs(node.point()->x() - GasTop(*gas)) < Location::epsilon)
        return 0;
    Location mask(1, 1, 1);
    node.ReflectMask(mask);
    return std::fabs(Component(mask, d)) >= Location::epsilon ? 1 : 0;
}
