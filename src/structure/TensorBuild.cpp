// Building the tensor-product structure from the expanded lines and
// regions: the gas layer, the grid points, one mesh per region and its
// cells, then the interface meshes.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Brick.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Quad.h"
#include "mesh/Tet.h"
#include "mesh/Tri.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "structure/MeshShapes.h"
#include "structure/TensorProduct.h"

namespace {

// The thickness of the gas layer, cm.
const double kGasThickness = 1e-5;

// Null when no material named Gas is defined. CheckBuild refuses a gas layer in that case, so it
// has to pass before MakeAll reaches AddGas.
Material* GasMaterial() { return MatchMaterial("Gas"); }

using MeshShapes::NodeOn;

// Whether a node on a, in any mesh, is joined by an edge to the node of the
// same mesh on b.
[[maybe_unused]] bool isEdge(const Coordinate& a, const Coordinate& b) {
    for (Node* n : a.nodes()) {
        Node* other = b.NodeofRegion(*n->mesh());
        if (other != nullptr && n->EdgeMatch(*other) != nullptr) return true;
    }
    return false;
}

// Whether [lo, hi) holds both i0 and i1.
bool Holds(const int* bound, int i0, int i1) { return bound[0] <= i0 && i0 < bound[1] && bound[0] <= i1 && i1 < bound[1]; }

}  // namespace

Mesh& UserReg::MakeMesh(FieldServer& f) {
    Material* gas = GasMaterial();
    Mesh* m;
    // Every gas region, the layer init adds among them, fills the
    // structure's one gas mesh, so that gas regions that touch share their
    // nodes.
    if (gas != nullptr && *material == *gas)
        m = f.gasMesh() != nullptr ? f.gasMesh() : &f.MakeGas(*material);
    else if (aniso)
        m = &f.MakeBulkAni(*material);
    else
        m = &f.MakeBulk(*material);
    // MakeFace and MakeVolume read this flag from the mesh, so it is set before the region's cells
    // are made.
    m->quad = f.quadFlag();
    mesh = m;
    return *m;
}

void TensorProduct::CheckBuild(int nogas, int radius, int top, int quad) const {
    // The bricks of an anisotropic region share no face with the
    // tetrahedra of its neighbours: the region would come loose.
    if (Dimension() == 3 && !quad) {
        // The gas layer is itself made of plain cells, so plain starts true unless nogas is given:
        // a lone anisotropic region passes with nogas and is refused without it.
        bool aniso = false, plain = !nogas;
        for (const UserReg* r : regions) {
            aniso = aniso || r->aniso;
            plain = plain || !r->aniso;
        }
        if (aniso && plain)
            throw TervanError("init: an anisotropic region (region aniso) in three dimensions is a grid of bricks, "
                              "whose faces the tetrahedra of the other regions and of the gas cannot share; give "
                              "quad",
                              {"TERVAN", "INIT", "aniso"});
    }
    if (radius)
        for (const UserReg* r : regions)
            if (r->aniso)
                throw TervanError("init radius: an anisotropic region (region aniso) is a grid along x, y and z "
                                  "and cannot follow the angles of a radial grid",
                                  {"TERVAN", "INIT", "RADIUS"});
    Material* gas = GasMaterial();
    if (!nogas && gas == nullptr)
        throw TervanError("init: there is no material named Gas for the gas layer; define it (mater add name=Gas) "
                          "or give nogas",
                          {"TERVAN", "INIT", "GAS"});
    for (const UserReg* r : regions)
        if (gas != nullptr && r->aniso && *r->material == *gas)
            throw TervanError("init: a gas region cannot be anisotropic (region aniso): the gas is one plain mesh",
                              {"TERVAN", "INIT", "GAS"});
    if (radius) {
        // The smallest radius of the grid: the first x line, or the gas
        // line before it.
        double inner = xLines.count() > 0 ? xLines[0]->location : 0.0;
        if (!nogas && top) inner -= kGasThickness;
        // Written with ! so that a NaN is refused too. With a gas layer at the top, a first line
        // at 1e-5 cm gives 0 and is refused; without the layer the same line passes.
        if (!(inner > 0.0)) {
            std::ostringstream msg;
            msg << "init radius: x is the radius and must stay above 0, but the grid reaches x = "
                << inner / simopts.lengthScale;
            if (!nogas && top) msg << " (the gas layer is " << kGasThickness / simopts.lengthScale << " thick)";
            throw TervanError(msg.str(), {"TERVAN", "INIT", "RADIUS"});
        }
    }
}

// Adds a gas region one cell thick across the full y and z range, at the low x end when top is set
// and at the high end otherwise. Bounds are half-open ranges of grid line numbers, so two lines
// make one cell.
void TensorProduct::AddGas(int top) {
    std::vector<double> xs(x.data(), x.data() + nx);
    auto* gas = new UserReg(GasMaterial(), 0);
    if (top) {
        for (UserReg* r : regions) {
            ++r->bound[UserReg::kXlo];
            ++r->bound[UserReg::kXhi];
        }
        gas->bound[UserReg::kXlo] = 0;
        gas->bound[UserReg::kXhi] = 2;
        xs.insert(xs.begin(), xs.front() - kGasThickness);
    } else {
        // nx is still the old count here: with 5 lines the gas gets [4, 6), the old last line and
        // the new one.
        gas->bound[UserReg::kXlo] = nx - 1;
        gas->bound[UserReg::kXhi] = nx + 1;
        xs.push_back(xs.back() + kGasThickness);
    }
    gas->bound[UserReg::kYlo] = 0;
    gas->bound[UserReg::kYhi] = ny;
    gas->bound[UserReg::kZlo] = 0;
    gas->bound[UserReg::kZhi] = nz;
    regions.insert(gas);
    ++nx;
    // Growing the vector beyond its room would drop its values: copy back.
    x.ReSize(nx);
    for (int i = 0; i < nx; ++i) x[i] = xs[i];
}

// Makes nx * ny * nz points with x running fastest, then y, then z. MakeElements looks them up
// through CoordIndex, which has to follow this order: with nx = 3 and ny = 2, the point i = 1, j =
// 1, k = 0 is the fifth made.
void TensorProduct::MakeCoords(FieldServer& f, int radius) {
    f.clear();
    const double kPi = 3.14159265358979323846;
    // Dividing by lengthScale turns a y line stored as a length back into degrees: with a scale of
    // 1e-4, y = 0.009 is 90 degrees and gives pi / 2.
    const double degrees = kPi / (180.0 * simopts.lengthScale);
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                if (radius) {
                    double theta = y[j] * degrees;
                    new Coordinate(f, x[i] * std::cos(theta), x[i] * std::sin(theta), z[k]);
                } else {
                    new Coordinate(f, x[i], y[j], z[k]);
                }
            }
}

int TensorProduct::Region(int i0, int i1) const {
    for (int r = 0; r < regions.count(); ++r)
        if (Holds(&regions[r]->bound[UserReg::kXlo], i0, i1)) return r;
    return -1;
}

int TensorProduct::Region(int i0, int i1, int j0, int j1) const {
    for (int r = 0; r < regions.count(); ++r) {
        const int* b = regions[r]->bound;
        if (Holds(&b[UserReg::kXlo], i0, i1) && Holds(&b[UserReg::kYlo], j0, j1)) return r;
    }
    return -1;
}

int TensorProduct::Region(int i0, int i1, int j0, int j1, int k0, int k1) const {
    for (int r = 0; r < regions.count(); ++r) {
        const int* b = regions[r]->bound;
        if (Holds(&b[UserReg::kXlo], i0, i1) && Holds(&b[UserReg::kYlo], j0, j1) && Holds(&b[UserReg::kZlo], k0, k1))
            return r;
    }
    return -1;
}

void TensorProduct::MakeEdge(Mesh& m, Coordinate& c0, Coordinate& c1) {
    Node& a = NodeOn(m, c0);
    Node& b = NodeOn(m, c1);
    new Edge(m, a, b);
}

void TensorProduct::MakeFace(Mesh& m, Coordinate* const c[4]) {
    Node* p[4];
    for (int i = 0; i < 4; ++i) p[i] = &NodeOn(m, *c[i]);
    if (m.quad || m.dim() != 2) {
        new Quad(m, *p[0], *p[1], *p[2], *p[3]);
        return;
    }
    // The diagonal mirrors about y = 0: above it joins c0 and c2, otherwise c1 and c3, so cells at
    // mirrored places on either side get mirrored triangles. A mean of exactly 0 takes the second
    // form.
    double meanY = (c[0]->y() + c[1]->y() + c[2]->y() + c[3]->y()) / 4.0;
    if (meanY > 0.0) {
        new Tri(m, *p[0], *p[1], *p[2]);
        new Tri(m, *p[2], *p[3], *p[0]);
    } else {
        new Tri(m, *p[1], *p[2], *p[3]);
        new Tri(m, *p[3], *p[0], *p[1]);
    }
}

// c0 to c3 run around the face on the higher z line, and c4 to c7 lie under them in the same
// order. Without quad the cell becomes five tetrahedra: four that each cut off one corner and a
// last one between them.
void TensorProduct::MakeVolume(Mesh& m, Coordinate* const c[8], int parity) {
    Node* p[8];
    for (int i = 0; i < 8; ++i) p[i] = &NodeOn(m, *c[i]);
    if (m.quad) {
        new Brick(m, p);
        return;
    }
    static const int kPattern[2][5][4] = {
        // Diagonals on c0, c2, c5, c7.
        {{0, 5, 1, 2}, {2, 5, 6, 7}, {0, 4, 5, 7}, {0, 2, 3, 7}, {0, 2, 5, 7}},
        // Diagonals on c1, c3, c4, c6.
        {{1, 4, 5, 6}, {1, 2, 3, 6}, {0, 1, 3, 4}, {3, 4, 6, 7}, {1, 3, 4, 6}},
    };
    // Touching cells have opposite parity, so their cuts meet on the shared side. Parity 0 cuts
    // its high x side from c2 to c5; the neighbour there, with parity 1, cuts its low x side from
    // c3 to c4, which are the same two points.
    for (const auto& t : kPattern[parity & 1]) new Tet(m, *p[t[0]], *p[t[1]], *p[t[2]], *p[t[3]]);
#ifndef NDEBUG
    // Each side has one diagonal: top, bottom, low y, high y, low x, high x.
    static const int kSides[6][4] = {{0, 2, 1, 3}, {4, 6, 5, 7}, {0, 5, 1, 4},
                                     {2, 7, 3, 6}, {0, 7, 3, 4}, {1, 6, 2, 5}};
    for (const auto& s : kSides)
        assert(!(isEdge(*c[s[0]], *c[s[1]]) && isEdge(*c[s[2]], *c[s[3]])) && "criss-crossed diagonals");
#endif
}

void TensorProduct::MakeElements(FieldServer& f, int r, Mesh& mesh) {
    const int* b = regions[r]->bound;
    // Only the cells inside the region's bounds can be its own.
    auto from = [](int lo) { return lo + 1 > 1 ? lo + 1 : 1; };
    // Cell i lies between lines i - 1 and i, so bounds [2, 5) on 10 lines give cells 3 and 4. The
    // limits are also held to the grid, 1 to n - 1.
    auto to = [](int hi, int n) { return hi - 1 < n - 1 ? hi - 1 : n - 1; };
    CoordinateList& pts = f.coordinates();
    auto at = [&](int i, int j, int k) { return pts[CoordIndex(i, j, k)]; };
    int i0 = from(b[UserReg::kXlo]), i1 = to(b[UserReg::kXhi], nx);
    switch (f.dimension()) {
    case 1:
        for (int i = i0; i <= i1; ++i)
            if (Region(i - 1, i) == r) MakeEdge(mesh, *at(i - 1, 0, 0), *at(i, 0, 0));
        break;
    case 2: {
        int j0 = from(b[UserReg::kYlo]), j1 = to(b[UserReg::kYhi], ny);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                // The bounds alone do not settle ownership: a cell that an overlapping region of
                // lower index also covers is skipped here.
                if (Region(i - 1, i, j - 1, j) != r) continue;
                Coordinate* c[4] = {at(i - 1, j - 1, 0), at(i, j - 1, 0), at(i, j, 0), at(i - 1, j, 0)};
                MakeFace(mesh, c);
            }
        break;
    }
    case 3: {
        int j0 = from(b[UserReg::kYlo]), j1 = to(b[UserReg::kYhi], ny);
        int k0 = from(b[UserReg::kZlo]), k1 = to(b[UserReg::kZhi], nz);
        for (int k = k0; k <= k1; ++k)
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    if (Region(i - 1, i, j - 1, j, k - 1, k) != r) continue;
                    Coordinate* c[8] = {at(i - 1, j - 1, k),     at(i, j - 1, k),     at(i, j, k),
                                        at(i - 1, j, k),         at(i - 1, j - 1, k - 1), at(i, j - 1, k - 1),
                                        at(i, j, k - 1),         at(i - 1, j, k - 1)};
                    // A step of one along any axis flips this. The grid numbers are common to the
                    // regions, so the diagonals also agree across region borders.
                    MakeVolume(mesh, c, (i + j + k) & 1);
                }
        break;
    }
    default:
        break;
    }
}

void TensorProduct::GenerateAniso(FieldServer& f, const UserReg& r, AniMesh& mesh) const {
    const VectorDynamic* axes[3] = {&x, &y, &z};
    const int counts[3] = {nx, ny, nz};
    std::vector<double> lines[3];
    for (int a = 0; a < 3; ++a) {
        int lo = std::max(r.bound[2 * a], 0), hi = std::min(r.bound[2 * a + 1], counts[a]);
        for (int i = lo; i < hi; ++i) lines[a].push_back((*axes[a])[i]);
        // Like any region, one whose range holds no cell stays empty.
        if (a < f.dimension() && lines[a].size() < 2) return;
    }
    mesh.Generate(lines[0], lines[1], lines[2]);
}

// AddGas changes nx, x and the region bounds, so it runs before MakeCoords, and the points must
// exist before cells are built on them. The dimension is set before the loop because MakeElements
// and GenerateAniso read it back from f.
void TensorProduct::MakeAll(FieldServer& f, int nogas, int radius, int top, bool interfaces) {
    f.clear();
    f.SetDimension(Dimension());
    if (!nogas) AddGas(top);
    MakeCoords(f, radius);
    for (int r = 0; r < regions.count(); ++r) {
        UserReg* region = regions[r];
        Mesh& mesh = region->MakeMesh(f);
        // The cells of an anisotropic region come from its own generator,
        // on the grid lines of its index ranges.
        if (region->aniso) GenerateAniso(f, *region, static_cast<AniMesh&>(mesh));
        else MakeElements(f, r, mesh);
    }
    long volumes = 0;
    for (Mesh* m : f.meshes()) volumes += m->Volumes().count();
    std::ostringstream os;
    os << "Points: " << f.coordinates().Length() << "\nNodes: " << f.MaxNodes() << "\nEdges: " << f.MaxEdges()
       << "\nFaces: " << f.MaxFaces() << "\nVolumes: " << volumes << "\n";
    // Written before the interface meshes are made, so they are not in the counts.
    out::Write(os.str());
    if (interfaces) f.MakeInterfaces();
}
