// Meshing of the remeshing's polygons with the Triangle program of the
// installation (<TRVNHOME>/src/triangle -pqY): one polygon file per new
// region and one for the gas band, written with 17 significant digits so
// that the old surface's points come back exactly onto the structure's.
#ifndef TERVAN_TOPOGRAPHY_TRIMESH_H
#define TERVAN_TOPOGRAPHY_TRIMESH_H

#include <string>
#include <utility>
#include <vector>

#include "mesh/ValueSeq.h"

class Element;
class FieldServer;
class Mesh;
class Material;
class RealData;
class WorkDir;

// Runs every Triangle job first and changes the structure only in Commit,
// so that a failed run leaves the structure as it was. The structure and
// the work directory are not owned and must outlive the object.
class TriMesh {
public:
    TriMesh(FieldServer& f, WorkDir& dir);
    TriMesh(const TriMesh&) = delete;
    TriMesh& operator=(const TriMesh&) = delete;

    // Meshes the closed polygon of `first` followed by `second` as a new
    // region of the material (read in by Commit), with the points of
    // `inner` that lie inside it, at least `gap` from its sides, and those
    // of `near` that lie inside it at least `nearGap` from its sides, among
    // its vertices, and each segment of `edges` whose ends are both
    // vertices (such points of `inner` or `near`, or the polygon's own
    // points) kept as a side of the new cells where it lies inside the
    // polygon, meeting its sides at its ends at most and passing no other
    // vertex by a mere rounding of the points. Throws TervanError
    // when Triangle fails or writes no mesh.
    void callTri(const LocationSeq& first, const LocationSeq& second, const Material& material,
                 const LocationSeq& inner = LocationSeq(), double gap = 0.0,
                 const std::vector<std::pair<Location, Location>>& edges = {},
                 const LocationSeq& near = LocationSeq(), double nearGap = 0.0);
    // Meshes the gas band over the surface (N points) up to a flat top
    // 1e-5 cm above its shallowest point across the gas mesh's lateral
    // extent, split in pieces about 1e-5 cm long: flag 0 for a surface
    // running from the largest y to the smallest, any other flag for the
    // reverse.
    void outputGasData(const LocationSeq& surface, int flag);
    // Reads every region made, then the gas band into the cleared gas mesh.
    // Each new node takes the values of a node of an older mesh on its
    // point (for a region's node, an older node of its material), else, with `from` given, the values interpolated in the
    // element of `from` holding it (else the fields' zero). With the
    // cells the regions replace given (`band`, triangles of `from`), each
    // region's stored node fields are given back those cells' integral
    // over its area (KeepPatchIntegrals). A failed read deletes the regions
    // already read and rethrows.
    void Commit(::Mesh* from = nullptr, const std::vector<Element*>& band = {});

    // What KeepPatchIntegrals left over in a region Commit read: the
    // excess of a field, and the places of the region's corners (its
    // border's old nodes among them), from which the caller takes it once
    // the region is joined to the cells it kept (TakeExcessAround).
    struct Excess {
        const Material* material;
        std::vector<std::pair<RealData*, double>> fields;
        std::vector<Location> corners;
    };
    const std::vector<Excess>& excess() const { return excess_; }

    // The polygon file text of the points as one closed polygon, with the
    // inner points as vertices, and the segments of `joined` (pairs of
    // indices into the points followed by the inner points).
    static std::string PolyText(const LocationSeq& points, const LocationSeq& inner = LocationSeq(),
                                const std::vector<std::pair<int, int>>& joined = {});

private:
    std::string RunJob(const std::string& name, const LocationSeq& points, const LocationSeq& inner = LocationSeq(),
                       const std::vector<std::pair<int, int>>& joined = {});

    FieldServer& f_;
    WorkDir& dir_;
    std::vector<std::pair<std::string, const Material*>> regions_;
    std::string gas_;
    std::vector<Excess> excess_;
};

#endif
