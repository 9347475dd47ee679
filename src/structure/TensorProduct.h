// The tensor-product grid input: grid lines at constant x, y or z
// (`line`) and rectangular material regions bounded by tagged lines
// (`region`), collected in the process-wide builder `TensorInit`. Expand
// turns the lines of each direction into a graded coordinate vector and the
// region tags into index ranges, from which the structure is built.
//
// Lengths are held in centimetres.
#ifndef TERVAN_STRUCTURE_TENSORPRODUCT_H
#define TERVAN_STRUCTURE_TENSORPRODUCT_H

#include <optional>
#include <string>

#include "math/Vector.h"
#include "shell/Container.h"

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
    // Deletes every line and region record.
    void clear();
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
