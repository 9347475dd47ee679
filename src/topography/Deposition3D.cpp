// Three-dimensional remeshing after a growth step: the layer between the
// old top surface and the level set's zero surface becomes a volume of the
// grown material, the gas above it a box-shaped volume, both meshed by
// Gmsh around the kept tetrahedra.
#include <array>
#include <cmath>
#include <limits>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "levelset/Contour.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "mesh/ReflectSide.h"
#include "shell/Error.h"
#include "topography/Deposition.h"
#include "topography/GmshRemesh.h"

namespace {

Location Mean(const LocationSeq& points) {
    Location m(0, 0, 0);
    for (int i = 0; i < points.count(); ++i) m = m + points[i] * (1.0 / points.count());
    return m;
}

}  // namespace

bool MeshDeposition3D(AniMesh& grid, RealData& field, const Material& material, const std::string& contact) {
    return MeshDeposition3DOnto(grid, field, material, contact, nullptr);
}

bool MeshDeposition3DOnto(AniMesh& grid, RealData& field, const Material& material, const std::string& contact,
                          FieldServer* original) {
    FieldServer& f = *fs;
    std::vector<std::string> names = {material.plName(), "Gas"};
    if (!contact.empty()) names.push_back(contact);
    GmshInterface::CheckNames(names);

    Surface surface(grid, field, 0.0);
    MeshTopSurface top;
    if (surface.n() < 2) throw TervanError("the new surface has fewer than two slices", {"TERVAN", "REMESH"});
    if (top.faces().count() == 0) throw TervanError("the structure has no top surface", {"TERVAN", "REMESH"});
    std::vector<LocationSeq> slices;
    double least = std::numeric_limits<double>::infinity();
    for (int j = 0; j < surface.n(); ++j) {
        slices.push_back(surface.GetSlice(j));
        for (int i = 0; i < slices.back().count(); ++i) least = std::min(least, slices.back()[i].x);
    }
    std::vector<std::array<Location, 3>> faces;
    for (Face* face : top.faces()) {
        OEdgeSeq edges;
        face->edges(edges);
        if (edges.count() != 3) throw TervanError("the top surface holds a face that is not a triangle", {"TERVAN", "REMESH"});
        faces.push_back({edges[0].Start()->position(), edges[1].Start()->position(), edges[2].Start()->position()});
    }

    GmshRemesh gmsh(f, original);
    gmsh.SetGrown(&material);
    GmshInterface& g = gmsh.writer();
    gmsh.AddExistingPhysicalNames();
    // The box's top lies above the whole new surface, wherever the
    // structure lies along x.
    const LocationSeq& s0 = slices.front();
    const LocationSeq& sn = slices.back();
    double x = std::max(std::max(s0[0].x, s0[std::min(1, s0.count() - 1)].x),
                        std::max(sn[0].x, sn[std::min(1, sn.count() - 1)].x));
    const double boxTop = std::min(2.0 * gmsh.topX() + x, least - 1e-5);
    GmshInterface::Gas3D gas = g.GasMesh3D(slices, boxTop);
    std::vector<int> oldTop = g.SurfaceMesh3D(faces);

    // Each side of the new surface is closed against the old surface's
    // chain on the same reflecting side, found by position (the slices'
    // direction is the contours' own).
    const ReflectSide sides[4] = {ReflectFront, ReflectBack, ReflectLeft, ReflectRight};
    std::vector<LocationSeq> oldChains;
    for (ReflectSide s : sides) oldChains.push_back(top.GetReflect(s));
    const std::vector<int>* newCurves[4] = {&gas.firstSlice, &gas.lastSlice, &gas.first, &gas.last};
    LocationSeq firstPoints, lastPoints;
    for (const LocationSeq& s : slices) {
        firstPoints.append(s[0]);
        lastPoints.append(s[s.count() - 1]);
    }
    const Location newMeans[4] = {Mean(s0), Mean(sn), Mean(firstPoints), Mean(lastPoints)};
    std::vector<int> shell = gas.band;
    for (int k = 0; k < 4; ++k) {
        int best = -1;
        double bd = std::numeric_limits<double>::infinity();
        for (int o = 0; o < 4; ++o) {
            if (oldChains[o].count() < 2) continue;
            const Location m = Mean(oldChains[o]);
            const double d = std::hypot(m.y - newMeans[k].y, m.z - newMeans[k].z);
            if (d < bd) {
                bd = d;
                best = o;
            }
        }
        if (best < 0) throw TervanError("the old top surface has no edge on a reflecting side", {"TERVAN", "REMESH"});
        std::vector<int> old = g.getCurvesFromLocs(oldChains[best]);
        shell.push_back(g.ConnectBoundaryCurves(*newCurves[k], old));
    }
    shell.insert(shell.end(), oldTop.begin(), oldTop.end());
    g.surfacesToVolume(shell, material.plName());
    if (!contact.empty()) g.nameSurfaces(contact, gas.band);
    gmsh.MeshAndRead();
    return true;
}
