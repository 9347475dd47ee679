#include "topography/Strip.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "adapt/GridUpdate.h"
#include "adapt/SurfaceSlivers.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Mesh.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "topography/Etch.h"
#include "topography/StepGuard.h"
#include "topography/TopoStep.h"
#include "mesh/Element.h"
#include "mesh/Node.h"

namespace {

// The first exposed bulk mesh of the material, or null.
Mesh* ExposedOf(FieldServer& f, const Material& m) {
    for (Mesh* b : f.bulkMeshes())
        if (b != nullptr && FieldServer::RegionOf(*b) == m && b->isExposed()) return b;
    return nullptr;
}

// A side of a cell, by the structure points at its ends (the meshes that
// share the side share those points).
using SideKey = std::pair<const void*, const void*>;

SideKey KeyOf(const Node* a, const Node* b) {
    const void* p = a->point();
    const void* q = b->point();
    return p < q ? SideKey(p, q) : SideKey(q, p);
}

}  // namespace

std::vector<HeldPiece> PiecesHeldByNothing(FieldServer& f) {
    std::vector<HeldPiece> out;
    if (f.dimension() != 2) return out;
    struct Piece {
        Mesh* mesh;
        std::vector<Element*> cells;
        bool alone;  // the mesh's only piece
    };
    std::vector<Piece> pieces;
    double bottom = -INFINITY, top = INFINITY;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m == f.gasMesh()) continue;
        std::vector<std::vector<Element*>> of = MeshPieces(*m);
        const bool alone = of.size() == 1;
        for (std::vector<Element*>& cells : of) pieces.push_back({m, std::move(cells), alone});
        for (Node* n : m->Nodes()) {
            bottom = std::max(bottom, n->position().x);
            top = std::min(top, n->position().x);
        }
    }
    if (pieces.empty()) return out;
    const double on = 1e-9 * std::max(bottom - top, Location::epsilon);
    // Each side, the pieces that hold it; a piece on the bottom is held.
    std::map<SideKey, std::vector<size_t>> sides;
    std::vector<char> held(pieces.size(), 0);
    std::vector<size_t> queue;
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (Element* e : pieces[i].cells) {
            NodeSeq nodes;
            e->nodes(nodes);
            const int n = nodes.count();
            for (int k = 0; k < n; ++k) {
                sides[KeyOf(nodes[k], nodes[(k + 1) % n])].push_back(i);
                if (!held[i] && nodes[k]->position().x >= bottom - on) {
                    held[i] = 1;
                    queue.push_back(i);
                }
            }
        }
    }
    // Held through a side shared with a held piece of another region.
    std::vector<std::vector<size_t>> beside(pieces.size());
    for (const auto& [key, list] : sides)
        for (size_t a : list)
            for (size_t b : list)
                if (a != b && pieces[a].mesh != pieces[b].mesh) beside[a].push_back(b);
    for (size_t k = 0; k < queue.size(); ++k)
        for (size_t b : beside[queue[k]])
            if (!held[b]) {
                held[b] = 1;
                queue.push_back(b);
            }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (held[i]) continue;
        HeldPiece p;
        p.region = pieces[i].mesh;
        p.whole = pieces[i].alone;
        p.cells = pieces[i].cells;
        bool first = true;
        for (Element* e : p.cells) {
            NodeSeq nodes;
            e->nodes(nodes);
            std::vector<Location> corners;
            for (Node* n : nodes) {
                corners.push_back(n->position());
                if (first || n->position().x < p.at.x) p.at = n->position();
                first = false;
            }
            p.area += 0.5 * std::fabs(CellTwiceArea(corners));
        }
        // A piece that touches another piece of its region at a corner
        // cannot be split off it alone.
        if (!p.whole) {
            std::set<const void*> mine;
            for (Element* e : p.cells) {
                NodeSeq nodes;
                e->nodes(nodes);
                for (Node* n : nodes) mine.insert(n->point());
            }
            bool touches = false;
            for (size_t j = 0; j < pieces.size() && !touches; ++j) {
                if (j == i || pieces[j].mesh != p.region) continue;
                for (Element* e : pieces[j].cells) {
                    NodeSeq nodes;
                    e->nodes(nodes);
                    for (Node* n : nodes) touches = touches || mine.count(n->point()) != 0;
                }
            }
            if (touches) continue;
        }
        out.push_back(std::move(p));
    }
    return out;
}

int StripMaterial(FieldServer& f, const Material& m, std::map<std::string, double>* carried) {
    if (f.gasMesh() == nullptr || ExposedOf(f, m) == nullptr) return 0;
    // The structure keeps at least one region of another material.
    bool others = false;
    for (Mesh* b : f.bulkMeshes())
        if (b != nullptr && !(FieldServer::RegionOf(*b) == m)) others = true;
    if (!others) {
        throw TervanError("strip: stripping " + m.pdbName() + " would leave no material in the structure",
                          {"TERVAN", "TOPOGRAPHY", "strip"});
    }
    // A piece of another region that nothing held before the strip (there
    // is none in a structure the steps made) is none of the strip's
    // business.
    std::set<const Element*> floatingBefore;
    for (const HeldPiece& p : PiecesHeldByNothing(f)) floatingBefore.insert(p.cells.front());
    const double scale = simopts.lengthScale;
    // Each glue deletes a mesh (or the piece split off one), so the scan
    // ends. Once no region of the material is exposed, the pieces of other
    // regions that only it held go with it: they lay on it and on nothing
    // else (a film an etch-back left on a nitride), and no wet strip leaves
    // a film hanging in the gas.
    return GlueIntoGas(f, [&]() -> Mesh* {
        if (Mesh* b = ExposedOf(f, m)) return b;
        for (HeldPiece& p : PiecesHeldByNothing(f)) {
            if (floatingBefore.count(p.cells.front()) != 0) continue;
            Mesh* piece = p.whole ? p.region : p.region->SplitOff(p.cells);
            if (piece == nullptr) continue;
            const std::string what = FieldServer::RegionOf(*piece).pdbName();
            if (carried != nullptr) (*carried)[what] += p.area / (scale * scale);
            out::Write("strip: " + StepNumber(p.area / (scale * scale)) + " um2 of " + what + " near (x = " +
                       StepNumber(p.at.x / scale) + ", y = " + StepNumber(p.at.y / scale) + ") um lay on " +
                       m.pdbName() + " alone and goes with it\n");
            return piece;
        }
        return nullptr;
    });
}

int GlueIntoGas(FieldServer& f, const std::function<Mesh*()>& next) {
    Mesh& gas = f.gas();
    gas.RemoveBoundary();
    for (Mesh* each : f.meshes())
        if (each != nullptr) each->growthRole = each == &gas ? 0 : 3;
    int glued = 0;
    while (Mesh* b = next()) {
        gas.Glue(*b);
        ++glued;
    }
    // A glued film as thin as the grid's removal distance leaves no row of
    // points that close to the surface.
    if (glued != 0) CloseSurfaceSlivers(gas, RemoveDistance(FieldServer::RegionOf(gas).pdbName()));
    // The glued cells meet the gas's own across sides the Delaunay pass
    // never saw: it runs over the gas again, as reading the structure
    // written would run it.
    if (glued != 0 && f.dimension() == 2) gas.geomDirty = 1;
    f.StoreLocations();
    StepGridUpdate(f);
    return glued;
}

int GlueIntoGas(FieldServer& f, const std::vector<Mesh*>& meshes) {
    size_t next = 0;
    return GlueIntoGas(f, [&] { return next < meshes.size() ? meshes[next++] : nullptr; });
}

int strip_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "strip");
    parse.AddCurrentBulkMaterials(0);
    auto* smooth = new UserParamBool("smooth", 1, "smooth gas after", 0, parse.List());
    const Material* m = nullptr;
    if (int code = ParseStep(parse, argc, argv, "strip", m, "Invalid Material specified to strip")) return code;
    FieldServer& f = StepStructure("strip");
    // The grid update and the repair read settings, which runs user Tcl:
    // they are read before the first change.
    StructureHold hold(&f, f.name(), "strip");
    PdbReadAhead ahead;
    ReadStepSettings(ahead, f, nullptr);
    const int dim = f.dimension();
    bool smoothing = dim > 1 && simopts.smooth[1] != 0;
    if (smooth->IsSpecified()) smoothing = dim > 1 && smooth->BoolValue();
    GuardedStepInfo info;
    info.command = "strip";
    info.material = m->pdbName();
    info.touched.insert(m->pdbName());
    info.hint = "an isotropic etch of " + m->pdbName() + " instead, or a thicker layer of it before";
    std::map<std::string, double> carried;
    info.carried = &carried;
    RunGuarded(f, info, [&] {
        if (StripMaterial(f, *m, &carried) == 0) return;
        if (smoothing) eval_str("Smooth gas");
        f.CleanandRepair();
        f.Compute(1);
    });
    return TCL_OK;
}
