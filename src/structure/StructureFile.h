// The system's own structure file: plain text, one record per line, each
// line starting with its key:
//   "c x y z"              a point (cm); points are numbered from 0 in order
//   "s" + kind, names      the stored fields of nodes ("s "), edges ("se "),
//                          faces ("sf ") and volumes ("sv "): a real field by
//                          its name, a vector field by "$" and its name
//   "r num name regular"   starts a region mesh block (region number,
//                          material, regular flag); "r num" alone: gas
//   "n p values"           a node of the block on point p
//   "e p q values"         an edge between the block's nodes on p and q
//   "fK p1 .. pK values"   a face of K corners (the start point of each of
//                          its oriented edges); numbered from 0 per block;
//                          triangles, quadrilaterals and five-node faces;
//                          the older "f p1 .. pK" carries no values
//   "vK f1 .. fK values"   a volume bounded by K faces of the block
//   "i num name A B"       starts an interface mesh block between the
//                          region blocks at positions A and B
//   "# text"               a comment
// The values of an element are those of the header of its kind, in header
// order: one number per real field, three per vector field. Values are
// written as "%g" writes them (six significant digits), point coordinates
// with the fewest digits that read back exactly.
//
// Reading is checked record by record into a new structure, which replaces
// the old one only when the whole file has been read.
#ifndef TERVAN_STRUCTURE_STRUCTUREFILE_H
#define TERVAN_STRUCTURE_STRUCTUREFILE_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class BaseData;
class Element;
class FieldServer;
class Mesh;

// The fields written for an element type: stored (defined on the type,
// store flag set, named) real and vector fields, in field order.
std::vector<BaseData*> StoredFields(const FieldServer& f, int type);
// The header record of an element type ("s ", "se ", "sf ", "sv " and each
// field's name, "$" before a vector field's, followed by a blank).
void WriteSolutions(std::string& out, const std::vector<BaseData*>& fields, int type);
// The values of element e in those fields, each after a blank.
void WriteData(std::string& out, const std::vector<BaseData*>& fields, const Element& e, int digits = 6);
// The `digits` that ask for every value as a hexadecimal number
// ("0x1.8p+3", AppendHexNumber): an exact copy, as 17 digits give, in a
// fraction of the time, for a text this program reads back itself (the
// copy an adaptation or an anneal keeps to put back).
inline constexpr int kExactDigits = 0;
// Appends v as "%g" writes it (with `digits` significant digits), or as
// AppendHexNumber does for kExactDigits.
void AppendNumber(std::string& out, double v, int digits = 6);
// Appends v as a hexadecimal number that reads back as exactly v
// ("-0x1.8p+3"); a value that is not finite as AppendExactNumber writes it.
void AppendHexNumber(std::string& out, double v);
// Appends v with the fewest digits that read back as exactly v, in the
// form "%g" chooses for that many digits (0.0001, 2.9999999999999997e-05).
void AppendExactNumber(std::string& out, double v);

// One mesh block: the region record (unless an interface mesh), the nodes
// with their values and, unless nodesOnly, the edges (in a two-dimensional
// mesh those inside it only: the faces bring back the border edges), faces
// and volumes. Point numbers are the list positions of the structure's
// points, face numbers those of the mesh's faces: both lists must have been
// compacted. fields holds the stored fields of nodes, edges, faces and
// volumes.
void WriteMesh(Mesh& m, std::ostream& out, bool nodesOnly, const std::vector<BaseData*> fields[4],
               int digits = 6);

// The comment record that opens every structure file this program
// writes: the reader keeps the cells of such a file as they are (no
// Delaunay flip), so that a structure read back is the one written.
inline constexpr const char* kCellsAsWritten = "# cells as meshed by tervan";

// Throws TervanError ("the field Boron is nan at the node at ...: set it
// again with finite values") when a point of f or a value of its stored
// fields is not finite: what the reader would refuse.
void CheckFiniteStructure(FieldServer& f);

// Writes structure f: the comment record kCellsAsWritten, its points, the
// four headers, a block per region mesh in mesh order, a block per
// interface mesh by name (FieldServer::OrderedMeshes; one whose region
// meshes are gone is left out, with a warning). Closes the holes of the point and
// entity lists. Throws TervanError when the stream fails, and before
// writing anything when CheckFiniteStructure does.
// `digits`: significant digits of the values (17 or kExactDigits give an
// exact copy, as the remeshing keeps one); coordinates are always exact.
void WriteStructure(FieldServer& f, std::ostream& out, int digits = 6);

// Reads a structure file into a new structure bearing like's name and quad
// flag and returns it, after printing "Found Mesh ", "Points: ", "Nodes: "
// and the like and running the repair pass on it. Any fault (a malformed
// or unknown record, a number naming no point, face or block, a value
// count that does not fit the header, a value that is not finite, a
// coordinate beyond Location::kMaxCoordinate, a degenerate or repeated element, a
// face other than a triangle, quadrilateral or five-node face, a volume
// other than a tetrahedron or brick) throws TervanError naming
// `source` and the line; nothing outside the new structure changes but
// for materials and interfaces registered on the way. Location::epsilon
// is kept.
//
// Cells that fold over or overlap others (CheckCellOverlap) are looked for
// as `folds` says: not at all (the copies this program keeps of a
// structure it holds), refused naming the record (files read from disk),
// or reported into *report, the read going on (a file about to be
// written, whose cells a step made).
enum class CellFolds { kSkip, kRefuse, kReport };
std::unique_ptr<FieldServer> ReadStructure(std::istream& in, const std::string& source, const FieldServer& like,
                                           CellFolds folds = CellFolds::kSkip, std::string* report = nullptr);

// The text WriteStructure writes for f with that many digits.
std::string StructureText(FieldServer& f, int digits = 6);

// ReadStructure of a structure text, read in place.
std::unique_ptr<FieldServer> ReadStructureText(const std::string& text, const std::string& source,
                                               const FieldServer& like);

// Reads a written structure text back as ReadStructure does, into a
// structure that is dropped, printing nothing and keeping no material it
// registers: throws the reader's TervanError (naming `source` and the
// line) for a text the reader would refuse.
// With `folds` given, cells that fold over others are reported there
// ("<source> line <N>: ..."), not refused.
void CheckStructureText(const std::string& text, const std::string& source, const FieldServer& like,
                        std::string* folds = nullptr);

// What `init infile` and `struct infile` do: reads the file named path into
// a new structure, gives it the cylindrical flag (unless cylindrical is
// negative), updates its geometry (FieldServer::Compute), drops the solver
// state (SimulatorSpecificClear) and puts it in old's place. A file that
// cannot be opened ("Could not open file " and the name) or read leaves
// old and the solver state as they were. Prints, per contact, that its
// width, depth and supply are at their defaults (the file holds only its
// name and material). Returns the new structure.
FieldServer& ReadStructureFile(FieldServer& old, const std::string& path, int cylindrical);

// Puts fresh in old's place in fslist and deletes old (after emptying it,
// which drops its plot copy); fs follows when it was old. Returns fresh.
// Throws TervanError, changing nothing, when old is not in fslist or
// another command run holds it; the running command's own holds on old
// hold fresh after.
FieldServer& InstallStructure(FieldServer& old, std::unique_ptr<FieldServer> fresh);

#endif
