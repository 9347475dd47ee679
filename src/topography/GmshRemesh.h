// One remeshing of the current structure through Gmsh: the geometry script
// (the kept regions merged as a mesh, the new regions and the gas as
// geometry), the two Gmsh runs, and the read-back that replaces the
// structure with the old fields interpolated and the old contacts carried
// over.
//
// Nothing changes in the structure before the read-back has succeeded: the
// old structure itself, untouched and at full precision, is the source of
// the interpolation and stays the current structure when anything fails
// (a Gmsh that cannot start, exits non-zero or dies, an output missing or
// unreadable, or a mesh that lacks a region the script named or names one
// it did not), which is a TervanError naming the program with its last
// output lines, or the region. Every work file lives in one private directory removed as a
// whole; with "LevelSet" "gmshParams" "DebugMesh" true the files are named
// from "LevelSet_DebugMesh" in the working directory and kept.
#ifndef TERVAN_TOPOGRAPHY_GMSHREMESH_H
#define TERVAN_TOPOGRAPHY_GMSHREMESH_H

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"
#include "topography/GmshInterface.h"
#include "topography/WorkDir.h"

class Element;
class FieldServer;
class Material;
class Mesh;

// The "LevelSet" "gmshParams" settings (each read when present).
struct GmshParams {
    bool debugMesh = false;
    bool quad = false;
    double clmin = 0.001;  // in the length unit of `options`
    double clscale = 1.0;
    long smooth = 1;
    bool preserve = false;
    double interface = 0.0;  // cm
    static GmshParams Read();
};

class GmshRemesh {
public:
    // f must be of dimension 2 or 3 and have a gas mesh holding a node
    // (TervanError otherwise). Makes the work directory. The geometry is
    // taken from f; `original` (f itself when null), a structure of
    // fslist, is the source of the fields and contacts and the one
    // replaced. Not owned; both must outlive the object. The command that
    // remeshes holds `original` (StructureHold) throughout, and its hold
    // moves to the new structure; a hold of another command run (one
    // that ran this command from user Tcl) is refused here, before Gmsh
    // runs.
    explicit GmshRemesh(FieldServer& f, FieldServer* original = nullptr);
    GmshRemesh(const GmshRemesh&) = delete;
    GmshRemesh& operator=(const GmshRemesh&) = delete;

    GmshInterface& writer() { return writer_; }
    const GmshParams& params() const { return params_; }
    // The gas mesh's bounding box when the object was made.
    const Location& gasLow() const { return gasLow_; }
    const Location& gasHigh() const { return gasHigh_; }
    double topX() const { return topX_; }
    // The material of the layer this remeshing grows (a deposit's): after
    // the read, its nodes where no node of it stood in the old structure
    // start at zero in every field, as a layer grown holds nothing; those
    // on the old ones keep their values. Null (the default): a remeshing
    // that grows nothing, whose fields are all interpolated.
    void SetGrown(const Material* m) { grown_ = m; }
    // The cells of f (triangles of one region) whose place the new cells of
    // their material take (an etch's band): after the read, those new
    // cells are given back the old cells' integral of each stored node
    // field over their area (KeepPatchIntegrals), through the nodes only
    // new cells hold. Empty (the default): nothing is given back.
    void SetReplaced(const std::vector<Element*>& cells) { replaced_ = cells; }
    // Points inside the new regions of callGMSH2D that become vertices of
    // their cells (an etch's band nodes that stay in the material), so that
    // the new cells follow the profile the old ones held between the kept
    // cells and the new surface instead of drawing chords across it. Each
    // goes into the first new region whose loop holds it; one that no loop
    // holds, or nearer than `margin` to the loop's border, is left out.
    // Empty (the default): Gmsh places every inner vertex itself.
    void SetInnerPoints(const LocationSeq& points, double margin) {
        inner_ = points;
        innerMargin_ = margin;
    }
    // Sides of the old cells that the new cells of callGMSH2D keep as
    // sides of theirs (an etch's band cells between nodes that stay), so
    // that the new cells do not reach across them: over a profile that
    // bends from one old cell to the next (the implanted row of a surface
    // a layer was grown on), a new cell drawn across an old side holds
    // more, or less, than the old cells did there, with only the new
    // nodes, which may hold nothing, to give it back. A side goes into the
    // new region whose loop holds it when each of its ends is one of the
    // inner points taken there or a point of that loop (not both), and it
    // runs inside the loop, clear of its border by the points' margin but
    // at its own ends; an inner point nearer than the margin to a side
    // kept, but one of its ends, is left out. Empty (the default): Gmsh
    // joins the vertices itself.
    void SetInnerSides(const std::vector<std::pair<Location, Location>>& sides) { sides_ = sides; }

    // Writes the bulk meshes, less the meshes in `drop` and the elements
    // in `skip`, as the mesh merged into the script (17 significant
    // digits), each mesh an entity named after its material. Call it once,
    // before any new surface or volume is numbered.
    void AddExistingPhysicalNames(const std::set<const Element*>& skip = {}, const std::set<const Mesh*>& drop = {});

    // Two dimensions: the gas band over `surface` (from the smallest y to
    // the largest) and one region of the material between each new-contour
    // piece and the old-surface piece under it (new pieces from the
    // smallest y to the largest, old pieces the other way). A non-empty
    // contact names the new pieces' inner curves. Merges the kept regions
    // first unless AddExistingPhysicalNames has. Then MeshAndRead.
    void callGMSH2D(const LocationSeq& surface, const std::vector<LocationSeq>& oldPieces,
                    const std::vector<LocationSeq>& newPieces, const Material& material, const std::string& contact);

    // Finishes the script, runs Gmsh twice, reads the result into a new
    // structure, interpolates the stored real fields of the old structure
    // onto it, carries over every contact of the old structure that the
    // read did not bring, and puts it in the old one's place (the old one is
    // deleted; `fs` follows, also from the work structure). Returns the new
    // structure. Call it once, last.
    FieldServer& MeshAndRead();

    // The work file of that ending.
    std::string File(const std::string& ending) const;

private:
    // The line of the Gmsh script that sets the distance below which Gmsh
    // merges points: Location::epsilon, as a fraction of the model's size.
    std::string MergeTolerance() const;

    FieldServer& f_;
    FieldServer& original_;
    GmshParams params_;
    WorkDir dir_;
    std::string base_;
    std::ostringstream geo_;
    GmshInterface writer_;
    Location gasLow_, gasHigh_;
    double topX_ = 0.0;
    bool merged_ = false;
    const Material* grown_ = nullptr;
    std::vector<Element*> replaced_;
    LocationSeq inner_;
    double innerMargin_ = 0.0;
    std::vector<bool> innerTaken_;
    std::vector<std::pair<Location, Location>> sides_;

    // Embeds the inner points that the loop of a new piece and the old
    // piece under it holds in that region's surface, with the sides
    // (SetInnerSides) between them and the loop's points. `loopIds`: the
    // Gmsh numbers of the new piece's points, then the old piece's.
    void EmbedInnerPoints(const LocationSeq& newPiece, const LocationSeq& oldPiece, const std::vector<int>& loopIds,
                          int surface);

    // What SetReplaced promises, on the structure read.
    void KeepReplacedIntegrals(FieldServer& fresh);
};

// Gives every node of `to` that lies on a node of `from` (within
// Location::epsilon) in a mesh of the same material that node's values in
// the stored real fields of both: a field that jumps between materials
// keeps each side's value at the old interfaces and surfaces, which an
// interpolation in whichever element holds the point would not.
void KeepValuesOnOldNodes(FieldServer& from, FieldServer& to);

// The values of the nodes of `to`'s meshes of material `grown`, a layer
// grown on the structure `from`: every real node field is zero where `from`
// had no node of that material (a node of a region mesh, bulk or
// tensor-product, within the point tolerance); where it had one, whose
// value the node holds, the values are scaled by the old node's weight in
// the integral over the new nodes' there (NodeMeasure), so that the layer's
// cells on the old surface take nothing from the material under it.
void GrownNodeValues(const FieldServer& from, FieldServer& to, const Material& grown);
// An exact copy of the structure (coordinates and stored fields at full
// precision), in no list, for work that must not touch the structure
// itself. Location::epsilon is kept.
std::unique_ptr<FieldServer> CopyStructure(FieldServer& f);

// Carries the contacts of `from` that `to` lacks onto `to`: each node of
// such a contact gives the node of `to` on its point (within
// Location::epsilon) in a mesh of the same material. Exposed for tests.
void CarryContacts(const FieldServer& from, FieldServer& to);

#endif
