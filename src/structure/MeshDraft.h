// A mesh read from a published format, held as plain numbers while the file
// is checked, then built into a structure in one go. Readers fill a draft,
// CheckDraft refuses it (naming the file and line) before anything is made,
// and BuildDraft makes a new structure from it, or AddDraftRegion adds one
// region of it to an existing structure.
#ifndef TERVAN_STRUCTURE_MESHDRAFT_H
#define TERVAN_STRUCTURE_MESHDRAFT_H

#include <memory>
#include <string>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class Mesh;
class TextFile;

struct DraftRegion {
    // Material name or alias; a new name is registered when the draft is
    // built. Gas regions share the structure's one gas mesh.
    std::string name;
    bool gas = false;
    // Cells one after another: point numbers (from 0), and per cell its
    // corner count (2 a segment in 1D, 3 a triangle, 4 a quadrilateral in
    // 2D or a tetrahedron in 3D, 8 a brick) and its source line (from 0).
    std::vector<int> corners;
    std::vector<unsigned char> sizes;
    std::vector<int> lines;
    // Points that get a node of the region without a cell.
    std::vector<int> extraNodes;
    void Add(const int* c, int n, size_t line) {
        corners.insert(corners.end(), c, c + n);
        sizes.push_back(static_cast<unsigned char>(n));
        lines.push_back(static_cast<int>(line));
    }
};

struct DraftContact {
    std::string name;
    // One of the six reflecting names: a reflecting boundary.
    bool reflect = false;
    // Pieces of `per` points: 1 a point (the first node there), 2 a segment
    // (every node on both points), 3 a triangle (the nodes of every face on
    // the three points).
    int per = 2;
    std::vector<int> corners;
    std::vector<int> lines;
    // Give the contact the material of the last mesh that gave it a node.
    bool setMaterial = false;
};

// Values of a real node field at points of one region.
struct DraftField {
    std::string name;
    int region = 0;
    std::vector<int> points;
    std::vector<double> values;
};

struct MeshDraft {
    int dim = 2;
    std::vector<Location> points;
    std::vector<DraftRegion> regions;
    std::vector<DraftContact> contacts;
    std::vector<DraftField> fields;
};

// Refuses, naming the source line (or the file), a draft that cannot be
// built: a region or contact name the registry would refuse, a point number
// out of range, a cell with a repeated corner, a degenerate cell (zero
// area or volume), the same cell twice in a region, a cell whose corner
// count does not fit the dimension, a point claimed by two contacts.
// `overlap` false leaves out the search for cells that fold over or
// overlap others (a mesher's own output, read back within a step).
void CheckDraft(const MeshDraft& d, const TextFile& src, bool overlap = true);

// A new structure named like `like` (its quad flag kept, Location::epsilon
// unchanged) holding the checked draft, after the repair pass. Materials
// and bound names are registered here, so only for a draft that passed
// CheckDraft.
std::unique_ptr<FieldServer> BuildDraft(const MeshDraft& d, const FieldServer& like, const TextFile& src);

// Adds region r of a checked draft to f as a new mesh: a new gas mesh that
// replaces f's gas mesh on success when `into` is that gas mesh; `into`
// itself (emptied first) when it is another mesh; else a new bulk mesh of
// the region's material (regular flag 0). Returns the mesh read into. With `reuse`, a point within
// Location::epsilon of an existing point of f takes that point (the first
// one in f's point order), else every point is new. Sets f's dimension to
// the draft's; a structure of another dimension that holds nodes is
// refused. A refusal by the mesh code removes what was added.
Mesh& AddDraftRegion(FieldServer& f, const MeshDraft& d, int r, bool reuse, Mesh* into, const TextFile& src);

// "Nodes: n\nEdges: n\nFaces: n\nVolumes: n\n" summed over the structure's
// meshes, as the readers report them.
std::string EntityCounts(FieldServer& f);

#endif
