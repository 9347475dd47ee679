// The `vertex`, `block` and `mesh` commands: parse, check, one call into
// the block-mesh input UserMesh.
#include "structure/BlockCommands.h"

#include <cmath>
#include <optional>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"
#include "structure/MixedMesh.h"

// Each command here declares its options on a local parser, lets it read the words, and returns
// the parser's code at once when that is not zero. What remains is checked before the shared block
// input UserMesh is touched: `vertex` adds tagged points to it, `block` looks two of them up by
// tag and joins them with a material, and `mesh` empties it, sets its dimension or turns it into a
// layout for BuildBlockStructure. So vertices must be entered before the blocks that name them.
int VertexCommand_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "line");
    UserParamList& list = parse.List();

    // Indexed by component, x first, so that the loop below can pair a location with its spacing.
    // The list owns the options; these are only borrowed pointers.
    UserParam* location[3];
    UserParam* spacing[3];
    location[0] = new UserParamFloat("x.location", 0.0, "location of line", 0, list);
    location[1] = new UserParamFloat("y.location", 0.0, "location of line", 0, list);
    location[2] = new UserParamFloat("z.location", 0.0, "location of line", 0, list);
    spacing[0] = new UserParamFloat("x.spacing", 0.01, "desired spacing", 0, list);
    spacing[1] = new UserParamFloat("y.spacing", 0.01, "desired spacing", 0, list);
    spacing[2] = new UserParamFloat("z.spacing", 0.01, "desired spacing", 0, list);
    auto* tag = new UserParamString("tag", nullptr, "line name", 0, list);
    auto* dump = new UserParamBool("dump", 0, "output all current vertices", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "vertex");
    if (code != 0) return code;

    // Without a tag no vertex is added, and any locations or spacings given are ignored.
    if (std::optional<std::string> name = tag->GivenText()) {
        // The components beyond the block mesh's dimension stay 0.
        double at[3] = {0.0, 0.0, 0.0};
        double sp[3] = {0.0, 0.0, 0.0};
        // With dimension 2 only x and y are read, so a given z.location is dropped; a dimension
        // outside 1 to 3 reads none.
        int used = UserMesh.dimension >= 1 && UserMesh.dimension <= 3 ? UserMesh.dimension : 0;
        for (int c = 0; c < used; ++c) {
            at[c] = location[c]->FloatValue() * simopts.lengthScale;
            sp[c] = spacing[c]->FloatValue() * simopts.lengthScale;
            // Tested after scaling, so a product that overflows is refused as well.
            if (!std::isfinite(at[c]) || !std::isfinite(sp[c]))
                throw TervanError("vertex: locations and spacings must be finite numbers", {"TERVAN", "VERTEX"});
        }
        UserMesh.AddVertex(*name, Location(at[0], at[1], at[2]), Location(sp[0], sp[1], sp[2]));
    }
    // Runs after the add, so the listing includes a vertex entered by the same command.
    if (dump->IsSpecified() && dump->BoolValue()) UserMesh.VertexDump();
    return TCL_OK;
}

// Resolves the material and both corner tags first and calls FacetAdd last, so a refused block
// adds nothing. The tag is optional and is passed on as an empty optional when not given.
int Block_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "region");
    UserParamList& list = parse.List();

    parse.AddAllBulkMaterials(0);
    auto* cor1 = new UserParamString("cor1", nullptr, "low x tag name", 0, list);
    auto* cor2 = new UserParamString("cor2", nullptr, "high x tag name", 0, list);
    auto* tag = new UserParamString("tag", nullptr, "line name", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "region");
    if (code != 0) return code;

    Region* chosen = parse.MaterParse();
    Material* material = chosen != nullptr ? MatchMaterial(chosen->pdbName()) : nullptr;
    if (material == nullptr)
        throw TervanError("A material must be specified with the block command", {"TERVAN", "BLOCK"});
    std::optional<std::string> name1 = cor1->GivenText(), name2 = cor2->GivenText();
    if (!name1 || !name2) throw TervanError("A block needs both cor1 and cor2", {"TERVAN", "BLOCK"});
    int v1 = UserMesh.FindVertex(*name1);
    if (v1 < 0) throw TervanError("No vertex found with name " + *name1, {"TERVAN", "BLOCK"});
    int v2 = UserMesh.FindVertex(*name2);
    if (v2 < 0) throw TervanError("No vertex found with name " + *name2, {"TERVAN", "BLOCK"});

    UserMesh.FacetAdd(material, v1, v2, tag->GivenText());
    return TCL_OK;
}

int Mixed_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "mixed");
    UserParamList& list = parse.List();

    auto* begin = new UserParamBool("begin", 0, "clear any existing data and set things for reading", 0, list);
    auto* finish = new UserParamBool("finish", 0, "generate the mesh based on data entered", 0, list);
    auto* dimension = new UserParamInt("dimension", 0, "the dimension we are working with", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "region");
    if (code != 0) return code;

    // "!finish" marks the option as given but with value 0, so both tests must hold.
    auto given = [](const UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    // A build that would fail is refused before begin or dimension change
    // anything.
    int dim = dimension->IsSpecified() ? dimension->IntValue() : given(begin) ? -1 : UserMesh.dimension;
    BlockMeshLayout layout;
    if (given(finish)) StructureHold::Refuse(fs, "mesh");
    // With begin the stored input is about to be emptied, so the layout is taken from a fresh
    // MixedMesh instead of the old data.
    if (given(finish)) layout = given(begin) ? MixedMesh().Layout(dim) : UserMesh.Layout(dim);

    if (given(begin)) UserMesh.begin();
    // Follows begin, so the dimension given in the same command is the one that stays.
    if (dimension->IsSpecified()) UserMesh.dimension = dimension->IntValue();
    if (given(finish)) {
        UserMesh.VertexDump();
        UserMesh.SegmentDump();
        UserMesh.FacetDump();
        for (int size : layout.segmentSizes) out::Write("Building a Segment Size " + std::to_string(size) + "\n");
        BuildBlockStructure(layout);
    }
    return TCL_OK;
}
