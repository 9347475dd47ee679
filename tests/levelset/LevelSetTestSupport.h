// A structure list with the current structure "Main" of a chosen dimension,
// the repair pass installed, plots off and printing captured; level grids
// over boxes with a field filled from a function of the node position.
#ifndef TERVAN_TESTS_LEVELSET_LEVELSETTESTSUPPORT_H
#define TERVAN_TESTS_LEVELSET_LEVELSETTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "adapt/Repair.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "levelset/LevelGrid.h"
#include "levelset/LevelSet.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Node.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace leveltest {

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallRepairPass();
        savedList_ = fslist;
        savedFs_ = fs;
        savedNoplot_ = NOPLOT;
        NOPLOT = true;
        fslist = new FieldServerList(5);
        fs = new FieldServer("Main");
        fslist->append(fs);
        Location::epsilon = 1e-12;
    }
    void TearDown() override {
        delete fslist;
        fslist = savedList_;
        fs = savedFs_;
        NOPLOT = savedNoplot_;
        Location::epsilon = epsilon_;
    }
    // A level grid over [lo, hi] at spacing h on a new level structure of
    // Main (of dimension d), with "Top" set to phi(position).
    AniMesh& Grid(int d, const Location& lo, const Location& hi, double h) {
        fs->SetDimension(d);
        FieldServer* lvl = FSLVL(*fs);
        AniMesh* g = newAniMesh(*lvl, lo, hi, h);
        Location::epsilon = 1e-12;
        return *g;
    }
    RealData& Fill(AniMesh& g, const char* name, const std::function<double(const Location&)>& phi) {
        RealData& f = *GetLvlRealData(g, name, 0);
        for (Node* n : g.Nodes()) f[*n] = phi(n->position());
        return f;
    }

    out::Capture quiet_;

private:
    FieldServerList* savedList_ = nullptr;
    FieldServer* savedFs_ = nullptr;
    bool savedNoplot_ = false;
    double epsilon_ = Location::epsilon;
};

// A constant normal speed.
class ConstSpeed : public VelocityLevel {
public:
    ConstSpeed(LevelSet& ls, double f) : VelocityLevel(ls, 0), f_(f) {}
    double Velocity(const Location&, const Node&, const Node&) override { return f_; }
    void Precompute() override {}

private:
    double f_;
};

}  // namespace leveltest

#endif
