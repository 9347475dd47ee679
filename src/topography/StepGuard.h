// The check a two-dimensional topography step's result passes before it
// replaces the structure, and the guard that puts the structure back when
// the step fails or its result does not pass.
//
// The check: every element has an area (twice it more than 1e-12 of its
// longest side squared, as the element geometry asks); every edge between two
// regions is an edge of both (the interfaces share their nodes); every edge
// on no other region's edge lies on the box's border; the elements' areas
// add up to the box's; each material the step does not touch keeps its
// area to 1e-9 of the box's; and after a step that only takes material
// away, no cell of a material lies where the gas was (GuardedStepInfo).
#ifndef TERVAN_TOPOGRAPHY_STEPGUARD_H
#define TERVAN_TOPOGRAPHY_STEPGUARD_H

#include <functional>
#include <map>
#include <set>
#include <string>

#include "mesh/Location.h"

class FieldServer;

// What the check found, where (in the structure's coordinates) and in
// which material.
struct StructureFault {
    std::string what;  // empty when the structure passed
    Location where;
    std::string material;
    explicit operator bool() const { return !what.empty(); }
};

// The area of each material's regions (the gas included), by material name.
std::map<std::string, double> MaterialAreas(FieldServer& f);

// Checks a two-dimensional structure as above; `kept` holds the areas of
// the materials the step does not touch (MaterialAreas before the step).
StructureFault CheckStructure(FieldServer& f, const std::map<std::string, double>& kept = {});

// What a guarded step is, in the user's words.
struct GuardedStepInfo {
    std::string command;            // "etch"
    std::string material;           // the material named
    std::set<std::string> touched;  // materials the step may change (the gas always)
    bool touchesAll = false;        // the step may change any material
    std::string hint;               // what to change, e.g. "a finer spacing= (now 0.01 um) or another time"
    // What in the structure or the step's words leaves a part too thin for
    // a mesher (a mask's narrow strip), and the change, for a mesh Gmsh
    // returns without a region; empty when nothing is known.
    std::string thin;
    // False for a step that edits the meshes in place (the internal etch):
    // it is put back when it throws, but its result is not checked.
    bool checkResult = true;
    // For a step that only takes material away (an etch), the level-set
    // spacing (the structure's length unit): a cell of any material whose
    // centre lies in the gas of the structure before, half of it clear of
    // the gas's border, is a fault. 0: not checked.
    double takesAway = 0.0;
    // When given, filled in by the step: the area (um2) of each material
    // it does not touch that it took away with what alone held it (a film
    // that lay on a stripped layer); those materials keep their areas less
    // that.
    const std::map<std::string, double>* carried = nullptr;
};

// Runs `step` on f (the current structure, held by the caller) when it is
// two-dimensional: an exact copy is kept first, and when the step throws or
// its result fails CheckStructure the copy is put in the current
// structure's place (`fs md5` as before) and TervanError (TERVAN
// TOPOGRAPHY REFUSED) names the step, the material, the fault and where,
// and what to change (the remeshing's own text, if any, is the error
// code's fourth word). A refusal of the step's own (an error of the user's
// words, such as "no exposed surface") keeps its text and code. Other
// dimensions run the step as it is.
void RunGuarded(FieldServer& f, const GuardedStepInfo& info, const std::function<void()>& step);

#endif
