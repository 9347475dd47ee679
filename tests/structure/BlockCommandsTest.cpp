/*
 * Runs the vertex, block and mesh commands as script text and checks what they leave in the block
 * mesh that mm() returns. Vertices are stored first, a block then looks up two of them by tag and
 * becomes a facet with its segments, and mesh sets the dimension or starts over. State carries
 * from one Run to the next inside a test, so the expected sizes count everything stored since the
 * test began and rely on an empty block mesh at the start.
 */
#include <gtest/gtest.h>

#include "StructureTestSupport.h"
#include "shell/Output.h"

namespace {

using structuretest::CommandTest;
using BlockCommands = CommandTest;

TEST_F(BlockCommands, VertexTakesTheComponentsOfTheDimension) {
    // No dimension is set yet, so this vertex is stored with its tag but with no components, which
    // is why its location and spacing are expected to be zero.
    ASSERT_EQ(Run("vertex tag=early x.location=1 y.location=2 x.spacing=3"), TCL_OK) << Result();
    ASSERT_EQ(Run("mesh dimension=1; vertex tag=one x.location=1 y.location=2 x.spacing=3 y.spacing=4"), TCL_OK)
        << Result();
    ASSERT_EQ(Run("mesh dimension=2; vertex tag=two x.location=1 y.location=2 z.location=5"), TCL_OK) << Result();
    ASSERT_EQ(Run("vertex x.location=7"), TCL_OK);  // no tag: nothing stored
    ASSERT_EQ(mm().vertices.size(), 3u);
    EXPECT_EQ(mm().vertices[0].location, Location(0, 0, 0));
    EXPECT_EQ(mm().vertices[0].spacing, Location(0, 0, 0));
    // Script lengths are in microns and stored ones in centimetres, so 1 becomes 1e-4; with
    // dimension 1 the given y values are dropped.
    EXPECT_EQ(mm().vertices[1].location, Location(1e-4, 0, 0));
    EXPECT_EQ(mm().vertices[1].spacing, Location(3e-4, 0, 0));
    EXPECT_EQ(mm().vertices[2].location, Location(1e-4, 2e-4, 0));
    EXPECT_EQ(mm().vertices[2].spacing, Location(0.01e-4, 0.01e-4, 0));  // the default spacing
    EXPECT_EQ(mm().vertices[2].tag, std::optional<std::string>("two"));

    out::Capture cap;
    ASSERT_EQ(Run("vertex dump"), TCL_OK);
    EXPECT_EQ(cap.out.substr(0, 21), "Number of Vertices 3\n");
}

TEST_F(BlockCommands, BlockFindsItsCorners) {
    ASSERT_EQ(Run("mesh dimension=2; vertex tag=lo; vertex tag=hi x.location=1 y.location=1; "
                  "vertex tag=hi x.location=5 y.location=5; block silicon cor1=lo cor2=hi tag=b1"),
              TCL_OK)
        << Result();
    ASSERT_EQ(mm().facets.size(), 1u);
    EXPECT_EQ(mm().facets[0].material, silicon);
    // side[1] is an index into segments and the segment's end an index into vertices; this end is
    // the corner opposite cor1.
    EXPECT_EQ(mm().facets[0].tag, std::optional<std::string>("b1"));
    // The first vertex with the tag: the block is 1 x 1.
    EXPECT_EQ(mm().vertices[mm().segments[mm().facets[0].side[1]].end].location, Location(1e-4, 1e-4, 0));
}

TEST_F(BlockCommands, BlockErrorsAddNothing) {
    ASSERT_EQ(Run("vertex tag=lo; vertex tag=hi"), TCL_OK);
    EXPECT_EQ(Run("block silicon cor1=lo cor2=hi"), TCL_ERROR);  // before mesh dimension=2
    ASSERT_EQ(Run("mesh dimension=2; vertex tag=a; vertex tag=b x.location=1 y.location=1"), TCL_OK);
    struct Case {
        const char* script;
        // A null message means that only the TCL_ERROR status is checked for that case.
        const char* message;
    } cases[] = {
        {"block cor1=a cor2=b", "A material must be specified with the block command"},
        {"block silicon cor1=a cor2=nope", "No vertex found with name nope"},
        {"block silicon cor1=nope cor2=b", "No vertex found with name nope"},
        {"block silicon cor1=a", "A block needs both cor1 and cor2"},
        {"block silicon cor1=a cor2=a", nullptr},
        {"block silicon oxide cor1=a cor2=b", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.script), TCL_ERROR) << c.script;
        if (c.message != nullptr) {
            EXPECT_EQ(Result(), c.message);
        }
    }
    EXPECT_EQ(mm().facets.size(), 0u);
    EXPECT_EQ(mm().segments.size(), 0u);
    // The four are lo, hi, a and b from the setup scripts, so no failed block left a corner vertex
    // behind.
    EXPECT_EQ(mm().vertices.size(), 4u);
}

TEST_F(BlockCommands, MeshBeginAndDimension) {
    ASSERT_EQ(Run("mesh dimension=2; vertex tag=a; vertex tag=b x.location=1 y.location=1; block oxide cor1=a cor2=b"),
              TCL_OK)
        << Result();
    // A build that cannot be made is refused before the new dimension is stored.
    EXPECT_EQ(Run("mesh dimension=3 finish"), TCL_ERROR);
    EXPECT_EQ(Result(), "the block mesh holds blocks but its dimension is 3, not 2");
    EXPECT_EQ(mm().dimension, 2);
    EXPECT_EQ(mm().facets.size(), 1u);

    ASSERT_EQ(Run("mesh begin"), TCL_OK);
    EXPECT_EQ(mm().dimension, -1);
    EXPECT_EQ(mm().vertices.size(), 0u);
    EXPECT_EQ(mm().facets.size(), 0u);
    // The reset comes before the dimension is applied within one command, otherwise the result
    // would be -1 and not 2.
    ASSERT_EQ(Run("mesh begin dimension=2"), TCL_OK);
    EXPECT_EQ(mm().dimension, 2);
    EXPECT_EQ(Run("mesh dimension=x"), TCL_ERROR);
    EXPECT_EQ(mm().dimension, 2);
}

}  // namespace
