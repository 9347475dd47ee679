/*
 * Checks the structure object from its starting state through field lookup, clearing and deletion
 * to the way a mesh error reaches a Tcl script. Much of what it touches is process-wide: the
 * tolerance Location::epsilon, the length unit, the current structure fs and the list fslist.
 * Tests that change the unit do so through ScaleScope, while fs and fslist are saved and put back
 * by hand.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "FieldsTestSupport.h"
#include "shell/Command.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

class FieldServerTest : public SlotChecked {};

TEST_F(FieldServerTest, ANewStructureIsEmptyAndSetsTheToleranceFromTheUnit) {
    struct Case {
        double scale, epsilon;
    } cases[] = {{1e-4, 1e-12}, {1.0, 1e-8}, {1e-7, 1e-15}};
    for (const Case& c : cases) {
        // The unit must be set before the structure is made, since the constructor takes 1e-8 of
        // it as the tolerance: 1e-4 gives 1e-12.
        ScaleScope unit(c.scale);
        FieldServer f("Fresh");
        EXPECT_DOUBLE_EQ(Location::epsilon, c.epsilon);
        EXPECT_EQ(f.dimension(), 1);
        EXPECT_EQ(f.meshes().count(), 0);
        EXPECT_EQ(f.fields().count(), 0);
        EXPECT_EQ(f.treeStale(), 1);
        EXPECT_EQ(f.plotStale(), 1);
        EXPECT_EQ(f.MaxNodes(), 0);
        EXPECT_EQ(f.Compute(0), 0);
    }
}

// The tolerance is one value for all structures: a copy made under another
// unit changes it for the structure that existed before.
TEST_F(FieldServerTest, APlotCopyUnderAnotherUnitResetsTheToleranceOfTheMainStructure) {
    ScaleScope cm(1.0);
    FieldServer main("Main");
    SlotCheck check_main(main);
    Layers layers(main);
    EXPECT_DOUBLE_EQ(Location::epsilon, 1e-8);
    // Two points 1e-10 cm apart are one point under cm.
    EXPECT_TRUE(Location(1, 0, 0) == Location(1 + 1e-10, 0, 0));
    {
        ScaleScope nm(1e-7);
        FieldServer copy("MainPlot");
        main.SetPlotCopy(&copy);
        EXPECT_DOUBLE_EQ(Location::epsilon, 1e-15);
        // The gap of 1e-10 lies between the two tolerances: below 1e-8, so one point before, and
        // above 1e-15, so two points now.
        EXPECT_FALSE(Location(1, 0, 0) == Location(1 + 1e-10, 0, 0));
        // Point location in the main structure works with the new value.
        EXPECT_EQ(main.MaterName(Location(2, 1, 0)), "Silicon");
        EXPECT_EQ(main.plotCopy(), &copy);
        EXPECT_EQ(copy.plotOwner(), &main);
    }
    // The copy's destruction unlinked it.
    EXPECT_EQ(main.plotCopy(), nullptr);
}

// The guard holds back only the constructor: the tolerance set for the
// process (SetMinGridSp, as `options` does) still takes effect under it,
// and stays when the guard goes.
TEST_F(FieldServerTest, KeepToleranceHoldsBackOnlyTheConstructor) {
    ScaleScope um(1e-4);
    FieldServer main("Main");
    EXPECT_DOUBLE_EQ(Location::epsilon, 1e-12);
    // The tolerance becomes a hundredth of the spacing given: 5e-9 makes 5e-11, and 1e-8 further
    // down makes 1e-10.
    FieldServer::SetMinGridSp(5e-9);
    {
        FieldServer::KeepTolerance keep;
        FieldServer other("Other");
        EXPECT_DOUBLE_EQ(Location::epsilon, 5e-11);
        {
            // Guards nest: when this one goes, the outer one still holds, so making the fourth
            // structure leaves 5e-11 in place instead of setting 1e-12 from the unit.
            FieldServer::KeepTolerance nested;
            FieldServer third("Third");
        }
        FieldServer fourth("Fourth");
        EXPECT_DOUBLE_EQ(Location::epsilon, 5e-11);
        FieldServer::SetMinGridSp(1e-8);
        EXPECT_DOUBLE_EQ(Location::epsilon, 1e-10);
    }
    EXPECT_DOUBLE_EQ(Location::epsilon, 1e-10);
    FieldServer fresh("Fresh");
    EXPECT_DOUBLE_EQ(Location::epsilon, 1e-12);
}

TEST_F(FieldServerTest, FieldLookupFindsTheEarliestOfTheKind) {
    FieldServer f("Fields");
    out::Capture cap;
    // A field joins the structure's list as it is constructed. A name already taken only draws a
    // warning, so the second and third Dup print a line each and are still added.
    IntData* i = new IntData(f, Element::kNode, "Dup");
    RealData* r1 = new RealData(f, Element::kNode, "Dup");
    RealData* r2 = new RealData(f, Element::kNode, "Dup");
    BoolData* b = new BoolData(f, Element::kNode, "Flag");
    EXPECT_EQ(cap.err, "Creating Duplicate Name\tDup\nCreating Duplicate Name\tDup\n");
    EXPECT_EQ(f.BaseFindMatch("Dup", FieldServer::kAnyData), i);
    EXPECT_EQ(f.BaseFindMatch("Dup", FieldServer::kRealData), r1);
    EXPECT_EQ(f.RealFindMatch("Dup"), r1);
    EXPECT_EQ(f.IntFindMatch("Dup"), i);
    EXPECT_EQ(f.VectorFindMatch("Dup"), nullptr);
    EXPECT_EQ(f.BaseFindMatch("Flag", FieldServer::kAnyData), b);
    EXPECT_EQ(f.BaseFindMatch("Flag", FieldServer::kRealData), nullptr);
    EXPECT_EQ(f.IntFindMatch("Flag"), nullptr);
    f.DataDelete(*r1);
    EXPECT_EQ(f.RealFindMatch("Dup"), r2);
    r2->deleteme();
    EXPECT_EQ(f.RealFindMatch("Dup"), nullptr);
    EXPECT_EQ(f.fields().count(), 2);
}

TEST_F(FieldServerTest, MatchLengthIsTheCommonPrefix) {
    EXPECT_EQ(MatchLength("abc", "abd"), 2);
    EXPECT_EQ(MatchLength("ab", "abc"), 2);
    EXPECT_EQ(MatchLength("", "abc"), 0);
    EXPECT_EQ(MatchLength("xyz", "xyz"), 3);
}

TEST_F(FieldServerTest, ClearEmptiesInPlaceAndNumbersMeshesFromZeroAgain) {
    // The global list is swapped for a private one, so that the count after the clear depends on
    // these two structures alone.
    FieldServerList* saved = fslist;
    fslist = new FieldServerList(5);
    FieldServer* main = new FieldServer("Clearing");
    FieldServer* copy = new FieldServer("ClearingPlot");
    fslist->append(main);
    fslist->append(copy);
    main->SetPlotCopy(copy);
    Layers layers(*main);
    main->SetQuadFlag(1);
    main->SetCylindrical(1);
    new RealData(*main, Element::kNode, "Doping");
    // Each mesh has its own nodes on the shared points: 2 by 3 for the gas, 2 by 3 for the oxide
    // and 3 by 3 for the silicon.
    EXPECT_EQ(main->MaxNodes(), 6 + 6 + 9);
    // Name, dimension and quad flag outlive the clear, and later meshes still take the flag. The
    // plot copy is unlinked and also leaves fslist, whose count falls from 2 to 1.
    main->clear();
    EXPECT_EQ(main->name(), "Clearing");
    EXPECT_EQ(main->dimension(), 2);
    EXPECT_EQ(main->quadFlag(), 1);
    EXPECT_EQ(main->cylindrical(), 0);
    EXPECT_EQ(main->meshes().count(), 0);
    EXPECT_EQ(main->fields().count(), 0);
    EXPECT_EQ(main->coordinates().Length(), 0);
    EXPECT_EQ(main->meshCounter(), 0);
    EXPECT_EQ(main->plotCopy(), nullptr);
    EXPECT_EQ(fslist->count(), 1);
    EXPECT_EQ(main->MakeBulk(*MakeMaterial("Silicon")).Index(), 0);
    EXPECT_EQ(main->MakeBulk(*MakeMaterial("Oxide")).quad, 1);
    delete fslist;
    fslist = saved;
}

TEST_F(FieldServerTest, DeletingAStructureUnlinksItsPlotCopyAndRunsTheHooks) {
    // Nothing here removes the hook again, so the vector it writes to must outlive the test, and
    // the flag keeps a repeated run from recording each name twice.
    static std::vector<std::string> deleted;
    static bool installed = false;
    if (!installed) {
        FieldServer::AddDeleteHook([](FieldServer& f) { deleted.push_back(f.name()); });
        installed = true;
    }
    deleted.clear();
    FieldServer* copy = new FieldServer("HookPlot");
    {
        FieldServer owner("Hook");
        owner.SetPlotCopy(copy);
    }
    EXPECT_EQ(copy->plotOwner(), nullptr);
    FieldServer* saved = fs;
    // Made current so that its deletion has to set fs to null and leave no dangling pointer.
    fs = copy;
    delete copy;
    EXPECT_EQ(fs, nullptr);
    fs = saved;
    EXPECT_EQ(deleted, (std::vector<std::string>{"Hook", "HookPlot"}));
}

TEST_F(FieldServerTest, MeshRegionsAndCounts) {
    FieldServer f("Regions");
    SlotCheck check_f(f);
    Layers layers(f);
    f.MakeInterfaces();
    std::vector<std::string> bulk, all;
    for (Region* r : f.MeshRegions(true)) bulk.push_back(r->pdbName());
    for (Region* r : f.MeshRegions(false)) all.push_back(r->pdbName());
    EXPECT_EQ(bulk, (std::vector<std::string>{"Oxide", "Silicon"}));
    EXPECT_EQ(all, (std::vector<std::string>{"Gas", "Oxide", "Silicon"}));
    // A point shared by region meshes carries a node of each.
    EXPECT_EQ(f.MaxNodes(), 6 + 6 + 9 + 3 + 3);
    // Gas and oxide have 3 edges in x, 4 in y and 2 diagonals each, 9 in all; silicon has 6, 6 and
    // 4. The two interfaces are lines of two edges, which add no faces.
    EXPECT_EQ(f.MaxEdges(), 9 + 9 + 16 + 2 + 2);
    EXPECT_EQ(f.MaxFaces(), 4 + 4 + 8);
    EXPECT_EQ(f.Compute(0), 0);
}

// What the command wrapper makes of a degenerate element: a Tcl error with
// the message, the process alive and the structure unchanged.
int FlatTriangleCmd(ClientData, Tcl_Interp*, int, const char*[]) {
    Mesh& m = fs->MakeBulk(*MakeMaterial("Silicon"));
    new Tri(m, NodeAt(m, 0, 0), NodeAt(m, 1, 1), NodeAt(m, 2, 2));
    return TCL_OK;
}

TEST_F(FieldServerTest, ADegenerateElementBecomesATclErrorAndChangesNoEntity) {
    FieldServer f("Commands");
    SlotCheck check_f(f);
    f.SetDimension(2);
    FieldServer* saved = fs;
    fs = &f;
    Tcl_Interp* interp = Tcl_CreateInterp();
    RegisterCommand(interp, "flat", FlatTriangleCmd);
    // The inner catch absorbs the error, so the script itself succeeds and returns the catch code,
    // the message and the error code as one list.
    ASSERT_EQ(Tcl_Eval(interp, "list [catch {flat} msg opts] $msg [dict get $opts -errorcode]"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "1 {creating zero area face} {TERVAN MESH}");
    Tcl_DeleteInterp(interp);
    fs = saved;
    // The mesh was made and the NodeAt calls had run before the constructor failed, so the check
    // looks at what the triangle itself would have added: edges and a face.
    EXPECT_EQ(f.MaxEdges(), 0);
    EXPECT_EQ(f.MaxFaces(), 0);
}

}  // namespace
