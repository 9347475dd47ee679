#include "topography/StepGuard.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "adapt/SurfaceSlivers.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Element.h"
#include "mesh/GeomInfo.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "fields/OctTree.h"
#include "mesh/Outline.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "structure/StructureFile.h"
#include "topography/GmshRemesh.h"

namespace {

struct Polygon {
    std::vector<Location> corners;
    const Mesh* mesh;
};

std::vector<Polygon> Elements(FieldServer& f) {
    std::vector<Polygon> out;
    std::vector<Mesh*> meshes(f.bulkMeshes().begin(), f.bulkMeshes().end());
    if (f.gasMesh() != nullptr && std::find(meshes.begin(), meshes.end(), f.gasMesh()) == meshes.end())
        meshes.push_back(f.gasMesh());
    for (Mesh* m : meshes) {
        if (m == nullptr) continue;
        ElementIter it = m->elements();
        while (++it) {
            Element* e = it.current();
            if (e == nullptr || e->dimension() != 2) continue;
            NodeSeq nodes;
            e->nodes(nodes);
            Polygon p{{}, m};
            for (Node* n : nodes) p.corners.push_back(n->position());
            out.push_back(std::move(p));
        }
    }
    return out;
}

double Area(const std::vector<Location>& c) { return 0.5 * CellTwiceArea(c); }

std::string MaterialOf(const Mesh* m) { return FieldServer::RegionOf(*m).pdbName(); }

// The structure's coordinates in the user's length unit.
std::string Where(const Location& p) {
    std::ostringstream os;
    os << "(x = " << p.x / simopts.lengthScale << ", y = " << p.y / simopts.lengthScale << ") um";
    return os.str();
}

// Errors of the user's words and settings keep their text; what a mesher,
// the remeshing or the mesh code says is not the user's business.
// What to change when a step runs out of memory: a finer spacing or
// another time would take as much or more.
const char* const kMoreMemory =
    "Run it with more memory: a higher address-space limit (ulimit -v), fewer other programs running, or `fs "
    "delete` of the structures no longer needed";

// What follows the refusal's head when a remeshing program failed (it
// could not start, ran out of memory or exited non-zero) or Gmsh returned
// a mesh without a region the step asked for: what stopped the step, in
// the program's words where they name no path, and a change that works.
// Empty for any other error.
std::string MesherFailure(const TervanError& e, const GuardedStepInfo& info) {
    const std::vector<std::string>& c = e.Code();
    if (c.size() < 2 || c[1] != "REMESH") return "";
    std::string text = e.what();
    const std::string triangle = "the Triangle road (pdbSet LevelSet gmsh 0)";
    if (c.size() == 2) {
        const std::string made = "the mesh that Gmsh made ";
        if (text.rfind(made, 0) != 0) return "";
        std::string what = text.substr(made.size());
        what = what.substr(0, what.find("; the structure is left as it was"));
        const std::string lacks = "lacks the region ";
        if (what.rfind(lacks, 0) != 0) return "Gmsh returned a mesh that " + what + ". Try " + triangle;
        const std::string region = what.substr(lacks.size());
        const std::string head = "Gmsh returned a mesh without the region " + region +
                                 " of the new structure: it could not mesh " + region;
        if (!info.thin.empty()) return head + ". " + info.thin;
        return head + " (a part of it thinner than Gmsh's smallest cell is dropped so). Try " + triangle + " or " +
               info.hint;
    }
    const std::string& program = c[2];
    const bool gmsh = program == "gmsh";
    // The program's own words, on one line; a report that names a path
    // (the work files) keeps its first line only.
    if (text.find('/') != std::string::npos) text = text.substr(0, text.find('\n'));
    for (size_t k = text.find("\n  "); k != std::string::npos; k = text.find("\n  ", k)) text.replace(k, 3, "; ");
    auto said = [&](const char* what) { return text.find(what) != std::string::npos; };
    // A program the loader could not map for want of address space exits
    // 127, as one missing from PATH does; the loader says which.
    const bool memory = said("failed to map segment") || said("annot allocate memory") || said("out of memory") ||
                        said("bad_alloc") || said("died of signal 9");
    const std::string name = gmsh ? "Gmsh" : "\"" + program + "\"";
    std::string out = "the mesher " + name +
                      (memory                              ? " ran out of memory"
                       : said("could not be started") || said("cannot run") || said("status 127") ? " could not start"
                                                                                                 : " failed") +
                      " (" + text + "). ";
    if (gmsh && memory) return out + "Try " + triangle + ", which needs less memory. " + kMoreMemory;
    if (gmsh) return out + "Try " + triangle + " or " + info.hint;
    if (memory) return out + kMoreMemory;
    return out + "Try " + info.hint;
}

bool OwnRefusal(const TervanError& e, const std::string& command) {
    const std::string text = e.what();
    if (text.rfind(command + ": ", 0) == 0) return true;
    const std::vector<std::string>& c = e.Code();
    if (c.size() < 2) return false;
    // A remeshing program that cannot run, exits non-zero or returns a mesh
    // without the regions asked for is named with what it said; a report
    // that names a path in the installation is not passed on.
    if (c[1] == "REMESH" && text.find('/') == std::string::npos &&
        (c.size() >= 3 || text.rfind("the mesh that Gmsh made", 0) == 0))
        return true;
    static const std::set<std::string> own = {"TOPOGRAPHY", "ETCH", "MASK", "GRID", "NOSTRUCTURE", "MACHINE"};
    return own.count(c[1]) != 0;
}

}  // namespace

std::map<std::string, double> MaterialAreas(FieldServer& f) {
    std::map<std::string, double> out;
    for (const Polygon& p : Elements(f)) out[MaterialOf(p.mesh)] += std::fabs(Area(p.corners));
    return out;
}

StructureFault CheckStructure(FieldServer& f, const std::map<std::string, double>& kept) {
    StructureFault fault;
    const std::vector<Polygon> elements = Elements(f);
    if (elements.empty()) return fault;
    Location lo = elements.front().corners.front(), hi = lo;
    for (const Polygon& p : elements)
        for (const Location& c : p.corners) {
            lo = Location(std::min(lo.x, c.x), std::min(lo.y, c.y), 0.0);
            hi = Location(std::max(hi.x, c.x), std::max(hi.y, c.y), 0.0);
        }
    const double box = (hi.x - lo.x) * (hi.y - lo.y);
    const double size = std::max(hi.x - lo.x, hi.y - lo.y);
    auto set = [&](const std::string& what, const Location& at, const Mesh* m) {
        fault.what = what;
        fault.where = at;
        fault.material = m != nullptr ? MaterialOf(m) : "";
        return fault;
    };
    // Each element: a positive area, its sides counted by their ends.
    std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, std::vector<const Mesh*>> sides;
    double total = 0;
    for (const Polygon& p : elements) {
        const size_t n = p.corners.size();
        bool flat = true;
        for (size_t i = 2; i < n && flat; ++i) flat = Orient2D(p.corners[0], p.corners[i - 1], p.corners[i]) == 0;
        // Flat too by the element geometry's measure (twice the area
        // against the longest side squared), which refuses a cell whose
        // corners lie on one line but for rounding.
        double side2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const Location d = p.corners[(i + 1) % n] - p.corners[i];
            side2 = std::max(side2, d.Dot(d));
        }
        flat = flat || !(std::fabs(2.0 * Area(p.corners)) > geom::kFlat * side2);
        if (flat) return set("an element of no area", p.corners[0], p.mesh);
        total += std::fabs(Area(p.corners));
        for (size_t i = 0; i < n; ++i) {
            std::pair<double, double> a(p.corners[i].x, p.corners[i].y),
                b(p.corners[(i + 1) % n].x, p.corners[(i + 1) % n].y);
            if (b < a) std::swap(a, b);
            sides[{a, b}].push_back(p.mesh);
        }
    }
    const double on = 1e-9 * size;
    auto border = [&](const Location& a, const Location& b) {
        for (int axis = 0; axis < 2; ++axis) {
            const double va = axis == 0 ? a.x : a.y, vb = axis == 0 ? b.x : b.y;
            const double l = axis == 0 ? lo.x : lo.y, h = axis == 0 ? hi.x : hi.y;
            if ((std::fabs(va - l) <= on && std::fabs(vb - l) <= on) ||
                (std::fabs(va - h) <= on && std::fabs(vb - h) <= on))
                return true;
        }
        return false;
    };
    for (const auto& [ends, meshes] : sides) {
        const Location a(ends.first.first, ends.first.second, 0.0), b(ends.second.first, ends.second.second, 0.0);
        const Location mid = (a + b) * 0.5;
        if (meshes.size() > 2) return set("elements that overlap", mid, meshes.front());
        if (meshes.size() == 1 && !border(a, b))
            return set("a side that the region beside it does not share (the interface does not share its nodes)", mid,
                       meshes.front());
    }
    if (std::fabs(total - box) > 1e-9 * box) return set("regions that do not fill the structure's box", lo, nullptr);
    const std::map<std::string, double> now = MaterialAreas(f);
    for (const auto& [material, area] : kept) {
        const auto it = now.find(material);
        const double after = it != now.end() ? it->second : 0.0;
        if (std::fabs(after - area) > 1e-9 * box) {
            for (const Polygon& p : elements)
                if (MaterialOf(p.mesh) == material)
                    return set("a change to a material the step does not etch or deposit", p.corners[0], p.mesh);
            fault.what = "a material the step does not etch or deposit gone";
            fault.material = material;
            return fault;
        }
    }
    return fault;
}

namespace {

// A cell of a material (not the gas) of `now` whose centre lies in the gas
// of `before`, and so does every point `clear` from it across and along:
// material where a step that only takes material away found gas.
StructureFault MaterialWhereGasWas(FieldServer& now, FieldServer& before, double clear) {
    StructureFault fault;
    const Mesh* gas = before.gasMesh();
    if (gas == nullptr) return fault;
    OctTree& tree = before.GetOctTree();
    auto inGas = [&](const Location& q) {
        Element* e = tree.GetElementAt(q);
        return e != nullptr && e->mesh() == gas;
    };
    for (const Polygon& p : Elements(now)) {
        if (p.mesh == now.gasMesh() || p.corners.empty()) continue;
        Location c(0.0, 0.0, 0.0);
        for (const Location& q : p.corners) c = c + q;
        c = c / static_cast<double>(p.corners.size());
        if (!inGas(c) || !inGas(c + Location(clear, 0.0, 0.0)) || !inGas(c - Location(clear, 0.0, 0.0)) ||
            !inGas(c + Location(0.0, clear, 0.0)) || !inGas(c - Location(0.0, clear, 0.0)))
            continue;
        fault.what = "cells where the gas was";
        fault.where = c;
        fault.material = MaterialOf(p.mesh);
        return fault;
    }
    return fault;
}

}  // namespace

void RunGuarded(FieldServer& f, const GuardedStepInfo& info, const std::function<void()>& step) {
    if (f.dimension() != 2) {
        step();
        return;
    }
    std::unique_ptr<FieldServer> backup = CopyStructure(f);
    backup->SetName(f.name());
    std::map<std::string, double> kept;
    if (!info.touchesAll) {
        kept = MaterialAreas(f);
        for (auto it = kept.begin(); it != kept.end();) {
            const bool gas = f.gasMesh() != nullptr && it->first == MaterialOf(f.gasMesh());
            if (gas || info.touched.count(it->first) != 0)
                it = kept.erase(it);
            else
                ++it;
        }
    }
    const std::string head = info.command + " " + info.material + ": refused, the structure is kept as it was: ";
    std::string message;
    std::string inner;
    std::unique_ptr<TervanError> own;
    try {
        step();
        if (info.carried != nullptr)
            for (const auto& [material, area] : *info.carried) {
                const auto it = kept.find(material);
                if (it != kept.end()) it->second -= area * simopts.lengthScale * simopts.lengthScale;
            }
        if (info.checkResult && fs != nullptr && fs->dimension() == 2) {
            StructureFault fault = CheckStructure(*fs, kept);
            if (!fault && info.takesAway > 0.0) fault = MaterialWhereGasWas(*fs, *backup, 0.5 * info.takesAway);
            if (fault) {
                message = head + "the new mesh would have " + fault.what +
                          (fault.material.empty() ? "" : " in " + fault.material) + " near " + Where(fault.where) +
                          ". Try " + info.hint;
            }
        }
    } catch (const TervanError& e) {
        inner = e.what();
        const std::vector<std::string>& c = e.Code();
        if (c.size() >= 4 && c[1] == "OUTLINE") {
            // The outline stage's check names where the new outline fails.
            const std::string what = inner.substr(inner.find(" has ") + 5);
            message = head + "the outline of the new surface of " + info.material + " would have " + what + " near " +
                      Where(Location(std::stod(c[2]), std::stod(c[3]), 0.0)) + ". Try " + info.hint;
        } else if (const std::string mesher = MesherFailure(e, info); !mesher.empty()) {
            message = head + mesher;
        } else if (c.size() >= 2 && c[1] == "MEMORY") {
            // A size checked against the memory left: it says what needs how much.
            message = head + "out of memory (" + inner + "). " + kMoreMemory;
        } else if (OwnRefusal(e, info.command)) {
            message = e.what();
            own = std::make_unique<TervanError>(e);
        } else {
            message = head + "the new surface of " + info.material + " could not be meshed. Try " + info.hint;
        }
    } catch (const std::bad_alloc&) {
        message = head + "out of memory. " + kMoreMemory;
    }
    if (message.empty()) return;
    backup->Compute(1);
    InstallStructure(fs != nullptr ? *fs : f, std::move(backup));
    if (own) throw TervanError(*own);
    // What the remeshing itself said stays out of the message, for the
    // error code's last word.
    throw TervanError(message, {"TERVAN", "TOPOGRAPHY", "REFUSED", inner});
}
