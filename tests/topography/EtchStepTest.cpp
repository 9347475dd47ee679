#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>

#include "RemeshTestSupport.h"
#include "shell/Error.h"
#include "topography/EtchStep.h"

namespace {

using remeshtest::kUm;

// 0.5 um of oxide on silicon, 2 um wide; the etch step run straight from
// C++, without the command.
class EtchStepTest : public remeshtest::RemeshTest {
protected:
    void SetUp() override {
        RemeshTest::SetUp();
        Ok(remeshtest::kOxideOnSilicon);
    }

    // The oxide's smallest x (cm).
    double OxideTop() {
        double top = 1.0;
        for (Mesh* m : fs->bulkMeshes())
            if (FieldServer::RegionOf(*m).pdbName() == "Oxide")
                for (Node* n : m->Nodes()) top = std::min(top, n->position().x);
        return top;
    }

    static EtchStep Isotropic(const Material& m, double rate, double time) {
        EtchStep step;
        step.material = &m;
        step.model = EtchModel::kIsotropic;
        step.rate = rate;
        step.time = time;
        step.spacing = 0.02;
        return step;
    }
};

struct RemovalCase {
    double rate, time, removed;  // um/min, min, um
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << "rate " << c.rate << " time " << c.time;
}

class EtchStepRemoval : public EtchStepTest, public ::testing::WithParamInterface<RemovalCase> {};

// rate * time of oxide goes, in the default length scale (um): the surface
// and the oxide's area follow, the silicon stays, and the step reports its
// time. A zero depth changes nothing and says nothing.
TEST_P(EtchStepRemoval, IsotropicEtchRemovesRateTimesTime) {
    const RemovalCase c = GetParam();
    const std::string md5 = fs->md5_hash();
    quiet_.out.clear();
    RunEtch(*fs, Isotropic(*oxide, c.rate, c.time));
    const std::string printed = quiet_.out;
    if (c.removed == 0.0) {
        EXPECT_EQ(fs->md5_hash(), md5);
        EXPECT_EQ(printed, "");
        return;
    }
    const double h = 0.02 * kUm;
    EXPECT_NEAR(OxideTop(), c.removed * kUm, h);
    std::map<std::string, double> areas = Areas();
    EXPECT_NEAR(areas["Oxide"], (0.5 - c.removed) * kUm * 2 * kUm, h * 2 * kUm);
    EXPECT_NEAR(areas["Silicon"], 1.0 * kUm * 2 * kUm, 1e-6 * kUm * kUm);
    EXPECT_NE(printed.find("Total Etch Time "), std::string::npos) << printed;
    EXPECT_EQ(TmpEntries(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, EtchStepRemoval,
                         ::testing::Values(RemovalCase{0.1, 2.0, 0.2}, RemovalCase{0.3, 0.5, 0.15},
                                           RemovalCase{0.0, 1.0, 0.0}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// The silicon under the oxide is not on the surface: the oxide goes at 1 %
// of the rate, 1 nm, less than a tenth of the level-set grid's spacing, so
// the step changes nothing, says so and succeeds, as in one dimension.
TEST_F(EtchStepTest, BuriedMaterialChangesNothingAndSaysSo) {
    const std::string md5 = fs->md5_hash();
    const FieldServer* before = fs;
    quiet_.out.clear();
    RunEtch(*fs, Isotropic(*silicon, 0.1, 1.0));
    EXPECT_EQ(fs, before);
    EXPECT_EQ(fs->md5_hash(), md5);
    EXPECT_NE(quiet_.out.find("etch: nothing of Silicon is exposed"), std::string::npos) << quiet_.out;
}

}  // namespace
