// The tensor-product grid input: grid lines at constant x, y or z
// (`line`) and rectangular material regions bounded by tagged lines
// (`region`), collected in the process-wide builder `TensorInit`. Expand
// turns the lines of each direction into a graded coordinate vector and the
// region tags into index ranges, from which the structure is built.
//
// Lengths are held in centimetres.
#ifndef TERVAN_STRUCTURE_TENSORPRODUCT_H
#define TERVAN_STRUCTURE_TENSORPRODUCT_H

#include <array>
#include <optional>
#include <string>

#include "math/Vector.h"
#include "shell/Container.h"

class AniMesh;
class Coordinate;
class FieldServer;
class Material;
class Mesh;

// One `line` command.
class DataLine {
public:
    DataLine(double location, double spacing, std::optional<std::string> tag)
        : tag(std::move(tag)), location(location), spacing(spacing), request(spacing) {}
    DataLine(const DataLine&) = delete;
    DataLine& operator=(const DataLine&) = delete;

    // The spacing stored for a line given without one.
    static constexpr double kNoSpacing = 1e38;

    std::optional<std::string> tag;
    double location;
    // As given: minus the user's spacing (cm), or kNoSpacing. After
    // expansion: the positive spacing used.
    double spacing;
    // The spacing as given, which every expansion starts from, so that
    // expanding twice gives the same grid.
    double request;
    // Position of the line's coordinate in its direction's vector; set by
    // TensorProduct::LineExpand (-1 before).
    int index = -1;
};

template <>
struct ContainerTraits<DataLine> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = false;
    static const char* name() { return "DataLine"; }
};
TERVAN_CONTAINERS(DataLine);

// One `region` command: a material over the box between six tagged lines.
class UserReg {
public:
    // The slots of the tags and index bounds.
    enum Side { kXlo = 0, kXhi, kYlo, kYhi, kZlo, kZhi };

    // The material is not owned (regions live for the whole run).
    UserReg(Material* material, int aniso) : material(material), aniso(aniso) {}
    UserReg(const UserReg&) = delete;
    UserReg& operator=(const UserReg&) = delete;

    // Makes the region's mesh in f (for the material "Gas" the structure's
    // gas mesh, made by the first gas region and shared by the others,
    // else a bulk mesh) with f's quad flag, and records it.
    Mesh& MakeMesh(FieldServer& f);

    Material* material;
    // The region mesh made for this record when the structure is built
    // (owned by the structure); null before.
    Mesh* mesh = nullptr;
    int aniso;
    // Tag texts of the bounding lines, indexed by Side; none where not given.
    std::optional<std::string> tag[6];
    // Index bounds by Side, in coordinate indices of each direction: a low
    // bound is inclusive, a high bound exclusive. Set by Expand.
    int bound[6] = {0, 1, 0, 1, 0, 1};
};

template <>
struct ContainerTraits<UserReg> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = false;
    static const char* name() { return "UserReg"; }
};
TERVAN_CONTAINERS(UserReg);

class TensorProduct {
public:
    enum Direction { kX = 0, kY = 1, kZ = 2 };

    TensorProduct();
    TensorProduct(const TensorProduct&) = delete;
    TensorProduct& operator=(const TensorProduct&) = delete;

    // The line list of a direction.
    DataLineList& Lines(Direction d) { return d == kX ? xLines : d == kY ? yLines : zLines; }

    // The `line` command's step: appends a line to the direction's list.
    // spacing is encoded as in DataLine. A location below the last line's
    // is reported on standard error and dropped (returns false). Throws
    // TervanError, adding nothing, for a location that is not a finite
    // number or that coincides with the last line's (within
    // Location::epsilon): it would give cells of zero length.
    bool AddLine(Direction d, double location, double spacing, std::optional<std::string> tag);
    // Appends a region record (this builder owns it).
    void AddRegion(UserReg* region) { regions.append(region); }

    // The coordinate index of the first line carrying the tag exactly;
    // -1 when there is no tag, -2 when no line carries it.
    static int TagMap(const DataLineList& lines, const char* tag);
    // Fills coords with the graded coordinates of the lines and sets every
    // line's index and used spacing; lists the coordinates on standard
    // output unless quiet. Fewer than two lines give the single coordinate
    // 0. Throws TervanError (nothing changed) when the grid would hold more
    // points than an int counts.
    static void LineExpand(int quiet, DataLineList& lines, VectorDynamic& coords);
    // Expands the three directions, sets nx, ny and nz, maps every region's
    // tags to index bounds and sets the dimension of the current structure
    // (when there is one). Throws TervanError, changing nothing, when a tag
    // names no line of its direction ("Xlo tag not found <tag>" and its
    // siblings; of the first region with a missing tag, the last missing
    // tag in the order xlo, xhi, ylo, yhi, zlo, zhi) or when the grid is
    // too large.
    void Expand(int quiet);
    // Deletes every region with a tag that names no line of its direction
    // and keeps the others and the lines, so that only the dropped regions
    // need entering again. Throws TervanError after dropping, one line per
    // dropped region: the missing-tag message of Expand followed by ": the
    // <material> region was dropped, enter it again"; returns quietly when
    // every tag is found.
    void DropUntagged();
    // Throws what Expand would throw (a missing tag, a grid too large),
    // changing nothing; answers the number of coordinates Expand would give
    // in x, y and z (the gas line not counted).
    std::array<long long, 3> Check() const;
    // Throws TervanError, changing nothing, for input that Expand accepts
    // but MakeAll with these flags cannot build: no material "Gas" (without
    // nogas), an anisotropic gas region, with radius an
    // anisotropic region or a grid reaching a radius of 0 or less (the gas
    // line included), and in 3D without quad an anisotropic region beside
    // tetrahedral regions or gas.
    void CheckBuild(int nogas, int radius, int top, int quad = 0) const;
    // Deletes every line and region record.
    void clear();

    // Building, after Expand. MakeAll empties f, sets its dimension from
    // the lines, adds the gas region (unless nogas), makes the points, one
    // mesh per region (one gas mesh for all gas regions) filled with its
    // cells (a cell covered by several regions belongs to the earliest;
    // the gas region comes first), prints
    // "Points: ", "Nodes: ", "Edges: ", "Faces: " and "Volumes: " with
    // their totals and builds the interface meshes (not without
    // interfaces: for a caller whose repair pass deletes and builds them
    // again). With radius, x is the radius and y the angle in degrees.
    // Input that CheckBuild refuses is a programming error here.
    void MakeAll(FieldServer& f, int nogas, int radius, int top, bool interfaces = true);
    // Fills the mesh of an anisotropic region with the tensor-product grid
    // of the lines in its index ranges, on the points MakeCoords made; a
    // region whose ranges hold no cell stays empty.
    void GenerateAniso(FieldServer& f, const UserReg& r, AniMesh& mesh) const;
    // Puts the gas region in front: a layer 1e-5 cm thick before the
    // smallest x (top) or after the largest.
    void AddGas(int top);
    // Empties f and makes the grid points, x fastest, then y, then z.
    void MakeCoords(FieldServer& f, int radius);
    // Makes the cells of the region at list position r in its mesh.
    void MakeElements(FieldServer& f, int r, Mesh& mesh);
    // The list position of the first region whose index bounds hold every
    // given index of each direction (low <= index < high); -1 when none.
    int Region(int i0, int i1) const;
    int Region(int i0, int i1, int j0, int j1) const;
    int Region(int i0, int i1, int j0, int j1, int k0, int k1) const;
    // The position of grid point (i, j, k) in the structure's point list.
    int CoordIndex(int i, int j, int k) const { return i + (k * ny + j) * nx; }
    // One cell from its corners: c0 = (i-1, j-1), c1 = (i, j-1), c2 = (i,
    // j), c3 = (i-1, j) at z index k, then c4 .. c7 the same at k-1. In two
    // dimensions two triangles cut along c0-c2 when the corners' mean y is
    // above 0, else along c1-c3 (a quadrilateral with the mesh's quad flag).
    // In three dimensions five tetrahedra: with even parity (i + j + k of
    // the cell's c2 corner) the diagonals of all six sides start at c0, c2,
    // c5 and c7, with odd parity at c1, c3, c4 and c6, so that neighbouring
    // cells, in any mesh, agree on the diagonal of their shared side (a
    // brick with the quad flag).
    static void MakeEdge(Mesh& m, Coordinate& c0, Coordinate& c1);
    static void MakeFace(Mesh& m, Coordinate* const c[4]);
    static void MakeVolume(Mesh& m, Coordinate* const c[8], int parity);
    // 3 with a z line, else 2 with a y line, else 1.
    int Dimension() const;

    DataLineList xLines{10}, yLines{10}, zLines{10};
    // The coordinates of each direction, cm.
    VectorDynamic x{100}, y{100}, z{100};
    // The number of coordinates of each direction.
    int nx = 100, ny = 100, nz = 100;
    // In command order (the builder puts the gas region in front).
    UserRegList regions{10};
};

// The process-wide builder of the `line`, `region` and `init` commands.
extern TensorProduct TensorInit;

#endif
