// The fixture of the remeshing tests.
#ifndef TERVAN_TESTS_TOPOGRAPHY_REMESHTESTSUPPORT_H
#define TERVAN_TESTS_TOPOGRAPHY_REMESHTESTSUPPORT_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "../structure/StructureTestSupport.h"
#include "adapt/Repair.h"
#include "fields/AniMesh.h"
#include "fields/DataFields.h"
#include "levelset/LevelSet.h"
#include "levelset/TopBottom.h"
#include "levelset/VelocityLevel.h"
#include "mesh/MeshKinds.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace remeshtest {

constexpr double kUm = 1e-4;

// 0.5 um of oxide on 1 um of silicon, 2 um wide.
constexpr const char* kOxideOnSilicon =
    "line x loc=0 tag=top spacing=0.05; line x loc=0.5 tag=mid spacing=0.05;"
    "line x loc=1.5 tag=bot spacing=0.2;"
    "line y loc=0 tag=l spacing=0.1; line y loc=2 tag=r spacing=0.1;"
    "region oxide xlo=top xhi=mid ylo=l yhi=r; region silicon xlo=mid xhi=bot ylo=l yhi=r; init";

// A structure built by a script, with the remeshing's programs and a
// private TMPDIR, and the level set of its top surface advanced by the
// engine.
class RemeshTest : public structuretest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        InstallRepairPass();
        saved_ = NOPLOT;
        NOPLOT = true;
        setenv("TRVNHOME", TERVAN_HOME_DIR, 1);
        base_ = ::testing::TempDir();
        std::string templ = base_ + "deposition-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        tmp_ = templ;
        const char* given = std::getenv("TMPDIR");
        hadTmpdir_ = given != nullptr;
        if (hadTmpdir_) savedTmpdir_ = given;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override {
        // The process's own TMPDIR for the tests that follow.
        if (hadTmpdir_) {
            setenv("TMPDIR", savedTmpdir_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        rmdir(tmp_.c_str());
        NOPLOT = saved_;
        BuildTest::TearDown();
    }

    // Moves the top surface by `dist` (cm; positive grows) on a level-set
    // grid of the given spacing and box, and hands the level set to `then`.
    void Advance(double dist, const std::function<void(AniMesh&, RealData&)>& then, double spacing = 0.05 * kUm,
                 const Location& lo = Location(-0.5 * kUm, 0, 0), const Location& hi = Location(0.5 * kUm, 2 * kUm, 0)) {
        ElementSeq s(64);
        static_cast<GasMesh*>(fs->gasMesh())->SurfaceElements(s);
        TopBottomLevelSet tb(s, spacing, lo, hi);
        struct Up : VelocityLevel {
            explicit Up(LevelSet& l) : VelocityLevel(l, 0) {}
            void Precompute() override {}
            double sign = 1.0;
            double Velocity(const Location&, const Node&, const Node&) override { return sign * 0.1e-4; }
        } up(*tb.top());
        up.sign = dist < 0 ? -1.0 : 1.0;
        tb.top()->speed = &up;
        tb.top()->band = 5 * tb.grid()->MinGridSpace();
        tb.Run(std::fabs(dist) / 0.1e-4, 0, true);
        then(*tb.grid(), *tb.topValues());
        tb.top()->speed = nullptr;
    }

    std::map<std::string, double> Areas() {
        std::map<std::string, double> out;
        for (Mesh* m : fs->bulkMeshes()) {
            ElementIter it = m->elements();
            while (++it) out[FieldServer::RegionOf(*m).pdbName()] += it.current()->Size();
        }
        return out;
    }

    int TmpEntries() {
        int n = 0;
        if (DIR* d = opendir(tmp_.c_str())) {
            while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    out::Capture quiet_;
    bool saved_ = false;
    bool hadTmpdir_ = false;
    std::string savedTmpdir_;
    std::string base_, tmp_;
};

}  // namespace remeshtest

#endif
