/*
 * Adds a one-dimensional profile from a file to a node field, making the field when there is none
 * of that name. The options are checked and gathered into ProfileOptions, ReadProfilePoints and
 * ProfileTable turn the file into a table, and the table is evaluated at each node's coordinate
 * along one axis. The sums are collected in a list and written to the field by a last loop, once
 * they have all proved finite.
 */
#include "plot/ProfileCommand.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "plot/Profile.h"
#include "shell/Error.h"
#include "shell/InputFile.h"
#include "shell/Options.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

constexpr double kLargestFloor = 1e300;

// Gives numbers in messages with six significant digits, so 1e-20 reads as "1e-20" and not as a
// row of zeros.
std::string Text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// The file is read and checked whole before the field is made or changed,
// and it is sorted in memory: a refused file leaves the structure as it was.
int profile_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "profile");
    UserParamList& list = parse.List();
    auto* infile = new UserParamFile("infile", nullptr, "data file to read", 0, list, 1);
    auto* name = new UserParamString("name", nullptr, "data field to create", 0, list);
    auto* offset = new UserParamFloat("offset", 0.0, "offset the vertical scale", 0, list);
    auto* xscale = new UserParamFloat("xscale", 1.0, "scale the x data", 0, list);
    auto* ymin = new UserParamFloat("ymin", 0.0, "minimum allowable y value", 0, list);
    auto* logarithmic = new UserParamBool("logarithmic", 1, "interpolate logarithmically", 0, list);
    auto* linear = new UserParamBool("linear", 0, "interpolate linearly", 0, list);
    auto* orderData = new UserParamBool("orderData", 0, "sort the data", 0, list);
    auto* transverse = new UserParamBool("transverse", 0, "apply data horizontally", 0, list);
    auto* zaxis = new UserParamBool("zaxis", 0, "apply data along zaxis", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "Profile", "Misc/profile.html");
    if (code != 0) return code;

    std::optional<std::string> file = infile->GivenText();
    if (!file) throw TervanError("No file specified ", {"TERVAN", "PROFILE"});
    ProfileOptions o;
    o.offset = offset->FloatValue();
    o.xscale = xscale->FloatValue();
    // File positions are multiplied by this scale, because the table is later looked up with node
    // positions as the mesh stores them.
    o.unit = simopts.lengthScale;
    o.ymin = ymin->FloatValue();
    // Finiteness has to be tested before the magnitude of ymin: a NaN compares false with
    // everything and would pass that later test.
    for (const UserParamFloat* p : {offset, xscale, ymin})
        if (!std::isfinite(p->FloatValue()))
            throw TervanError("profile: " + p->Name() + "= " + Text(p->FloatValue()) + " is not a finite number",
                              {"TERVAN", "PROFILE", p->Name()});
    // The floor is a value of the profile: near the largest number the
    // logarithmic interpolation and the sum onto the field overflow.
    if (std::fabs(o.ymin) > kLargestFloor)
        throw TervanError("profile: ymin= " + Text(o.ymin) + " is out of range (at most " + Text(kLargestFloor) +
                              " in magnitude)",
                          {"TERVAN", "PROFILE", "ymin"});
    bool logs = logarithmic->BoolValue() != 0;
    // With a floor of 0, a zero in the file would have the logarithm -inf and pull the profile to
    // 0 across the intervals beside it; 1e-20 has a finite logarithm, about -46. As logarithmic
    // defaults to true, this floor also applies when only linear is given.
    if (logs && !ymin->IsSpecified()) o.ymin = 1e-20;
    // Logarithmic interpolation given false is linear interpolation.
    o.linear = linear->BoolValue() != 0 || !logs;
    o.order = orderData->BoolValue() != 0;
    std::optional<std::string> field = name->GivenText();
    if (!field) throw TervanError("Illegal or unknown data set specified", {"TERVAN", "PROFILE"});
    if (fs == nullptr) throw TervanError("No Grid Defined", {"TERVAN", "PROFILE"});
    FieldServer& f = *fs;
    RealData* target = f.RealFindMatch(*field);
    // The name is checked only when a field has to be made; an existing match is taken as found,
    // provided it has node values.
    if (target == nullptr) CheckFieldName(*field, "profile name");
    if (target != nullptr && !target->DefinedOn(Element::kNode))
        throw TervanError("the field " + *field + " has no node values", {"TERVAN", "PROFILE", *field});

    CheckInputFile(*file);
    std::ifstream in(*file);
    if (!in)
        throw TervanError((o.order ? "Profile: Could not open file" : "Could not open file ") + *file,
                          {"TERVAN", "READ", *file});
    ProfileTable table(ReadProfilePoints(in, *file), o, *file);

    // Every value is made and checked before the field is touched: options
    // that scale the positions or the floor out of range give no number.
    int axis = zaxis->BoolValue() ? 2 : transverse->BoolValue() ? 1 : 0;
    // The node pointers are borrowed from the meshes and used only within this call.
    std::vector<std::pair<Node*, double>> values;
    for (Mesh* m : f.meshes())
        for (Node* n : m->Nodes()) {
            if (n == nullptr) continue;
            // One coordinate alone decides the value: x by default, y with transverse, z with
            // zaxis, which wins when both are given. A node outside the file's positions gets the
            // floor ymin, not 0.
            double v = table.At(n->position().get(axis));
            // An existing field is added to, not replaced, so running the same command twice adds
            // the profile twice.
            if (target != nullptr) v += (*target)[*n];
            if (!std::isfinite(v))
                throw TervanError("profile: the values of " + *file + " with offset= " + Text(o.offset) +
                                      " xscale= " + Text(o.xscale) + " ymin= " + Text(o.ymin) +
                                      " are not finite numbers",
                                  {"TERVAN", "PROFILE"});
            values.emplace_back(n, v);
        }
    if (target == nullptr) {
        // Starting from 0 gives a value to any node that the list does not cover.
        target = new RealData(f, Element::kNode, nullptr);
        *target = 0.0;
        target->SetName(*field);
    }
    // Finished sums are assigned here. A node listed by two meshes is therefore raised once, as
    // both of its sums were made from the old value; adding in place would raise it twice.
    for (const auto& [n, v] : values) (*target)[*n] = v;
    return TCL_OK;
}
