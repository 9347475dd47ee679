#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "RemeshTestSupport.h"
#include "fields/Region.h"
#include "topography/StepGuard.h"
#include "topography/Strip.h"

namespace {

using remeshtest::kUm;

class StripFixture : public remeshtest::RemeshTest {
protected:
    // The area of a material's regions in um2.
    double AreaOf(const std::string& material) {
        const std::map<std::string, double> a = MaterialAreas(*fs);
        const auto it = a.find(material);
        return it == a.end() ? 0.0 : it->second / (kUm * kUm);
    }
};

// A nitride block 0.1 thick on silicon, y 0 to 1; over it an oxide film
// 0.1 thick from y 0 to 0.4 that lies on the nitride alone, a gap, and an
// oxide from y 0.6 on that runs past the nitride's end down onto the
// silicon (y 1 to 1.5).
TEST_F(StripFixture, AFilmOnTheStrippedLayerAloneGoesWithItAndOneHeldElsewhereStays) {
    const Material& nitride = *MakeMaterial("Nitride");
    Ok("line x loc=0 tag=t spacing=0.05; line x loc=0.1 tag=m spacing=0.05; line x loc=0.2 tag=s spacing=0.05;"
       "line x loc=1 tag=b spacing=0.2;"
       "line y loc=0 tag=l spacing=0.1; line y loc=0.4 tag=g0 spacing=0.1; line y loc=0.6 tag=g1 spacing=0.1;"
       "line y loc=1 tag=e spacing=0.1; line y loc=1.5 tag=f spacing=0.1; line y loc=2 tag=r spacing=0.1;"
       "region silicon xlo=s xhi=b ylo=l yhi=r; region nitride xlo=m xhi=s ylo=l yhi=e;"
       "region oxide xlo=t xhi=m ylo=l yhi=g0; region gas xlo=t xhi=m ylo=g0 yhi=g1;"
       "region oxide xlo=t xhi=m ylo=g1 yhi=f; region oxide xlo=m xhi=s ylo=e yhi=f;"
       "region gas xlo=t xhi=s ylo=f yhi=r; init");
    const double oxide = AreaOf("Oxide");
    ASSERT_NEAR(oxide, 0.04 + 0.09 + 0.05, 1e-12);
    EXPECT_TRUE(PiecesHeldByNothing(*fs).empty());
    std::map<std::string, double> carried;
    EXPECT_EQ(StripMaterial(*fs, nitride, &carried), 2);
    fs->CleanandRepair();
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_NEAR(carried["Oxide"], 0.04, 1e-12);
    EXPECT_NEAR(AreaOf("Nitride"), 0.0, 1e-15);
    EXPECT_NEAR(AreaOf("Oxide"), 0.09 + 0.05, 1e-12);
    EXPECT_NEAR(AreaOf("Silicon"), 0.8 * 2, 1e-12);
    EXPECT_FALSE(CheckStructure(*fs));
}

}  // namespace
