// The level structure of a topography step and its regular grid. A level
// set never lives on the structure it changes: each step makes a second
// structure named after the current one with "Level" appended, whose only
// mesh is a tensor-product grid of the material "LevelMat"; every level-set
// quantity is a node field of it. The structure of the step before stays
// one step longer under the name with "LevelOld" appended. Both go when
// the last structure of the name is deleted (`fs delete`, the end of the
// run), unless one is current or held; a structure put in another's place
// of the same name keeps them.
//
// GridView gives the level-set code constant-time access to a node field
// by grid index (ix + nx*(iy + ny*iz)).
#ifndef TERVAN_LEVELSET_LEVELGRID_H
#define TERVAN_LEVELSET_LEVELGRID_H

#include <cstdint>
#include <string>
#include <vector>

#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Location.h"
#include "shell/Error.h"

class FieldServer;
class Node;

// Refusals of the level-set engine that input can cause (a surface that
// leaves the grid, values that are no longer finite, geometry the engine
// cannot read).
class LevelSetError : public TervanError {
public:
    explicit LevelSetError(const std::string& message) : TervanError(message, {"TERVAN", "LEVELSET"}) {}
};

// The message of a surface that left the grid or vanished.
extern const char* const kSurfaceLeftGrid;

// Makes the level structure of s (N + "Level", appended to fslist), after
// renaming an existing one to N + "LevelOld" and deleting an older
// N + "LevelOld". The current structure does not change.
FieldServer* FSLVL(FieldServer& s);
// FSLVL and newAniMesh on it in one: the grid is made before the level
// structure joins fslist and before the older ones are renamed or deleted,
// so that a grid refused or running out of memory half-way leaves the
// level structures as they were (the half-made one deleted).
AniMesh* NewLevelGrid(FieldServer& s, const Location& lo, const Location& hi, double h);
// The structures N + "Level" and N + "LevelOld" of s, or null.
FieldServer* GetFSLVL(const FieldServer& s);
FieldServer* GetOldFSLVL(const FieldServer& s);

// The level field of the base name and variant (0 the name, 1 + "Mid",
// 2 + "Prev") on the level structure (the old one) of the current
// structure, made on nodes when missing. The grid argument is not used.
// Refused (LevelSetError) when that level structure does not exist.
RealData* GetLvlRealData(AniMesh& grid, const char* base, int index);
RealData* GetOldLvlRealData(AniMesh& grid, const char* base, int index);

// The grid of the box [lo, hi] at about the spacing h, made on the level
// structure: per axis the nearest integer to extent/h points (made even),
// spaced evenly, the last at hi exactly; a z extent under half a spacing
// gives the single line hi.z. A grid the process cannot hold is refused
// first (CheckLevelGridMemory, command "level set").
AniMesh* newAniMesh(FieldServer& level, const Location& lo, const Location& hi, double h);
// The node field of that name on the grid's own structure (made when
// missing): what the engine uses, so that a level set never reads a field
// of another structure than its grid's.
RealData* GridRealData(AniMesh& grid, const char* name);

// The number of points newAniMesh makes for the box and spacing in a
// structure of that dimension, counted without making them (a double: a
// spacing far below the box's extent gives more points than any integer
// holds); NaN for a spacing that is not a positive number.
double LevelGridPoints(int dimension, const Location& lo, const Location& hi, double h);
// Refuses (CheckMemory of shell/MemoryBudget.h, code {"TERVAN", "MEMORY"})
// a level grid of the box and spacing that the process cannot hold, before
// anything is made. `setting` names what drives the grid's size in the
// command's own words, for example "the spacing 1e-08 um from time and
// grid"; the message adds the grid's point count. newAniMesh refuses the
// same through this check with a plain "the level-set spacing"; a command
// calls it first, before its level structure is made, to name its setting.
void CheckLevelGridMemory(const std::string& command, const std::string& setting, int dimension, const Location& lo,
                          const Location& hi, double h);

// The grid lines of one axis as newAniMesh makes them.
std::vector<double> LevelAxisLines(double lo, double hi, double h, bool oneWhenEmpty);

// Follows a level structure: null once the structure is deleted, so that a
// level set or speed model that outlives its structure (a script deleting
// it) leaves its fields alone instead of touching freed memory.
void ForgetWatched(FieldServer& f);

class StructureWatch {
public:
    explicit StructureWatch(FieldServer& f);
    ~StructureWatch();
    StructureWatch(const StructureWatch&) = delete;
    StructureWatch& operator=(const StructureWatch&) = delete;
    FieldServer* get() const { return f_; }

private:
    friend void ForgetWatched(FieldServer& f);
    FieldServer* f_;
};

// Whether "LevelSet" "interpolate" "enable" is a non-zero integer.
bool IsInterpolationEnabled();

// Direct access to a node field of the grid by grid index. Valid while the
// grid's nodes stay (the level structure never adds any).
template <class Data>
class GridView {
public:
    using Value = typename Data::Value;
    GridView() = default;
    // slots: GridSlots of the grid, kept alive by the caller.
    GridView(Data& d, const AniMesh& g, const std::vector<int>& slots);
    Value& operator[](long i) const { return base_[slot_ != nullptr ? slot_[i] : i]; }
    bool valid() const { return base_ != nullptr; }

private:
    Value* base_ = nullptr;
    const int* slot_ = nullptr;
};

// The value slot of every grid node, by grid index.
std::vector<int> GridSlots(const AniMesh& g);

template <class Data>
GridView<Data>::GridView(Data& d, const AniMesh& g, const std::vector<int>& slots) {
    if (static_cast<const MeshHost*>(&d.server()) != &g.server())
        throw LevelSetError("a level-set field of another structure than its grid");
    auto* a = d.MeshArray(Element::kNode, g.Index());
    if (a == nullptr) {
        d.AddElement(Element::kNode);
        a = d.MeshArray(Element::kNode, g.Index());
    }
    base_ = a->data();
    // Nodes made in grid order usually hold the slot of their index; the
    // view then skips the table.
    bool identity = true;
    for (size_t i = 0; i < slots.size() && identity; ++i) identity = slots[i] == static_cast<int>(i);
    slot_ = identity ? nullptr : slots.data();
}

using RealView = GridView<RealData>;
using IntView = GridView<IntData>;

#endif
