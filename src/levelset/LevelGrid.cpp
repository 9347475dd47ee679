#include "levelset/LevelGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <utility>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/EntityPool.h"
#include "mesh/Node.h"
#include "shell/MemoryBudget.h"
#include "shell/Output.h"
#include "shell/PdbAccess.h"
#include "shell/Shell.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"
#include "structure/FsCommand.h"

const char* const kSurfaceLeftGrid = "the surface left the level-set grid";

namespace {

// Names are formatted into 512-byte buffers: at most 511 characters.
std::string LevelName(const std::string& base, const char* suffix) {
    std::string s = base + suffix;
    if (s.size() > 511) s.resize(511);
    return s;
}

FieldServer* Lookup(const std::string& name) { return fslist == nullptr ? nullptr : findfs(name); }

RealData* FieldOf(FieldServer* level, const char* base, int index) {
    if (level == nullptr)
        throw LevelSetError("no level structure for the current structure");
    std::string name = base;
    if (index == 1) name += "Mid";
    if (index == 2) name += "Prev";
    if (RealData* d = level->RealFindMatch(name)) return d;
    return new RealData(*level, Element::kNode, name.c_str());
}

}  // namespace

FieldServer* GetFSLVL(const FieldServer& s) { return Lookup(LevelName(s.name(), "Level")); }

FieldServer* GetOldFSLVL(const FieldServer& s) { return Lookup(LevelName(s.name(), "LevelOld")); }

namespace {

// A new, empty level structure for s, in no list.
std::unique_ptr<FieldServer> MakeLevel(const FieldServer& s) {
    auto level = std::make_unique<FieldServer>(LevelName(s.name(), "Level"));
    level->SetDimension(s.dimension());
    level->CleanandRepair();
    return level;
}

// The structure of fslist bearing the name, other than `except`; null when
// none. Empty slots are passed over: the list may be deleting its
// structures one by one.
FieldServer* ListedNamed(const std::string& name, const FieldServer* except) {
    if (fslist == nullptr) return nullptr;
    for (FieldServer* g : *fslist)
        if (g != nullptr && g != except && g->name() == name) return g;
    return nullptr;
}

// The level structures of a name go with the last structure of that name:
// one put in another's place (a remeshing, a structure read back, a step
// put back) finds its predecessor's, which stay, but after `fs delete`
// nothing could reach them again. One that is current or held by a
// running command stays.
void DropLevelsOf(FieldServer& f) {
    if (fslist == nullptr || ListedNamed(f.name(), &f) != nullptr) return;
    for (const char* suffix : {"Level", "LevelOld"}) {
        FieldServer* level = ListedNamed(LevelName(f.name(), suffix), &f);
        if (level == nullptr || level == fs || StructureHold::Held(level)) continue;
        fslist->subtract(level);
    }
}

// Puts the level structure in fslist as s's one, after renaming an
// existing one to N + "LevelOld" and deleting an older N + "LevelOld".
FieldServer* Adopt(FieldServer& s, std::unique_ptr<FieldServer> made) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        FieldServer::AddDeleteHook([](FieldServer& f) { DropLevelsOf(f); });
    }
    if (FieldServer* cur = Lookup(LevelName(s.name(), "Level"))) {
        if (FieldServer* old = GetOldFSLVL(s)) {
            if (fs == old) fs = nullptr;
            fslist->subtract(old);
        }
        cur->SetName(LevelName(s.name(), "LevelOld"));
    }
    FieldServer* level = made.release();
    if (fslist != nullptr) fslist->append(level);
    return level;
}

}  // namespace

FieldServer* FSLVL(FieldServer& s) { return Adopt(s, MakeLevel(s)); }

AniMesh* NewLevelGrid(FieldServer& s, const Location& lo, const Location& hi, double h) {
    std::unique_ptr<FieldServer> level = MakeLevel(s);
    AniMesh* grid = nullptr;
    try {
        grid = newAniMesh(*level, lo, hi, h);
    } catch (const std::bad_alloc&) {
        // What the half-made grid took is free for any use again.
        level.reset();
        EntityPool::Trim();
        throw;
    }
    Adopt(s, std::move(level));
    return grid;
}

RealData* GetLvlRealData(AniMesh&, const char* base, int index) {
    return FieldOf(fs == nullptr ? nullptr : GetFSLVL(*fs), base, index);
}

RealData* GetOldLvlRealData(AniMesh&, const char* base, int index) {
    return FieldOf(fs == nullptr ? nullptr : GetOldFSLVL(*fs), base, index);
}

RealData* GridRealData(AniMesh& grid, const char* name) {
    auto& level = static_cast<FieldServer&>(grid.server());
    if (RealData* d = level.RealFindMatch(name)) return d;
    return new RealData(level, Element::kNode, name);
}

std::vector<double> LevelAxisLines(double lo, double hi, double h, bool oneWhenEmpty) {
    double extent = hi - lo;
    long n = std::lround(extent / h);  // halves away from zero
    if (n % 2 != 0) n += 1;
    if (n <= 0) {
        if (oneWhenEmpty) return {hi};
        return {};
    }
    std::vector<double> v(static_cast<size_t>(n));
    v[0] = lo;
    double step = n > 1 ? extent / static_cast<double>(n - 1) : 0.0;
    for (long i = 1; i + 1 < n; ++i) v[static_cast<size_t>(i)] = v[static_cast<size_t>(i - 1)] + step;
    if (n > 1) v[static_cast<size_t>(n - 1)] = hi;
    return v;
}

namespace {

// Bytes a level grid takes per point (the node, its coordinate, its share
// of the grid's edges, faces or volumes and of the engine's node fields),
// by dimension: about 650 measured on 2D grids and 1300 on 3D ones, with a
// margin, so that a grid the check lets through is made.
constexpr double kLevelBytesPerPoint[4] = {0.0, 800.0, 800.0, 1600.0};

// The point count of one axis as LevelAxisLines makes it.
double AxisPoints(double lo, double hi, double h, bool oneWhenEmpty) {
    double n = std::round((hi - lo) / h);
    if (std::fmod(n, 2.0) != 0.0) n += 1.0;
    if (n <= 0.0) return oneWhenEmpty ? 1.0 : 0.0;
    return n;
}

}  // namespace

double LevelGridPoints(int dimension, const Location& lo, const Location& hi, double h) {
    if (!(h > 0.0) || !std::isfinite(h)) return std::nan("");
    double n = AxisPoints(lo.x, hi.x, h, false);
    if (dimension >= 2) n *= AxisPoints(lo.y, hi.y, h, false);
    if (dimension >= 3) n *= AxisPoints(lo.z, hi.z, h, true);
    return n;
}

void CheckLevelGridMemory(const std::string& command, const std::string& setting, int dimension, const Location& lo,
                          const Location& hi, double h) {
    const double points = LevelGridPoints(dimension, lo, hi, h);
    if (std::isnan(points)) return;  // newAniMesh refuses the spacing itself
    char count[64];
    std::snprintf(count, sizeof count, "%.6g", points);
    CheckMemory(command, setting + " (a level-set grid of " + count + " points)", points * kLevelBytesPerPoint[std::clamp(dimension, 1, 3)]);
}

AniMesh* newAniMesh(FieldServer& level, const Location& lo, const Location& hi, double h) {
    CheckLevelGridMemory("level set", "the level-set spacing", level.dimension(), lo, hi, h);
    {
        std::ostringstream os;
        os << "Limits left and right " << lo.y << " " << hi.y << "\n";
        out::Write(os.str());
    }
    if (!(h > 0) || !std::isfinite(h)) throw LevelSetError("the level-set spacing must be a positive number");
    std::vector<double> x = LevelAxisLines(lo.x, hi.x, h, false);
    std::vector<double> y = level.dimension() >= 2 ? LevelAxisLines(lo.y, hi.y, h, false) : std::vector<double>{hi.y};
    std::vector<double> z = level.dimension() >= 3 ? LevelAxisLines(lo.z, hi.z, h, true) : std::vector<double>{hi.z};
    if (x.size() < 2 || y.empty() || (level.dimension() >= 2 && y.size() < 2))
        throw LevelSetError("the level-set box is narrower than one grid spacing");
    {
        std::ostringstream os;
        os << "Levelset mesh contains " << x.size() * y.size() * z.size() << " points\n";
        out::Write(os.str());
    }
    auto& grid = static_cast<AniMesh&>(level.MakeBulkAni(*MakeMaterial("LevelMat")));
    grid.Generate(x, y, z);
    level.CleanandRepair();
    return &grid;
}

bool IsInterpolationEnabled() {
    if (tcl_interp == nullptr) return false;
    int available = 0;
    PdbPath path{"LevelSet", "interpolate", "enable"};
    if (pdbIsAvailable(tcl_interp->interp(), available, path) != 0 || available == 0) return false;
    long v = 0;
    if (pdbgetInt(tcl_interp->interp(), v, path) != 0) return false;
    return v != 0;
}

namespace {

std::set<StructureWatch*>& Watches() {
    static auto* watches = new std::set<StructureWatch*>;
    return *watches;
}

}  // namespace

void ForgetWatched(FieldServer& f) {
    for (StructureWatch* w : Watches())
        if (w->f_ == &f) w->f_ = nullptr;
}

StructureWatch::StructureWatch(FieldServer& f) : f_(&f) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        FieldServer::AddDeleteHook([](FieldServer& g) { ForgetWatched(g); });
    }
    Watches().insert(this);
}

StructureWatch::~StructureWatch() { Watches().erase(this); }

std::vector<int> GridSlots(const AniMesh& g) {
    std::vector<int> slots(static_cast<size_t>(g.nx()) * g.ny() * g.nz(), -1);
    for (int k = 0; k < g.nz(); ++k)
        for (int j = 0; j < g.ny(); ++j)
            for (int i = 0; i < g.nx(); ++i) {
                Node* n = g.At(i, j, k);
                slots[static_cast<size_t>(i) + static_cast<size_t>(g.nx()) * (j + static_cast<size_t>(g.ny()) * k)] =
                    n == nullptr ? -1 : n->Slot();
            }
    return slots;
}
