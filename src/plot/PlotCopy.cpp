#include "plot/PlotCopy.h"

#include <algorithm>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <utility>

#include "fields/AniMesh.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Location.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/StructureHold.h"
#include "structure/FsCommand.h"

void EliminateDuplicates(std::vector<double>& v, double eps) {
    if (v.size() < 2) return;
    size_t kept = 1;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] - v[kept - 1] > eps) v[kept++] = v[i];
    v.resize(kept);
}

void ShortenDirect(std::vector<double>& v, std::size_t limit) {
    while (v.size() > limit && v.size() > 1) {
        size_t best = 0;
        double gap = v[1] - v[0];
        for (size_t i = 1; i + 1 < v.size(); ++i)
            if (v[i + 1] - v[i] < gap) {
                gap = v[i + 1] - v[i];
                best = i;
            }
        v[best] = (v[best] + v[best + 1]) / 2;
        v.erase(v.begin() + static_cast<long>(best) + 1);
    }
}

// The values form a linked list; the gaps wait in a binary heap keyed by
// (gap, index of the gap's left value). An entry is current while its left
// value is alive and the gap to its right neighbour still has that size;
// others are skipped when they come up. Indexes keep the list order, so the
// smallest current key is the first smallest gap, as the direct scan finds.
void Shorten(std::vector<double>& v, std::size_t limit) {
    size_t n = v.size();
    if (n <= limit || n < 2) return;
    std::vector<long> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = static_cast<long>(i) - 1;
        next[i] = i + 1 < n ? static_cast<long>(i) + 1 : -1;
    }
    struct Gap {
        double gap;
        long left;
        bool operator>(const Gap& o) const { return gap != o.gap ? gap > o.gap : left > o.left; }
    };
    std::vector<Gap> heap;
    heap.reserve(n + 16);
    for (size_t i = 0; i + 1 < n; ++i) heap.push_back({v[i + 1] - v[i], static_cast<long>(i)});
    std::make_heap(heap.begin(), heap.end(), std::greater<Gap>());
    auto push = [&](long l) {
        heap.push_back({v[next[l]] - v[l], l});
        std::push_heap(heap.begin(), heap.end(), std::greater<Gap>());
    };
    size_t count = n;
    while (count > limit && count > 1) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<Gap>());
        Gap g = heap.back();
        heap.pop_back();
        long l = g.left;
        long r = next[l];
        if (r < 0 || v[r] - v[l] != g.gap) continue;
        v[l] = (v[l] + v[r]) / 2;
        long q = next[r];
        next[l] = q;
        if (q >= 0) prev[q] = l;
        next[r] = -2;
        if (prev[l] >= 0) push(prev[l]);
        if (q >= 0) push(l);
        --count;
    }
    std::vector<double> out;
    out.reserve(count);
    for (long i = 0; i >= 0; i = next[i]) out.push_back(v[i]);
    v.swap(out);
}

std::vector<double> PlotAxisLines(FieldServer& f, int axis) {
    if (axis >= f.dimension()) return {0.0};
    std::vector<double> v;
    for (Mesh* m : f.meshes()) {
        if (m->kind() == Mesh::kGas) continue;
        for (Node* n : m->Nodes())
            if (n != nullptr) v.push_back(n->position().get(axis));
    }
    std::sort(v.begin(), v.end());
    EliminateDuplicates(v, Location::epsilon);
    Shorten(v, kPlotLinesMax);
    return v;
}

namespace {

struct PlotState {
    std::vector<double> lines[3];
    // The copy when it is held out of fslist.
    std::unique_ptr<FieldServer> unlisted;
};

// Never destroyed: a copy deleted at exit would run the structures' delete
// hooks, this map's among them, while statics are being torn down.
std::map<const FieldServer*, PlotState>& States() {
    static auto* states = new std::map<const FieldServer*, PlotState>;
    return *states;
}

bool Listed(const FieldServer* f) {
    if (fslist == nullptr) return false;
    for (FieldServer* g : *fslist)
        if (g == f) return true;
    return false;
}

// A new, empty plot copy for f, linked to it.
FieldServer* NewCopy(FieldServer& f, PlotState& state) {
    std::string name = f.name() + "Plot";
    // The copy must not change the tolerance its structure works with.
    std::unique_ptr<FieldServer> copy;
    {
        FieldServer::KeepTolerance keep;
        copy = std::make_unique<FieldServer>(name);
    }
    FieldServer* c = copy.get();
    if (fslist != nullptr && findfs(name) == nullptr) {
        fslist->append(copy.release());
        state.unlisted.reset();
    } else {
        state.unlisted = std::move(copy);
    }
    f.SetPlotCopy(c);
    return c;
}

}  // namespace

FieldServer* MakePlot(FieldServer& f) {
    InstallPlotCopy();
    PlotState& state = States()[&f];
    FieldServer* copy = f.plotCopy();
    if (copy != nullptr && !f.plotStale()) return copy;
    f.ClearPlotStale();
    f.coordinates().compact();
    for (int a = 0; a < 3; ++a) state.lines[a] = PlotAxisLines(f, a);
    if (copy == nullptr || (copy != state.unlisted.get() && !Listed(copy)))
        copy = NewCopy(f, state);
    else
        copy->clear();
    copy->SetDimension(f.dimension());
    // The lines are strictly ascending by more than Location::epsilon, so
    // Generate takes them as they are.
    auto& grid = static_cast<AniMesh&>(copy->MakeBulkAni(*MakeMaterial("PlotMat")));
    grid.Generate(state.lines[0], state.lines[1], state.lines[2]);
    return copy;
}

const std::vector<double>& PlotGridLines(FieldServer& f, int axis) {
    MakePlot(f);
    return States()[&f].lines[axis];
}

void InstallPlotCopy() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    FieldServer::makePlot = [](FieldServer& f) { return MakePlot(f); };
    FieldServer::AddDeleteHook([](FieldServer& f) {
        auto it = States().find(&f);
        if (it == States().end()) return;
        // The copy held here goes with its structure; take it out of the
        // map first, since deleting it runs this hook again.
        FieldServer* linked = f.plotCopy();
        std::unique_ptr<FieldServer> copy = std::move(it->second.unlisted);
        States().erase(it);
        if (linked == copy.get()) linked = nullptr;
        copy.reset();
        // So does the one in fslist, where nothing could reach it again
        // but its name (a structure emptied or put in another's place has
        // already taken it out), unless it is current or a running command
        // holds it.
        if (linked != nullptr && linked != fs && !StructureHold::Held(linked) && Listed(linked))
            fslist->subtract(linked);
    });
}
