/*
 * Selects the border nodes of a structure that carry a boundary equation and derives from them the
 * edges or faces on which it is held. Collect offers candidate nodes to the virtual InSide,
 * AppendNd enters the accepted ones, and BuildElements then keeps the elements whose corners are
 * all on the bound, so the steps must run in that order. The node list, its position map and the
 * hole count change together. A contact also marks its nodes through their contact pointer, so it
 * must release them before its list is emptied.
 */
#include "fields/Bound.h"

#include <memory>
#include <sstream>
#include <unordered_set>

#include "fields/BoundRegion.h"
#include "fields/FieldServer.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Mesh.h"
#include "mesh/MeshKinds.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

TervanError BoundError(const std::string& message) { return TervanError(message, {"TERVAN", "BOUND"}); }

void NoNodes(const std::string& name) {
    out::Write("Boundary contact: " + name + " has no nodes\n");
    throw BoundError("Bound::Build no elements found for contact");
}

// The nodes of `found` that no edge (2D) or face (3D) with all its corners
// in `found` joins: a contact holds its boundary equation on its edges and
// faces, so such a node's row of the system would stay empty.
std::vector<Node*> Unjoined(const std::vector<Node*>& found) {
    // For example, if a, b and c are found in 2D and only the edge a-b has both ends among them,
    // the result is c alone. The dimension comes from the first node's mesh; outside 2D and 3D
    // nothing is reported.
    std::vector<Node*> out;
    if (found.empty() || found[0]->mesh() == nullptr) return out;
    const int dim = found[0]->mesh()->dim();
    if (dim != 2 && dim != 3) return out;
    std::unordered_set<const Node*> in(found.begin(), found.end());
    OEdgeSeq edges(6);
    FaceSeq faces(6);
    NodeSeq corners(4);
    auto whole = [&](Element* e) {
        e->nodes(corners);
        for (Node* c : corners)
            if (in.count(c) == 0) return false;
        return true;
    };
    for (Node* n : found) {
        bool joined = false;
        if (dim == 2) {
            n->edges(edges);
            for (const OEdge& o : edges) joined = joined || whole(o.edge);
        } else {
            n->faces(faces);
            for (Face* f : faces) joined = joined || whole(f);
        }
        if (!joined) out.push_back(n);
    }
    return out;
}

// Converts centimetres to the user's length unit for messages: with a lengthScale of 1e-4, 2e-4 cm
// prints as 2.
std::string Length(double cm) {
    std::ostringstream os;
    os << cm / simopts.lengthScale;
    return os.str();
}

}  // namespace

Bound::Bound(FieldServer& f, BoundRegion& r)
    : structure_(&f), region_(&r), width_(simopts.lengthScale), depth_(simopts.lengthScale) {}

Bound::~Bound() = default;

const std::string& Bound::name() const { return region_->pdbName(); }

// Closes the holes left by Forget and renumbers the positions: [a, null, b] becomes [a, b] with b
// moved from position 2 to 1. It is const because readers such as nodes() and index() trigger it;
// only the mutable members change.
void Bound::Compact() const {
    if (holes_ == 0) return;
    NodeSeq kept(nodes_.count() > 2 ? nodes_.count() : 2);
    position_.clear();
    for (Node* n : nodes_) {
        if (n == nullptr) continue;
        position_.emplace(n, kept.count());
        kept.append(n);
    }
    nodes_ = kept;
    holes_ = 0;
}

const NodeSeq& Bound::nodes() const {
    Compact();
    return nodes_;
}

void Bound::Clear() {
    nodes_.clear();
    position_.clear();
    holes_ = 0;
    elements_.clear();
    elementSet_.clear();
    elementsStale_ = 1;
}

bool Bound::InSide(const Node&) const {
    VESK_panic("calling base class to check inside contact or reflecting boundary");
}

bool Bound::isBox() const { VESK_panic("No isBox for Bound base class"); }

bool Bound::inList(const Node& n) const { return position_.count(&n) != 0; }

bool Bound::inList(const Element& e) const { return elementSet_.count(&e) != 0; }

void Bound::Push(Node& n) {
    // The count before the append is the slot the node is about to get. emplace does not
    // overwrite, so a node that is already mapped keeps its first position.
    position_.emplace(&n, nodes_.count());
    nodes_.append(&n);
    elementsStale_ = 1;
}

void Bound::AppendNd(Node& n) {
    if (position_.count(&n) == 0) Push(n);
}

void Bound::Forget(Node& n) {
    auto it = position_.find(&n);
    if (it == position_.end()) return;
    // The slot is nulled instead of removed, so the positions recorded for the other nodes stay
    // valid. The element list is left as it is and only marked stale until BuildElements runs.
    nodes_.data()[it->second] = nullptr;
    position_.erase(it);
    ++holes_;
    elementsStale_ = 1;
}

int Bound::index(const Node& n) const {
    // Positions recorded while there are holes count the holes too, so they must be closed before
    // a position is handed out.
    Compact();
    auto it = position_.find(&n);
    if (it == position_.end()) VESK_panic("Bound::index node not found");
    return it->second;
}

// The dimension is that of f, not the bound's own. With width 2 and depth 3 the factor is 6 in 1D
// and 3 in a 2D structure that is not cylindrical.
double Bound::Scale(const FieldServer& f) const {
    switch (f.dimension()) {
    case 1:
        return width_ * depth_;
    case 2:
        return f.cylindrical() ? 1.0 : depth_;
    default:
        return 1.0;
    }
}

// Interface meshes offer all their nodes; the other meshes the nodes of
// their boundary shells. A node met twice is kept once.
void Bound::Collect(std::vector<Node*>& out) const {
    out.clear();
    std::unordered_map<const Node*, int> seen;
    NodeSeq around(8);
    auto offer = [&](Node* n) {
        if (n == nullptr || seen.count(n) != 0) return;
        // Recorded before the test, so a node that InSide rejects is not tested again when a
        // neighbouring border element offers it. The order of acceptance becomes the order of the
        // node list, and so fixes what index() returns.
        seen.emplace(n, 0);
        if (InSide(*n)) out.push_back(n);
    };
    for (Mesh* m : structure_->meshes()) {
        if (m->kind() == Mesh::kInterface) {
            m->Nodes().compact();
            for (Node* n : m->Nodes()) offer(n);
            continue;
        }
        ElementIter shell = m->Borders();
        while (++shell) {
            if (shell.current() == nullptr) continue;
            shell->nodes(around);
            for (Node* n : around) offer(n);
        }
    }
}

void Bound::PrintBuilt() const {
    std::ostringstream os;
    os << "Contact Name: " << name() << ". Number of Nodes = " << nodes().count()
       << ". Number of Elements = " << elements_.count() << "\n";
    out::Write(os.str());
}

void Bound::Build() {
    // The old lists go first, so a build that finds no node leaves the bound empty. Clear, InSide
    // and AppendNd are virtual, which lets each kind of bound supply its own test and bookkeeping.
    Clear();
    dimension_ = structure_->dimension();
    std::vector<Node*> found;
    Collect(found);
    if (found.empty()) NoNodes(name());
    for (Node* n : found) AppendNd(*n);
    BuildElements();
    PrintBuilt();
}

void Bound::BuildElements() {
    // The loops below dereference every entry, so the holes must be gone first.
    Compact();
    elementsStale_ = 0;
    elements_.clear();
    elementSet_.clear();
    if (nodes_.count() == 0) return;
    int dim = nodes_[0]->mesh()->dim();
    // In one dimension a boundary is a point, so the nodes themselves serve as elements.
    if (dim == 1) {
        for (Node* n : nodes_) {
            elementSet_.emplace(n, elements_.count());
            elements_.append(n);
        }
        return;
    }
    if (dim != 2 && dim != 3) return;
    OEdgeSeq edges(6);
    FaceSeq faces(6);
    NodeSeq corners(4);
    // An edge a-b is offered once from a and once from b; the set lookup drops the second offer.
    // The corner test uses the virtual inList, which for a contact reads the node's contact
    // pointer, so the nodes must be claimed before the elements are built.
    auto offer = [&](Element* e) {
        if (elementSet_.count(e) != 0) return;
        e->nodes(corners);
        for (Node* c : corners)
            if (!inList(*c)) return;
        elementSet_.emplace(e, elements_.count());
        elements_.append(e);
    };
    for (Node* n : nodes_) {
        if (dim == 2) {
            n->edges(edges);
            for (const OEdge& o : edges) offer(o.edge);
        } else {
            n->faces(faces);
            for (Face* f : faces) offer(f);
        }
    }
}

bool ReflectBound::InSide(const Node& n) const { return n.isReflect(side_); }

void ReflectBound::Build(ReflectSide side) {
    // InSide reads side_ while the nodes are collected, so it has to be set before the base build
    // starts.
    side_ = side;
    Bound::Build();
}

ContactBound::~ContactBound() {
    // Without this, nodes that outlive the contact would keep pointing at a deleted object.
    for (Node* n : nodes())
        if (n->contact() == this) n->ClearContact();
}

void ContactBound::Clear() {
    // The claims are released while the list still names the nodes; Bound::Clear empties it.
    for (Node* n : nodes())
        if (n->contact() == this) n->ClearContact();
    Bound::Clear();
}

bool ContactBound::inList(const Node& n) const { return n.contact() == this; }

bool ContactBound::InSide(const Node& n) const {
    if (contactTo_ != nullptr && !(FieldServer::RegionOf(*n.mesh()) == *contactTo_)) return false;
    const NodeSeq& shared = n.point()->nodes();
    if (contactAlong_ != nullptr) {
        bool along = false;
        for (Node* o : shared) along = along || FieldServer::RegionOf(*o->mesh()) == *contactAlong_;
        if (!along) return false;
    }
    // A point where two materials meet carries two nodes: it passes when toInterface_ is nonzero
    // and fails when it is zero. A point with a single node does the opposite.
    if (sharingTest_ != 0) {
        if (toInterface_ != 0 && shared.count() <= 1) return false;
        if (toInterface_ == 0 && shared.count() != 1) return false;
    }
    int dim = structure().dimension();
    // Only the structure's own axes are compared, so in 2D the z limits have no effect.
    for (int axis = 0; axis < dim && axis < 3; ++axis) {
        double v = n.point()->get(axis);
        // Written so that a coordinate that is not a number passes.
        if (v < boxLow_[axis] || v > boxHigh_[axis]) return false;
    }
    return true;
}

void ContactBound::AppendNd(Node& n) {
    if (n.contact() == this) {
        // The base test is named explicitly because the contact's own inList looks only at the
        // contact pointer, which is already set here, and would report the node as listed.
        if (!Bound::inList(n)) Push(n);
        return;
    }
    if (n.contact() != nullptr) throw BoundError("node on two contacts");
    Push(n);
    n.SetAsContact(*this);
}

void ContactBound::Adopt(Node& n) {
    if (!Bound::inList(n)) Push(n);
}

void ContactBound::Build(Region* material, Region* along, double xlo, double xhi, double ylo, double yhi,
                         double zlo, double zhi) {
    // The new settings are tried on the nodes first and kept only when
    // they select a node that no other contact holds.
    Region* oldTo = contactTo_;
    Region* oldAlong = contactAlong_;
    double oldLow[3] = {boxLow_[0], boxLow_[1], boxLow_[2]};
    double oldHigh[3] = {boxHigh_[0], boxHigh_[1], boxHigh_[2]};
    int oldHasBox = hasBox_;
    // InSide reads its settings from the members, so trying new ones means overwriting them. Each
    // refusal below must call this before it throws.
    auto restore = [&] {
        contactTo_ = oldTo;
        contactAlong_ = oldAlong;
        for (int i = 0; i < 3; ++i) {
            boxLow_[i] = oldLow[i];
            boxHigh_[i] = oldHigh[i];
        }
        hasBox_ = oldHasBox;
    };
    // A null region keeps the one from an earlier build, so a contact can be rebuilt with just a
    // new box.
    if (material != nullptr) contactTo_ = material;
    if (along != nullptr) contactAlong_ = along;
    hasBox_ = 1;
    const double lo[3] = {xlo, ylo, zlo};
    const double hi[3] = {xhi, yhi, zhi};
    for (int i = 0; i < 3; ++i) {
        boxLow_[i] = lo[i];
        boxHigh_[i] = hi[i];
    }
    const int dim = structure().dimension();
    const char* axes = "xyz";
    auto box = [&](std::ostringstream& os) {
        os << "contact " << name() << ": its box (";
        for (int axis = 0; axis < dim && axis < 3; ++axis)
            os << (axis ? ", " : "") << axes[axis] << " " << Length(lo[axis]) << " .. " << Length(hi[axis]);
        os << ")";
    };
    std::vector<Node*> found;
    Collect(found);
    if (found.empty()) {
        restore();
        out::Write("Boundary contact: " + name() + " has no nodes\n");
        std::ostringstream os;
        os << "Bound::Build no elements found for contact: ";
        box(os);
        os << " holds no node on the surface of the material it names or on its interfaces";
        os << (dim == 1 ? "; in one dimension only the two ends of the column are boundaries: put the box around one"
                        : "; move or widen the box to take in part of the surface");
        throw BoundError(os.str());
    }
    // Nodes this contact already holds are allowed, which makes a rebuild over the same area
    // possible. Checking all nodes here means AppendNd cannot refuse one halfway through the list.
    for (Node* n : found)
        if (n->contact() != nullptr && n->contact() != this) {
            restore();
            throw BoundError("node on two contacts");
        }
    // A 2D box around a single surface node ends here: the node was found, but no edge has both
    // its ends in the box.
    const std::vector<Node*> alone = Unjoined(found);
    if (!alone.empty()) {
        restore();
        std::ostringstream os;
        box(os);
        os << " catches " << alone.size() << " node" << (alone.size() == 1 ? "" : "s") << " that no "
           << (dim == 3 ? "face" : "edge") << " of the contact joins (the first at ";
        for (int axis = 0; axis < dim && axis < 3; ++axis)
            os << (axis ? ", " : "") << axes[axis] << " = " << Length(alone[0]->point()->get(axis));
        os << "); a contact holds its boundary condition on its " << (dim == 3 ? "faces" : "edges")
           << ", so such a node would hold none: widen the box to take in whole "
           << (dim == 3 ? "faces" : "edges") << " of the surface, or narrow it to leave the node out";
        throw BoundError(os.str());
    }

    // From here on the contact changes. Clearing releases the old nodes, including those outside
    // the new box; `found` is a separate list and is not affected.
    Clear();
    SetDimension(structure().dimension());
    for (Node* n : found) AppendNd(*n);
    BuildElements();
    bool listed = false;
    // A contact from MakeContactBound is already in the list, and a second entry would have the
    // structure own it twice.
    for (Bound* b : structure().bounds()) listed = listed || b == this;
    if (!listed) structure().AddBound(*this);
    PrintBuilt();
}

ContactBound& MakeContactBound(FieldServer& f, BoundRegion& r) {
    if (ContactBound* c = MatchContactBound(f, r)) return *c;
    auto* c = new ContactBound(f, r);
    f.AddBound(*c);
    return *c;
}

ReflectBound& MakeReflectBound(FieldServer& f, BoundRegion& r) {
    for (Bound* b : f.bounds())
        if (b->isReflect() && b->region() == r) return *static_cast<ReflectBound*>(b);
    // Ownership passes to the structure's list through AddBound. The new bound has no nodes until
    // its Build is called.
    auto* b = new ReflectBound(f, r);
    f.AddBound(*b);
    return *b;
}

ContactBound* MatchContactBound(FieldServer& f, const BoundRegion& r) {
    for (Bound* b : f.bounds())
        if (b->isContact() && b->region() == r) return static_cast<ContactBound*>(b);
    return nullptr;
}

ContactBound& BuildContactBound(FieldServer& f, const std::string& name, Region* material, Region* along,
                                const double lo[3], const double hi[3], int sharingTest, int toInterface) {
    BoundRegion& r = *MakeBound(name);
    if (ContactBound* c = MatchContactBound(f, r)) {
        c->Build(material, along, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
        return *c;
    }
    // Held here until Build succeeds, so an exception deletes the new contact. On success Build
    // has entered it in the structure's list, which owns it from then on, and release() gives up
    // this claim.
    std::unique_ptr<ContactBound> c(new ContactBound(f, r));
    if (sharingTest != 0) c->SetSharing(sharingTest, toInterface);
    c->Build(material, along, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    return *c.release();
}

void InstallBoundHooks() {
    // Each hook is set only while empty, so a repeated call changes nothing. Adopt enters a node
    // in the list without claiming it, and Forget removes one without touching its contact
    // pointer.
    if (!Node::joinContact) Node::joinContact = [](ContactBound& c, Node& n) { c.Adopt(n); };
    if (!Node::leaveContact) Node::leaveContact = [](ContactBound& c, Node& n) { c.Forget(n); };
}
