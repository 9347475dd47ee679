/*
 * Checks the implant code from its inputs to its profiles: moment files, the tables that tie
 * materials to models and files, the beam frame, the analytic profiles, the profiles interpolated
 * from tables on disk, and the limits on a beam. The tests write small synthetic files into one
 * scratch directory, let the readers or models load them, and compare the results with numbers
 * worked out by hand. Tests of the table-driven models begin with BoronTable(), which writes the
 * tables and points IMPLOC() at them. The directory, IMPLOC() and the table BoronTable() returns
 * are shared across the process, so a test that redirects IMPLOC() puts it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "batch/SolutionID.h"
#include "doping/ImpData.h"
#include "doping/ImpFrame.h"
#include "doping/Implant.h"
#include "doping/ImplantTables.h"
#include "doping/ImplantWork.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"

#include "ScratchDir.h"

namespace {

// One directory for the whole run, removed at its end.
std::string TempDir() {
    // A function-local static, so the directory is made at the first call and lasts until the
    // program exits; paths handed out earlier stay usable in later tests.
    static const tervan_test::ScratchDir dir("tervan-implant");
    return dir.Path();
}

std::string Write(const std::string& name, const std::string& text) {
    std::string path = TempDir() + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned. A file of the same name is replaced, which the model choice test uses for
    // BoronOxide.
    std::ofstream(path) << text;
    return path;
}

const Material* Silicon() { return MakeMaterial("Silicon"); }

// The mass set here is separate from the mass given to MakeImpData: the tests pair Boron with 11
// and also with 49, for a second table.
SolutionID& Species(const char* name, int mass) {
    SolutionID& s = AddNewSolID(name);
    s.SetImplantable(true);
    s.SetAtomicMass(mass);
    return s;
}

// Gives the message of the TervanError that f throws. If f returns normally there is no message
// text and the caller's comparison fails; an exception of another type passes through and fails
// the test.
std::string Refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const TervanError& e) {
        return e.what();
    }
    return "";
}

// ------------------------------------------------------------ moment files

TEST(MomentFile, InterpolatesBetweenRowsAndFromZeroBelowTheFirst) {
    // Columns are energy in keV, range, spread, skewness, kurtosis and lateral spread. Comment
    // lines at the top and between the rows must not disturb the interpolation.
    std::string f = Write("two.mom", "* star comment\n10 0.1 0.02 -0.2 3.2 0.03\n# hash comment\n"
                                     "20 0.3 0.04 -0.4 3.6 0.05\n");
    struct Case {
        double energy;
        int code;
        double range, spread, skew, kurt, lat;
    } cases[] = {
        {15, 0, 0.2, 0.03, -0.3, 3.4, 0.04},
        {20, 0, 0.3, 0.04, -0.4, 3.6, 0.05},
        {5, 0, 0.05, 0.01, -0.1, 1.6, 0.015},
        {10, 0, 0.1, 0.02, -0.2, 3.2, 0.03},
    };
    // 15 keV lies midway between the rows, so the range is (0.1 + 0.3) / 2 = 0.2. 5 keV lies
    // midway between zero and the first row, so all five moments are halved, the kurtosis too: 3.2
    // becomes 1.6.
    for (const Case& c : cases) {
        Moments m;
        EXPECT_EQ(fgtmom(f, c.energy, m), c.code) << c.energy;
        EXPECT_NEAR(m.range, c.range, 1e-12) << c.energy;
        EXPECT_NEAR(m.spread, c.spread, 1e-12) << c.energy;
        EXPECT_NEAR(m.skewness, c.skew, 1e-12) << c.energy;
        EXPECT_NEAR(m.kurtosis, c.kurt, 1e-12) << c.energy;
        EXPECT_NEAR(m.lateral, c.lat, 1e-12) << c.energy;
    }
    Moments m;
    // Above the last row nothing is extrapolated: 25 keV against a last row of 20 gives -4. A file
    // that cannot be opened gives -1.
    EXPECT_EQ(fgtmom(f, 25, m), -4);
    EXPECT_EQ(fgtmom(TempDir() + "/none.mom", 10, m), -1);
    int line = 0;
    // The x stands in the second row, which 15 keV needs as its upper neighbour; the code is -2
    // and the line reported counts from 1.
    EXPECT_EQ(fgtmom(Write("bad.mom", "10 0.1 0.02 0 3 0.03\n20 0.3 x 0 3 0.05\n"), 15, m, &line), -2);
    EXPECT_EQ(line, 2);
}

TEST(MomentFile, ANamedFileThatFailsIsAnErrorNamingFileAndEnergy) {
    ImpData t(nullptr, 11);
    t.AddFile(Silicon(), TempDir() + "/missing.mom");
    EXPECT_NE(Refusal([&] { ReadImpDataFile(t, Silicon(), 30); }).find("missing.mom (Silicon, 30 keV)"),
              std::string::npos);
    // Adding a file for the same material replaces the earlier name, so the message must now name
    // short.mom. Its one row at 10 keV does not reach 30 keV.
    t.AddFile(Silicon(), Write("short.mom", "10 0.1 0.02 0 3 0.03\n"));
    std::string msg = Refusal([&] { ReadImpDataFile(t, Silicon(), 30); });
    EXPECT_NE(msg.find("short.mom"), std::string::npos);
    EXPECT_NE(msg.find("30 keV"), std::string::npos);
    // The row is well formed and matches the energy exactly, but its spread is 0, so the refusal
    // comes from the check of the moments and not from the reading.
    t.AddFile(Silicon(), Write("zero.mom", "10 0.1 0 0 3 0.03\n"));
    EXPECT_NE(Refusal([&] { ReadImpDataFile(t, Silicon(), 10); }).find("invalid moments"), std::string::npos);
}

TEST(MomentFile, AMaterialWithoutAFileIsAVeryDenseMask) {
    ImpData t(nullptr, 11);
    out::Capture cap;
    // No file was added for Nitride, which is a case of its own: a printed notice and a profile of
    // zero range and 1e-9 spread, where a named file that fails is an error.
    Moments m = ReadImpDataFile(t, MakeMaterial("Nitride"), 30);
    EXPECT_EQ(m.range, 0.0);
    EXPECT_EQ(m.spread, 1e-9);
    EXPECT_NE(cap.out.find("Treating the material Nitride as a very dense mask"), std::string::npos);
}

// ------------------------------------------------------------------ tables

TEST(ImpData, TablesBySpeciesAndMassKey) {
    SolutionID& b = Species("Boron", 11);
    ImpData& a = MakeImpData(&b, 11);
    // Species and mass together are the key: the same pair gives back the same object, and 49 in
    // place of 11 gives another.
    EXPECT_EQ(&MakeImpData(&b, 11), &a);
    EXPECT_NE(&MakeImpData(&b, 49), &a);
    EXPECT_EQ(a.GetModel(MakeMaterial("Poly")), kImpNone);
    a.AddModel(Silicon(), kImpPearson);
    a.AddFile(Silicon(), "x.mom");
    // Setting the model a second time overwrites it in the material's entry and must leave the
    // file name stored there alone.
    a.AddModel(Silicon(), kImpGaussian);
    EXPECT_EQ(a.GetModel(Silicon()), kImpGaussian);
    EXPECT_EQ(a.GetFile(Silicon()).value_or(""), "x.mom");
}

TEST(ImpData, A513thMaterialIsRefusedAndChangesNothing) {
    ImpData t(nullptr, 1);
    // Fills the table exactly to its limit, so the next new material is the first one refused. The
    // count and the failed lookup afterwards show that no half-made entry stays behind.
    for (int i = 0; i < ImpData::kMaxMaterials; ++i) t.AddModel(MakeMaterial("M" + std::to_string(i)), kImpPearson);
    EXPECT_EQ(Refusal([&] { t.AddModel(MakeMaterial("Mlast"), kImpPearson); }),
              "Overflowed data table size in ImpData - too many materials");
    EXPECT_EQ(t.count(), ImpData::kMaxMaterials);
    EXPECT_EQ(t.FindMatch(MakeMaterial("Mlast")), -1);
}

// ------------------------------------------------------------------ frame

TEST(ImpFrame, TiltAndRotation) {
    out::Capture cap;
    // The results come back in the globals ImpDir, ImpLat and ImpFnt. In 1D the tilt lengthens the
    // path along x: 1 / cos(60 degrees) = 2.
    ComputeTranslateMatrix(1, 60, 0);
    EXPECT_NEAR(ImpDir.x, 2.0, 1e-12);
    // In 2D at rotation 0 the direction is (cos 7, -sin 7) and the lateral axis (-sin 7, -cos 7),
    // which are perpendicular.
    ComputeTranslateMatrix(2, 7, 0);
    EXPECT_NEAR(ImpDir.x, 0.99255, 1e-5);
    EXPECT_NEAR(ImpDir.y, -0.12187, 1e-5);
    EXPECT_NEAR(ImpLat.x, -0.12187, 1e-5);
    EXPECT_NEAR(ImpLat.y, -0.99255, 1e-5);
    EXPECT_NEAR(ImpFnt.z, -1.0, 1e-12);
    // At these rotations the tilt points out of the simulated plane. The direction keeps no y
    // part, exactly 0 and not merely a rounded cosine, and x carries the 1 / cos(7 degrees) of the
    // longer path.
    for (double r : {90.0, 270.0}) {
        ComputeTranslateMatrix(2, -7, r);
        EXPECT_NEAR(ImpDir.x, 1.0 / std::cos(7 * M_PI / 180), 1e-12);
        EXPECT_EQ(ImpDir.y, 0.0);
    }
    EXPECT_EQ(Refusal([] { ComputeTranslateMatrix(2, 7, 45); }), "Only multiples of 90 allowed in 2D for rotation");
    EXPECT_NE(cap.out.find("Translate Matrix"), std::string::npos);
}

// ------------------------------------------------------------------ models

TEST(Pearson, TypeFromTheDiscriminantAndRefusedMoments) {
    const Material* si = Silicon();
    // With the coefficients written out in the next test, skewness -0.5 and kurtosis 3.5 give c1^2
    // = 0.054 and 4 c0 c2 = 0.068 in units of the spread squared, a negative discriminant and type
    // 4. The moments of the second line give 0.267 against 0.050, real roots and type 6.
    EXPECT_EQ(Pearson(si, 10, 1e14, Moments{1e-5, 1e-6, -0.5, 3.5, 1e-6}).shapeType(), 4);
    EXPECT_EQ(Pearson(si, 10, 1e14, Moments{1e-5, 1e-6, -1.091, 4.8935, 1e-6}).shapeType(), 6);
    // Bounded on both sides: roots 24.7 spreads above and 3.53 below the range.
    Pearson bounded(si, 10, 1e14, Moments{3e-5, 1e-6, -0.48, 3.2746, 1e-6});
    EXPECT_EQ(bounded.shapeType(), 6);
    // The depths straddle the two roots: 3.4 and 3.6 spreads around 3.53, 24.5 and 24.9 around
    // 24.7. The range is 30 spreads deep, so the shallow end also lies inside the material and its
    // zero can be sampled.
    EXPECT_GT(bounded.Vertical(3e-5 + 3.4e-6), 0.0);
    EXPECT_EQ(bounded.Vertical(3e-5 + 3.6e-6), 0.0);
    EXPECT_GT(bounded.Vertical(3e-5 - 24.5e-6), 0.0);
    EXPECT_EQ(bounded.Vertical(3e-5 - 24.9e-6), 0.0);
    EXPECT_NEAR(bounded.IntegrateDose(0, bounded.Maxdepth()) / 1e14, 1.0, 1e-9);
    // Skewness 0 and kurtosis 3 are the moments of a Gaussian: 2b - 3g^2 - 6 is 0, and with it c2,
    // by which the root formula divides.
    EXPECT_NE(Refusal([&] { Pearson(si, 10, 1e14, Moments{1e-5, 1e-6, 0.0, 3.0, 1e-6}); }).find("c2 = 0"),
              std::string::npos);
    // No distribution has a kurtosis below 1 + skewness^2, here 5, so 4 is refused and the message
    // names it.
    EXPECT_NE(Refusal([&] { Pearson(si, 10, 1e14, Moments{1e-5, 1e-6, 2.0, 4.0, 1e-6}); }).find("kurtosis 4"),
              std::string::npos);
}

// A bounded profile is 0 at the ends of its support, also at depths a
// rounding away from them, where the two logarithms of its formula no longer
// cancel (phosphorus at 5 keV: both ends' powers positive, the shallow one
// 0.36, so the profile is still 1e-5 of its peak a few roundings away).
TEST(Pearson, ZeroAtAndBesideTheEndsOfABoundedSupport) {
    const Moments mo{6.92e-7, 4.19e-7, 0.9908, 3.7378, 4.73e-7};
    Pearson p(Silicon(), 5, 1e15, mo);
    ASSERT_EQ(p.shapeType(), 6);
    // Works out the ends of the support from the moments independently of the class. The roots lie
    // about 1.38 spreads above and 5.92 spreads below the range, so both ends are at positive
    // depths, the shallow one near 1.14e-7 cm.
    const double g = mo.skewness, b = mo.kurtosis, s = mo.spread;
    const double A = 10 * b - 12 * g * g - 18;
    const double c1 = -g * s * (b + 3) / A, c0 = -s * s * (4 * b - 3 * g * g) / A, c2 = -(2 * b - 3 * g * g - 6) / A;
    const double t = std::sqrt(std::fabs(c1 * c1 - 4 * c0 * c2));
    for (double root : {-0.5 * (c1 - t) / c2, -0.5 * (c1 + t) / c2}) {
        double x = mo.range + root;
        // Backs off 64 representable numbers towards the surface; the next loop then climbs 128 of
        // them, crossing the computed end from inside to outside or the reverse.
        for (int k = 0; k < 64; ++k) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 128; ++k, x = std::nextafter(x, 1.0)) {
            // Starts negative so that a call that throws also fails the range check below instead
            // of passing on a leftover value.
            double v = -1;
            EXPECT_NO_THROW(v = p.Vertical(x)) << "at " << x << " cm, the root at " << mo.range + root;
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0) << v << " at " << x;
            EXPECT_LT(v, 1e-4 * p.Vertical(p.PeakDepth())) << x;
        }
    }
    EXPECT_NEAR(p.IntegrateDose(0, p.Maxdepth()) / 1e15, 1.0, 1e-9);
}

TEST(Gaussian, IntegratesToItsDoseAndPeaksAtDoseOverRoot2PiSigma) {
    Gaussian g(Silicon(), 10, 1e15, Moments{2e-5, 3e-6, 0, 3, 3e-6});
    EXPECT_NEAR(g.IntegrateDose(0, g.Maxdepth()) / 1e15, 1.0, 1e-9);
    EXPECT_NEAR(g.PeakConc() / (1e15 / (std::sqrt(2 * M_PI) * 3e-6)), 1.0, 1e-6);
    EXPECT_EQ(g.DepthEquivalent(0), 0.0);
    // The surface is 6.7 spreads above the range, so the part of the Gaussian cut off there is
    // negligible and half the dose lies above the range itself.
    EXPECT_NEAR(g.DepthEquivalent(0.5 * g.IntegrateDose(0, g.Maxdepth())), 2e-5, 1e-10);
    // About 3e-7 of a Gaussian lies beyond 5 spreads, far more than the 1e-12 left out here, so
    // the depth must be greater than that. It tests the inversion far out in the tail.
    EXPECT_GT(g.DepthEquivalent(1e15 * (1 - 1e-12)), 2e-5 + 5 * 3e-6);
}

// ----------------------------------------------------- dual Pearson, Tasch

// Synthetic tables whose every line tells its indices: range 1 is 0.1 um
// plus 0.01 per energy index, 0.001 per thickness, 1e-4 per tilt, 1e-5 per
// rotation and 1e-6 per dose index; the ratio is 0.95 at 1e13 and 0.9 at 1e15.
struct Tables {
    Tables() {
        std::ostringstream m;
        // Each axis line is a count followed by that many values: energy, tilt, rotation, dose,
        // then thickness. The rows nest in a different order, with thickness directly inside
        // energy and dose innermost.
        m << "# synthetic\n2 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\n3 0 100 500\nskip\n";
        for (int e = 0; e < 2; ++e)
            for (int j = 0; j < 3; ++j)
                for (int t = 0; t < 2; ++t)
                    for (int r = 0; r < 2; ++r) {
                        for (int d = 0; d < 2; ++d) m << Line(e, j, t, r, d) << "\n";
                        // A filler row closes each group of two dose rows. A reader that miscounts
                        // lands on it, and its 9s match no expected value.
                        m << "9 9 9 9 9 9 9 9 9\n";
                    }
        Write("S3iboqz0", m.str());
        std::ostringstream l;
        l << "2 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\nskip\n";
        int n = 0;
        for (int e = 0; e < 2; ++e)
            for (int j = 0; j < 3; ++j)
                for (int t = 0; t < 2; ++t)
                    for (int r = 0; r < 2; ++r)
                        for (int d = 0; d < 2; ++d) l << n++ << " " << 300 + 10 * j << " 40 " << 400 + e << " 30\n";
        Write("BoronLat", l.str());
        Write("BoronOxide", "10 0.09 0.03 0.1 3.5 0.02\n20 0.18 0.05 0.1 3.5 0.04\n");
        std::ostringstream ta;
        ta << "2 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\nskip\n";
        for (int e = 0; e < 2; ++e)
            for (int t = 0; t < 2; ++t)
                for (int r = 0; r < 2; ++r) {
                    // These tables have no thickness axis, and two filler rows follow each dose
                    // group instead of one, so a reader has to skip by a different stride than in
                    // S3iboqz0.
                    for (int d = 0; d < 2; ++d) ta << Line(e, 0, t, r, d) << "\n";
                    ta << "9 9 9 9 9 9 9 9 9\n9 9 9 9 9 9 9 9 9\n";
                }
        for (const char* name : {"S3iasqz0", "S3iphqz0", "S3ibfqz0", "S3iboqz0.LE"}) Write(name, ta.str());
        IMPLOC() = TempDir();
    }
    // In micrometres, with one decimal place per index: e = 1, j = 2, t = 1, r = 1, d = 0 gives
    // 0.11211, so a wrong value shows which index went astray.
    static double R1(int e, int j, int t, int r, int d) { return 0.1 + 0.01 * e + 0.001 * j + 1e-4 * t + 1e-5 * r + 1e-6 * d; }
    static std::string Line(int e, int j, int t, int r, int d) {
        std::ostringstream o;
        o.precision(10);
        o << R1(e, j, t, r, d) << " 0.03 -0.3 3.5 " << 0.25 + 0.01 * e << " 0.05 0.5 4 " << 0.95 - 0.05 * d;
        return o.str();
    }
};

// The static writes the files once, at the first call. Arsenic and Phosphorus are registered here
// because later tests look them up by name. The returned table is shared, so models and files
// added to it remain for the tests that follow.
ImpData& BoronTable() {
    static Tables tables;
    SolutionID& b = Species("Boron", 11);
    Species("Arsenic", 75);
    Species("Phosphorus", 31);
    return MakeImpData(&b, 11);
}

TEST(DualPearson, RecordsAtAxisValuesAndRotationFolding) {
    ImpData& t = BoronTable();
    const double deg = M_PI / 180;
    for (int e = 0; e < 2; ++e)
        for (int ti = 0; ti < 2; ++ti)
            for (int r = 0; r < 2; ++r) {
                // A value on the last axis point brackets with the one before (weight 1).
                DualPearson dp(Silicon(), t, 10 + 10 * e, 1e13, 10 * ti * deg, 45 * r * deg);
                for (int j = 0; j < 3; ++j) {
                    // The first index of record picks the dose neighbour, the second the
                    // thickness. At 1e13 the weight is 0, so entry 0 is the 1e13 row with ratio
                    // 0.95 and entry 1 the 1e15 row with 0.9.
                    EXPECT_NEAR(dp.record(0, j)[0], Tables::R1(e, j, ti, r, 0) * 1e-4, 1e-15) << e << ti << r << j;
                    EXPECT_NEAR(dp.record(0, j)[12], 0.95, 1e-12);
                    EXPECT_NEAR(dp.record(1, j)[12], 0.9, 1e-12);
                    EXPECT_NEAR(dp.record(0, j)[8], (300 + 10 * j) * 1e-8, 1e-18);
                    EXPECT_NEAR(dp.record(0, j)[9], (400 + e) * 1e-8, 1e-18);
                }
                EXPECT_EQ(dp.D0(), 1e13);
                EXPECT_EQ(dp.doseWeight(), 0.0);
            }
    // Folding takes out multiples of 90 and mirrors about 45: 135 leaves 45, 100 leaves 10, and 50
    // becomes 90 - 50 = 40. This function works in degrees, the model's constructor in radians.
    EXPECT_DOUBLE_EQ(FoldRotation(135), 45);
    EXPECT_DOUBLE_EQ(FoldRotation(100), 10);
    EXPECT_DOUBLE_EQ(FoldRotation(50), 40);
    DualPearson a(Silicon(), t, 10, 1e13, 0, 135 * deg), b(Silicon(), t, 10, 1e13, 0, 45 * deg);
    EXPECT_EQ(a.record(0, 1)[0], b.record(0, 1)[0]);
}

TEST(DualPearson, AHighDoseRaisesTheFirstShareAndThickLayersUseTheOxideRecord) {
    ImpData& t = BoronTable();
    // Ratio 0.9 at 1e15 becomes 1 - 0.1 * 8e15 / 1.6e16 = 0.95.
    DualPearson dp(Silicon(), t, 10, 1.6e16, 0, 0);
    EXPECT_NEAR(dp.record(1, 0)[12], 0.95, 1e-12);
    // The lower dose row keeps its 0.95; the same scaling would have made it 1 - 0.05 / 2 = 0.975.
    EXPECT_NEAR(dp.record(0, 0)[12], 0.95, 1e-12);
    Tasch ta(Silicon(), MakeImpData(MatchSolutionID("Arsenic"), 75), 10, 1.6e16, 0, 0);
    EXPECT_NEAR(ta.parameters(1)[12], 0.95, 1e-12);
    // 2e-5 cm lies beyond the last thickness, an extra point at 1.5e-5 that is not on the file's
    // axis. Its record takes the range of 0.09 um from the 10 keV row of BoronOxide and gives
    // nearly the whole dose to the first component.
    dp.SetThickness(2e-5);
    EXPECT_NEAR(dp.PeakDepth(), 0.09e-4, 1e-15);
    EXPECT_NEAR(dp.ratio(1), 0.999999, 1e-12);
    EXPECT_NEAR(dp.thicknessAxis().back(), 1.5e-5, 1e-20);
}

TEST(DualPearson, DoseMatchingUsesBothComponents) {
    ImpData& t = BoronTable();
    // 15 keV and 1e14 both fall between axis points, so energy and dose are really interpolated
    // here.
    DualPearson dp(Silicon(), t, 15, 1e14, 0, 0);
    dp.SetThickness(0);
    EXPECT_NEAR(dp.IntegrateDose(0, dp.Maxdepth()) / 1e14, 1.0, 1e-6);
    for (double x : {1e-6, 1.2e-5, 3e-5})
        EXPECT_NEAR(dp.Vertical(x), dp.ComponentVertical(0, x) + dp.ComponentVertical(1, x), 1e-9 * dp.Vertical(x));
    // DepthEquivalent is the inverse of IntegrateDose: the depth it finds for half the dose must
    // integrate back to 5e13.
    double half = dp.DepthEquivalent(5e13);
    EXPECT_NEAR(dp.IntegrateDose(0, half) / 5e13, 1.0, 1e-6);
}

TEST(Tasch, TableBySpeciesCautionBlocksAndLowEnergyPhosphorus) {
    ImpData& boron = BoronTable();
    ImpData& bf2 = MakeImpData(MatchSolutionID("Boron"), 49);
    EXPECT_EQ(Tasch::TableName(boron), "/S3iboqz0.LE");
    EXPECT_EQ(Tasch::TableName(bf2), "/S3ibfqz0");
    ImpData& as = MakeImpData(MatchSolutionID("Arsenic"), 75);
    ImpData& p = MakeImpData(MatchSolutionID("Phosphorus"), 31);
    out::Capture cap;
    // The caution blocks, whole: neutral texts that name no one.
    Tasch a(Silicon(), as, 3, 1e14, 0, 0);
    // Compares the full output, so an additional line printed by the constructor would fail too.
    // The capture is emptied before the phosphorus case for the same reason.
    EXPECT_EQ(cap.out,
              "\n**********\n*Caution*: Profile obtained by interpolation between \n"
              " SIMS data at 5keV and a Monte Carlo simulation at 0.5 keV.\n**********\n");
    cap.out.clear();
    Tasch ph(Silicon(), p, 12, 1e14, 0, 0);
    EXPECT_EQ(cap.out,
              "\n***********\n*Caution*: Interpolation between 10 and 15keV uses \n"
              "two different oxide thicknesses (1.0 & 1.5 nm respectively)\n***********\n"
              "The low energy point by point dose interpolation model is being used.\n");
    // The lower dose is the geometric mean of the table's 1e13 and the requested 1e14, about
    // 3.16e13, instead of the axis value itself.
    EXPECT_NEAR(ph.D0(), std::sqrt(1e13 * 1e14), 1e3);
    Tasch at(Silicon(), as, 10, 1e13, 0, 0);
    EXPECT_EQ(at.doseWeight(), 0.0);
    EXPECT_NEAR(at.parameters(0)[0], Tables::R1(0, 0, 0, 0, 0) * 1e-4, 1e-15);
    EXPECT_NEAR(at.IntegrateDose(0, at.Maxdepth()) / 1e13, 1.0, 1e-6);
}

TEST(BuildImplant, ModelChoiceByEnergyAndTilt) {
    ImpData& t = BoronTable();
    // The model and, in the loop, the file are set again here, so the outcome does not depend on
    // what earlier tests left in the shared table.
    t.AddModel(Silicon(), kImpDualPearson);
    const double deg = M_PI / 180;
    struct Case {
        double energy, tilt;
        int type;
    } cases[] = {{15, 0, 4}, {14.9, 0, 3}, {80.1, 0, 2}, {20, 7 * deg, 4}, {20, 11 * deg, 2}, {20, -7 * deg, 4}};
    // 15 keV still belongs to the dual Pearson range and 14.9 does not; a tilt of 11 degrees is
    // too large, and the sign of the tilt does not matter. The fallback to type 2 must print its
    // notice and the other types must not.
    for (const Case& c : cases) {
        out::Capture cap;
        // The table written at first ends at 20 keV, too low for the single Pearson at 80.1 keV.
        // The 10 keV row keeps its values, so the oxide range checked elsewhere is the same
        // whichever test runs first.
        Write("BoronOxide", "10 0.09 0.03 0.1 3.5 0.02\n100 0.3 0.08 0.1 3.5 0.04\n");
        t.AddFile(Silicon(), TempDir() + "/BoronOxide");
        EXPECT_EQ(BuildImplant(Silicon(), t, c.energy, 1e14, c.tilt, 0)->Type(), c.type) << c.energy << " " << c.tilt;
        EXPECT_EQ(cap.out.find("Outside of Dual Pearson range... Using single Pearson") != std::string::npos,
                  c.type == 2);
    }
}

// Axis counts come from the file: a count its line does not back, or a
// grid larger than the rows that follow, is refused before anything is
// sized or indexed by it.
TEST(DualPearson, AxisCountsTheTableCannotHoldAreRefused) {
    ImpData& t = BoronTable();
    std::string keep = IMPLOC();
    std::string wide;
    // Backs a count of 10000 with real values, so the line itself is well formed. Five such axes
    // make 1e20 grid points, beyond the 9.2e18 of a 64-bit long.
    for (int i = 0; i < 10000; ++i) wide += " " + std::to_string(i);
    const std::string rows = "skip\n0.1 0.03 -0.3 3.5 0.25 0.05 0.5 4 0.95\n";
    struct Case {
        std::string head;
        const char* message;
    } cases[] = {
        {"2000000000 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\n3 0 100 500\n", "malformed axis line"},
        {"2 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\n2000000000 0 100 500\n", "malformed thickness axis"},
        {"2 10 20\n2 0 10\n2 0 45\n2 1e13 1e15\n3 0 100 500\n", "axis counts larger than the rows"},
        // Each index fits, their product does not fit a long.
        {"10000" + wide + "\n10000" + wide + "\n10000" + wide + "\n10000" + wide + "\n10000" + wide + "\n",
         "axis counts larger than the rows"},
    };
    std::string dir = TempDir() + "/counts";
    std::filesystem::create_directories(dir);
    // The malformed tables get a directory of their own, so the good S3iboqz0 is not overwritten;
    // the old location is restored after the loop for the tests that follow.
    IMPLOC() = dir;
    for (const Case& c : cases) {
        std::ofstream(dir + "/S3iboqz0") << c.head << rows;
        std::string msg = Refusal([&] { DualPearson(Silicon(), t, 15, 1e14, 0, 0); });
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
    IMPLOC() = keep;
}

TEST(BuildImplant, MissingTablesAreErrorsNamingTheFile) {
    ImpData& t = BoronTable();
    std::string keep = IMPLOC();
    // A directory that does not exist, while energy and tilt are within range, so the missing file
    // is the reason for the refusal and its path must appear in the message.
    IMPLOC() = TempDir() + "/nowhere";
    std::string msg = Refusal([&] { DualPearson(Silicon(), t, 20, 1e14, 0, 0); });
    EXPECT_NE(msg.find("nowhere/S3iboqz0"), std::string::npos) << msg;
    IMPLOC() = keep;
}

}  // namespace

namespace {

// The beam of a work implant: a 2D rotation snaps to the multiple of 90
// degrees within 0.1 (strictly) or is refused; 1D and 3D keep it; energy,
// dose and tilt are refused outside their ranges, each with its message.
TEST(CheckImplantBeam, SnapsOrRefuses) {
    const double inf = INFINITY;
    struct Case {
        int dim;
        double energy, dose, tilt, rotation;
        double expected;  // the rotation used
        const char* error;
    } cases[] = {
        {2, 10, 1e14, 7, 89.95, 90, nullptr},
        {2, 10, 1e14, -7, 270.05, 270, nullptr},
        {2, 10, 0, 0, -0.05, 0, nullptr},
        {3, 10, 1e14, 7, 33.3, 33.3, nullptr},
        {1, 10, 1e14, 7, 359.95, 359.95, nullptr},
        {2, 10, 1e14, 7, 90.1, 0, "In 2Dimensions, the allowed rotations are only 0, 90, 180, and 270"},
        {2, 10, 1e14, 7, 359.95, 0, "In 2Dimensions, the allowed rotations are only 0, 90, 180, and 270"},
        {3, 0, 1e14, 7, 0, 0, "implant: the energy must be above 0 keV"},
        {3, inf, 1e14, 7, 0, 0, "implant: the energy must be above 0 keV"},
        {3, 10, -1, 7, 0, 0, "implant: the dose must not be negative"},
        {3, 10, NAN, 7, 0, 0, "implant: the dose must not be negative"},
        {3, 10, 1e14, 90, 0, 0, "implant: the tilt must lie within (-90, 90) degrees"},
        {3, 10, 1e14, 7, inf, 0, "implant: the tilt must lie within (-90, 90) degrees"},
    };
    // 359.95 is refused in 2D although it is 0.05 from a full turn, because 360 is not one of the
    // four rotations, while -0.05 snaps to 0. A dose of 0 is accepted; NaN and infinite values are
    // refused, an infinite rotation with the tilt's message.
    for (const Case& c : cases) {
        if (c.error == nullptr) {
            EXPECT_EQ(CheckImplantBeam(c.dim, c.energy, c.dose, c.tilt, c.rotation), c.expected) << c.rotation;
            continue;
        }
        try {
            CheckImplantBeam(c.dim, c.energy, c.dose, c.tilt, c.rotation);
            // Reached when a beam that should be refused was accepted; without it such a row would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << c.energy << " " << c.dose << " " << c.tilt << " " << c.rotation;
        } catch (const TervanError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
