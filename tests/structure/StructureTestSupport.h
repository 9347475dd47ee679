// Shared pieces of the structure-input tests: an interpreter with the input
// commands registered, over emptied process-wide inputs.
#ifndef TERVAN_TESTS_STRUCTURE_STRUCTURETESTSUPPORT_H
#define TERVAN_TESTS_STRUCTURE_STRUCTURETESTSUPPORT_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "mesh/Volume.h"
#include "mesh/Location.h"
#include "shell/Command.h"
#include "shell/Options.h"
#include "structure/BlockCommands.h"
#include "structure/FsCommand.h"
#include "structure/InitCommands.h"
#include "structure/StructCommand.h"
#include "structure/MixedMesh.h"
#include "structure/TensorCommands.h"
#include "structure/TensorProduct.h"

namespace structuretest {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        silicon = MakeMaterial("Silicon");
        oxide = MakeMaterial("Oxide");
        Location::epsilon = 1e-12;  // as the start-up structure sets it for microns
        TensorInit.clear();
        UserMesh.begin();
        interp_ = Tcl_CreateInterp();
        Register("line", LineCommand_tcl);
        RegisterCommand(interp_, "region", RegionCommand_tcl);
        RegisterCommand(interp_, "vertex", VertexCommand_tcl);
        RegisterCommand(interp_, "block", Block_tcl);
        RegisterCommand(interp_, "mesh", Mixed_tcl);
    }
    void TearDown() override {
        Tcl_DeleteInterp(interp_);
        TensorInit.clear();
        UserMesh.begin();
        simopts.lengthScale = scale_;
        Location::epsilon = epsilon_;
    }
    void Register(const char* name, CommandHandler handler) { RegisterCommand(interp_, name, handler); }
    int Run(const std::string& script) { return Tcl_Eval(interp_, script.c_str()); }
    std::string Result() const { return Tcl_GetStringResult(interp_); }
    MixedMesh& mm() { return UserMesh; }

    Material* silicon = nullptr;
    Material* oxide = nullptr;

private:
    Tcl_Interp* interp_ = nullptr;
    double scale_ = simopts.lengthScale;
    double epsilon_ = Location::epsilon;
};

// The input commands over a structure list of its own: "Main", current,
// and the commands init, build, fs and struct; the material Gas exists.
class BuildTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        gas = MakeMaterial("Gas");
        savedList_ = fslist;
        savedFs_ = fs;
        fslist = new FieldServerList(5);
        fs = new FieldServer("Main");
        fslist->append(fs);
        Location::epsilon = 1e-12;
        for (const auto& c : {std::pair<const char*, CommandHandler>{"init", initialize_tcl},
                              {"build", Build_tcl},
                              {"fs", fs_tcl},
                              {"struct", structure_tcl}})
            Register(c.first, c.second);
    }
    void TearDown() override {
        delete fslist;
        fslist = savedList_;
        fs = savedFs_;
        CommandTest::TearDown();
    }
    // Runs the script, expecting success.
    void Ok(const std::string& script) { ASSERT_EQ(Run(script), TCL_OK) << script << ": " << Result(); }

    Material* gas = nullptr;

private:
    FieldServerList* savedList_ = nullptr;
    FieldServer* savedFs_ = nullptr;
};

// The cells of the meshes of the structure's dimension (gas included), as
// the sorted point numbers of their sides: a conforming structure has each
// side inside the box shared by exactly two cells and each side on the
// box's surface held by one.
struct Conformity {
    double measure = 0.0;    // summed length, area or volume of the cells
    double box = 0.0;        // the measure of the points' bounding box
    int cells = 0;
    int badSides = 0;        // sides held by a wrong number of cells
};

inline Conformity CheckConformity(FieldServer& f) {
    Conformity c;
    int d = f.dimension();
    CoordinateList& pts = f.coordinates();
    pts.compact();
    Location lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    for (Coordinate* p : pts) {
        lo = Location(std::min(lo.x, p->x()), std::min(lo.y, p->y()), std::min(lo.z, p->z()));
        hi = Location(std::max(hi.x, p->x()), std::max(hi.y, p->y()), std::max(hi.z, p->z()));
    }
    c.box = hi.x - lo.x;
    if (d >= 2) c.box *= hi.y - lo.y;
    if (d >= 3) c.box *= hi.z - lo.z;
    double tol = 1e-9 * (hi - lo).Length();
    auto onBox = [&](const std::vector<int>& side) {
        for (int axis = 0; axis < d; ++axis)
            for (double wall : {lo.get(axis), hi.get(axis)}) {
                bool all = true;
                for (int i : side) all = all && std::fabs(pts[i]->get(axis) - wall) <= tol;
                if (all) return true;
            }
        return false;
    };
    std::map<std::vector<int>, int> sides;
    NodeSeq nodes(8);
    for (Mesh* m : f.meshes()) {
        if (m->dim() != d || m->kind() == Mesh::kInterface) continue;
        ElementIter it = m->elements();
        while (++it) {
            Element& e = *it.current();
            ++c.cells;
            c.measure += e.Size();
            std::vector<std::vector<int>> own;
            if (d == 1) {
                e.nodes(nodes);
                for (Node* n : nodes) own.push_back({n->point()->ListIndex()});
            } else if (d == 2) {
                const Face& face = static_cast<const Face&>(e);
                for (int i = 0; i < face.LoopCount(); ++i) {
                    const Edge& g = *face.LoopData()[i].edge;
                    own.push_back({g.head()->point()->ListIndex(), g.tail()->point()->ListIndex()});
                }
            } else {
                const Volume& v = static_cast<const Volume&>(e);
                for (int i = 0; i < v.FaceCount(); ++i) {
                    v.FaceData()[i]->nodes(nodes);
                    std::vector<int> side;
                    for (Node* n : nodes) side.push_back(n->point()->ListIndex());
                    own.push_back(side);
                }
            }
            for (auto& side : own) {
                std::sort(side.begin(), side.end());
                ++sides[side];
            }
        }
    }
    for (const auto& [side, count] : sides)
        if (count != (onBox(side) ? 1 : 2)) ++c.badSides;
    return c;
}

}  // namespace structuretest

#endif
