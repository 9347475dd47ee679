// The lumped measure of the nodes of a mesh: each cell of the mesh's own
// dimension (edge, face or volume) splits its length, area or volume
// evenly among its corners. For simplices this is the integral of each
// node's hat function, so that the sum over nodes of value times share is
// the integral of the piecewise linear field: the measure the implant and
// the anneal keep doses in.
#ifndef TERVAN_DOPING_NODESHARES_H
#define TERVAN_DOPING_NODESHARES_H

#include <unordered_map>

class Mesh;
class Node;

// The share of every node of m that belongs to a cell (cm^dim), by node.
std::unordered_map<const Node*, double> NodeShares(Mesh& m);

#endif
