/*
 * Answers which nodes, edges and faces bound a volume by walking the face list that the concrete
 * class hands out through FaceData and FaceCount. A GenVol lists its faces, registers itself with
 * each of them and then calls Enter, which puts it on a mesh list. Destruction runs the other way:
 * the faces are let go first and the base destructor gives back the data slot last. The unions of
 * nodes and edges are gathered afresh on each call, using kCollected marks on entities that
 * neighbours share.
 */
#include "mesh/Volume.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Shell.h"

// The concrete part is already gone here, so FaceData and FaceCount can no longer be called; a
// derived destructor has to let go of its faces itself.
Volume::~Volume() { mesh_->DataDestroy(*this); }

// The slot comes first, as for faces.
void Volume::Enter() {
    mesh_->DataAllocate(*this);
    if (HasMark(kShell)) mesh_->shell_.append(this);
    else mesh_->volumeList_.append(this);
}

void Volume::AbandonFaces(Face* const* faces, int n) {
    for (int i = 0; i < n; ++i) {
        Face* f = faces[i];
        if (f == nullptr) continue;
        f->VolSubtract(*this);
        if (f->VolLength() == 0) mesh_->FaceDelete(*f);
    }
}

void Volume::DropFace(Face& f) {
    // The volume is taken out first, so VolLength counts the other holders: a face between two
    // volumes goes from 2 to 1 and stays, an outer face goes from 1 to 0 and is deleted.
    f.VolSubtract(*this);
    if (f.VolLength() == 0) mesh_->FaceDelete(f);
}

bool Volume::Contains(const Node& n) const {
    NodeSeq s;
    nodes(s);
    return s.Contains(&n);
}

bool Volume::Contains(const Edge& e) const {
    OEdgeSeq s(6);
    edges(s);
    return s.Contains(&e);
}

bool Volume::Contains(const Face& f) const {
    for (int i = 0; i < FaceCount(); ++i)
        if (FaceData()[i] == &f) return true;
    return false;
}

double Volume::Contains(const Location&) const { VESK_panic("Volume::Contains called"); }

NodeIter Volume::nodes() const {
    NodeSeq s;
    nodes(s);
    return NodeIterSeq(s);
}

OEdgeIter Volume::edges() const {
    OEdgeSeq s(6);
    edges(s);
    return OEdgeIter::Copy(s);
}

FaceIter Volume::faces() const {
    FaceSeq s(FaceCount());
    faces(s);
    return FaceIterSeq(s);
}

VolumeIter Volume::volumes() const {
    VolumeSeq s(1);
    volumes(s);
    return VolumeIterSeq(s);
}

// The mark tells without a search whether a node is already in out. It must be clear on entry, or
// the node would be missed, and is cleared again through out, which holds exactly the nodes marked
// here.
void Volume::nodes(NodeSeq& out) const {
    out.clear();
    NodeSeq fn(4);
    for (int i = 0; i < FaceCount(); ++i) {
        FaceData()[i]->nodes(fn);
        for (Node* n : fn) {
            if (n->HasMark(kCollected)) continue;
            n->SetMark(kCollected);
            out.append(n);
        }
    }
    for (Node* n : out) n->ClearMark(kCollected);
}

// Same marking as for nodes, here on the edges. A tetrahedron's four triangles list 12 oriented
// edges, two for each edge, and 6 remain.
void Volume::edges(OEdgeSeq& out) const {
    out.clear();
    for (int i = 0; i < FaceCount(); ++i) {
        const Face* f = FaceData()[i];
        const OEdge* l = f->LoopData();
        for (int k = 0; k < f->LoopCount(); ++k) {
            if (l[k].edge->HasMark(kCollected)) continue;
            l[k].edge->SetMark(kCollected);
            out.append(l[k]);
        }
    }
    for (const OEdge& o : out) o.edge->ClearMark(kCollected);
}

void Volume::faces(FaceSeq& out) const {
    out.clear();
    for (int i = 0; i < FaceCount(); ++i) out.append(FaceData()[i]);
}

void Volume::volumes(VolumeSeq& out) const {
    out.clear();
    out.append(const_cast<Volume*>(this));
}

ElementIter Volume::lower() const {
    ElementSeq s(FaceCount());
    lower(s);
    return ElementIterSeq(s);
}

void Volume::lower(ElementSeq& out) const {
    out.clear();
    for (int i = 0; i < FaceCount(); ++i) out.append(FaceData()[i]);
}

int Volume::NodeLen() const {
    NodeSeq s;
    nodes(s);
    return s.count();
}

double Volume::Size() const { VESK_panic("Volume::Size called"); }
int Volume::InCircum(const Location&) const { VESK_panic("Volume::InCirum called"); }

// Points are compared by address, not by coordinates. With equal counts it is enough to find each
// of mine among theirs, as long as a volume's nodes sit on distinct points.
bool Volume::Match(const Element& o) const {
    if (o.Type() != kVolume) return false;
    NodeSeq mine, theirs;
    nodes(mine);
    static_cast<const Volume&>(o).nodes(theirs);
    if (mine.count() != theirs.count()) return false;
    for (Node* a : mine) {
        bool found = false;
        for (Node* b : theirs) found = found || a->point() == b->point();
        if (!found) return false;
    }
    return true;
}

// A node counts once however many faces share it, so this is the mean of the corners, not in
// general the centre of mass.
Location Volume::position() const {
    NodeSeq s;
    nodes(s);
    Location sum;
    for (Node* n : s) sum += *n->point();
    return sum / static_cast<double>(s.count());
}

void Volume::Glue(const Element&) { VESK_panic("Volume::Glue called"); }
bool Volume::CanGlue(const Element&) const { VESK_panic("Volume::Glue called"); }
Element* Volume::Transfer(Mesh&) { VESK_panic("Volume::Transfer called on base class"); }
Element* Volume::Copy() const { VESK_panic("Volume::Copy called on base class"); }
Element* Volume::CopyInto(Mesh&) const { VESK_panic("Volume::CopyInto called on base class"); }

// Only tetrahedra can be refined; splitting refuses edges of other volumes
// beforehand, so a split edge here comes from a caller that split at a node.
void Volume::Reduce(ElementQueue&) {
    OEdgeSeq s(6);
    edges(s);
    for (const OEdge& o : s)
        if (o.edge->isEdge3()) throw TervanError("Volume::Reduce - Not ready yet to work", {"TERVAN", "MESH"});
}

void Volume::AddSkelFace(Face&) { VESK_panic("Volume::AddSkelFace called in base class"); }
void Volume::FaceAppend(Face&) { VESK_panic("Volume::FaceAppend called in base class"); }
void Volume::FaceSubtract(Face&) { VESK_panic("Volume::FaceAppend called in base class"); }
void Volume::ReplaceNode(Node&, Node&) { VESK_panic("Volume::ReplaceNode called in base class"); }

GenVol::GenVol(Mesh& m, const FaceSeq& faces) : Volume(m) { Build(faces); }

GenVol::GenVol(Mesh& m, const FaceSeq& faces, ShellTag) : Volume(m) {
    // Enter reads kShell to choose the list, so the marks have to be set before Build.
    SetMark(kShell | kOnBoundary);
    Build(faces);
}

void GenVol::Build(const FaceSeq& faces) {
    for (Face* f : faces) {
        faces_.append(f);
        f->VolAppend(*this);
    }
    Enter();
}

GenVol::~GenVol() {
    FaceBag faces = faces_;
    for (Face* f : faces) DropFace(*f);
    faces_.deleteme();
}

FaceIter GenVol::faces() const { return FaceIter(faces_); }

ElementIter GenVol::lower() const { return ElementIter(faces()); }

void GenVol::ReplaceNode(Node&, Node&) { VESK_panic("GenVol::ReplaceNode Called"); }

std::ostream& operator<<(std::ostream& os, const Volume& v) {
    NodeSeq s;
    v.nodes(s);
    for (Node* n : s) {
        const Location& p = *n->point();
        os << "( " << p.x << " " << p.y << " " << p.z << " )\t";
    }
    return os;
}
