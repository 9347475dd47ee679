// Topography steps of a one-dimensional structure (a column of layers
// along x under a short gas cap), made without a level set: a deposited
// layer of equal edges on the surface, or the top layer etched back.
#ifndef TERVAN_TOPOGRAPHY_ONEDIM_H
#define TERVAN_TOPOGRAPHY_ONEDIM_H

#include <string>

class Edge;
class FieldServer;
class Location;
class Material;
class Node;

// Adds a layer of the material, `thickness` cm thick in `steps` equal
// edges, on the surface, and rebuilds the gas cap on its top. The input is
// checked before anything changes: TervanError, its message starting with
// the user's command, for fewer than one step, a negative thickness or a
// surface that is not one node; a thickness of 0 changes nothing.
void Dep1D(FieldServer& f, double thickness, int steps, const Material& m, const std::string& command = "deposit");
// The same deposition as made by the sputter step.
void Sputter1D(FieldServer& f, double thickness, int steps, const Material& m);
// Refuses (CheckMemory, code {"TERVAN", "MEMORY"}) a deposition of `steps`
// grid steps that the process cannot hold, naming the command's "grid";
// Dep1D and Sputter1D check it too, a command calls it before it changes
// anything of its own.
void CheckColumnMemory(const std::string& command, long steps);

// Removes `depth` cm from the top layer when that layer is of the material
// (never anything below it). A depth of 0, or a top layer of another
// material, changes nothing; a negative depth or a surface that is not one
// node is refused (TervanError) before anything changes.
void Etch1D(FieldServer& f, double depth, const Material& m);

// Splits the edge at p and makes the cells around it valid again (the
// split edge's halves in one dimension, the refined cells in two and
// three); the new node of the edge's mesh. Refused (TervanError, nothing
// changed) as Edge::Split refuses.
Node* SplitEdge(Edge& e, const Location& p);

#endif
