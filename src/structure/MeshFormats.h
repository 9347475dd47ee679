// Readers and writers of the published mesh formats served by `struct`.
//
// Readers that replace the structure (Gmsh, TIF, TDR) read and check the
// whole file into a new structure and return it with their report; the
// caller drops the solver state and installs it, so a refused file leaves
// the current structure, the registry and the solver state as they were.
// Readers that add a mesh (TetGen, Triangle) check their files completely
// before the first node is made. Every refusal is a TervanError naming the
// file and, where there is one, the line.
//
// Writers check the structure (its dimension, the shapes of its cells)
// before the file is opened, put the whole text together and only then
// write it; "Could not open file " and the name when it cannot be opened.
#ifndef TERVAN_STRUCTURE_MESHFORMATS_H
#define TERVAN_STRUCTURE_MESHFORMATS_H

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mesh/MeshContainers.h"

class Coordinate;
class Element;
class FieldServer;
struct MeshDraft;
class Material;
class Mesh;
class TclInterp_cl;
class TextFile;

struct ReadResult {
    std::unique_ptr<FieldServer> fresh;
    std::string report;
};

// Gmsh ASCII MSH 2.2 and 3 (a line "3 0 8" anywhere chooses 3).
// `overlap` as for CheckDraft.
ReadResult GmshRead(const std::string& path, const FieldServer& like, bool overlap = true);
ReadResult GmshReadText(const TextFile& f, const FieldServer& like, bool overlap = true);
ReadResult GmshReadV2(const TextFile& f, const FieldServer& like, bool overlap = true);
ReadResult GmshReadV3(const TextFile& f, const FieldServer& like, bool overlap = true);
// TIF ASCII interchange files.
ReadResult TifRead(const std::string& path, const FieldServer& like);
ReadResult TifReadText(const TextFile& f, const FieldServer& like);
// TDR through the extraction procedures "TDR_..." of the interpreter: the
// checked draft and the read report. The procedures run Tcl, so no
// structure is held across the call; BuildDraft makes the new structure.
MeshDraft TdrDraft(TclInterp_cl& interp, const std::string& path, std::string& report);

// TetGen "<base>.node" / "<base>.ele": a new Silicon mesh of tetrahedra.
Mesh& ReadTetGen(FieldServer& f, const std::string& base);
// The checked draft of a TetGen or Triangle pair (one region).
// The layout of a ".node"/".ele" pair: the dimension, the program that
// writes it and the cell's name (singular, plural) for messages.
struct NodeEleKind {
    int dim;
    const char* program;
    const char* cell;
    const char* cells;
};
// A ".node"/".ele" pair read and checked whole into a draft of one region
// named `material`.
MeshDraft NodeEleDraft(const TextFile& nodes, const TextFile& elements, const NodeEleKind& kind,
                       const std::string& material);
MeshDraft TetGenDraft(const TextFile& nodes, const TextFile& elements);
MeshDraft TriangleDraft(const TextFile& nodes, const TextFile& elements, const std::string& material);
// Triangle "<base>.node" / "<base>.ele": a new mesh of the material, or into
// the given mesh (emptied first), or a new gas mesh that replaces the old
// one when the read succeeds.
Mesh& ReadTri(FieldServer& f, const std::string& base, const Material& m);
Mesh& ReadTri(FieldServer& f, const std::string& base, Mesh& m);
Mesh& ReadGasTri(FieldServer& f, const std::string& base);

void GmshWrite(FieldServer& f, const std::string& path);
void GmshGeoWrite(FieldServer& f, const std::string& path);
void GmshGeoContourWrite(FieldServer& f, const std::string& path, bool flip);
void TriWrite(FieldServer& f, const std::string& base, bool all);
void AvsWrite(FieldServer& f, const std::string& path);
void GeomWrite(FieldServer& f, const std::string& path);
// Debugging dumps of mesh code as OFF text (points numbered from 0 in order
// of first appearance): the edges to "geom.in"; every face of a mesh to
// "<name>_debug.off"; the faces a cursor yields to "impsurf.off"; the faces
// of the volumes of a three-dimensional element to "geom.in", coloured by
// whether they lie on the boundary.
void GeomDump(EdgeSeq& edges);
void GeomMeshDump(Mesh& m, const std::string& name);
void GeomDumpImpSurf(FaceIter& faces);
void GeomDump(Element& e);
void TecplotWrite(FieldServer& f, const std::string& path);
void DfiseWrite(FieldServer& f, const std::string& base);
// Exodus II through ncgen (the first on an absolute PATH entry, else a
// system one). The target is replaced by rename only when ncgen succeeded;
// a failure (ncgen's status, a signal, a status that cannot be read) is a
// TervanError "Could not open file <path> (<reason>)" that leaves the old
// file untouched, and a target that is not a regular file is refused.
void ExoWrite(FieldServer& f, const std::string& path, bool nodeSets);
void JsonWrite(FieldServer& f, const std::string& path);
void CoutWrite(FieldServer& f, const std::string& path);

// Replaces the file with what `write` puts into the stream, through a
// FileReplacement: an older file stays as it was unless the whole new one
// was written. "Could not open file <name>: <reason>" when no file can be
// opened (an existing file the user may not write included), "writing
// <name> failed: <reason>" when writing or the replacement fails, the
// reason being the system's (strerror).
void WriteReplacing(const std::string& path, const std::function<void(std::ostream&)>& write);
// WriteReplacing with a text.
void WriteWholeFile(const std::string& path, const std::string& text);
// Replaces each named file with its text; none is replaced unless all
// were written. The errors of WriteReplacing. The texts are written where
// they stand (a structure file runs to megabytes: a copy is not free).
void WriteWholeFiles(const std::vector<std::pair<std::string, std::string_view>>& files);
// v as the default stream form writes it (six significant digits).
std::string Num(double v);
// Every point of f in list order, numbered from 0 (holes skipped).
std::vector<Coordinate*> PointList(FieldServer& f);
// The refusal of a name that the region registry would not accept, for
// writers that put names into scripts or quoted strings.
void CheckWrittenName(const std::string& name, const char* format);

#endif
