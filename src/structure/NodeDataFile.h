// The node-data file: the stored node fields of a structure, mesh by mesh,
// for putting values back onto a structure with the same points and meshes.
// Records as in the structure file: one node header ("s " and the names),
// then per region mesh in mesh order its "r num name regular" record and an
// "n p values" record per node (p numbers the structure's points in list
// order).
#ifndef TERVAN_STRUCTURE_NODEDATAFILE_H
#define TERVAN_STRUCTURE_NODEDATAFILE_H

#include <iosfwd>
#include <string>

class FieldServer;

// Writes the node data of f (closing the holes of its point and node
// lists). Throws TervanError when the stream fails.
void WriteNodeData(FieldServer& f, std::ostream& out);

// Reads node data into f. Values go to the fields the header names (made
// on nodes when missing, extended to nodes when they lack them, their store
// flag set); each mesh block goes to the region mesh of its material (the
// gas mesh for "Gas" or an empty name), the k-th block of a material to the
// k-th mesh of that material in mesh order. Prints the material name of
// every block. The whole file is checked first: a malformed or unknown
// record, a header other than one node header, a block no mesh answers, a
// point number out of range or without a node of the block's mesh, or a
// value count that does not fit the header throws TervanError naming
// `source` and the line, and f is unchanged.
void ReadNodeData(FieldServer& f, std::istream& in, const std::string& source);

#endif
