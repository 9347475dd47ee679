// The bounds of a structure: named pieces of its border on which boundary
// equations are solved. A contact (ContactBound) is the border nodes of one
// material, optionally only where it meets a second region, inside an
// axis-aligned box; a reflecting boundary (ReflectBound) is the nodes on
// one reflecting side of the structure's bounding box.
//
// Ownership: the structure's bound list owns its bounds (in the order they
// were added; a bound's position there is its number) and deletes them
// when the structure is cleared or deleted. A bound refers to its
// structure, its BoundRegion and its nodes and elements without owning
// them. A node belongs to at most one contact (Node::contact) and to any
// number of reflecting boundaries; a node that is deleted leaves its
// contact by itself, and the element lists are marked stale after every
// repair of the structure.
#ifndef TERVAN_FIELDS_BOUND_H
#define TERVAN_FIELDS_BOUND_H

#include <string>
#include <unordered_map>
#include <vector>

#include "fields/BoundList.h"
#include "mesh/MeshContainers.h"
#include "mesh/ReflectSide.h"

class BoundRegion;
class Element;
class FieldServer;
class Node;
class Region;

class Bound {
public:
    virtual ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // Identity.
    bool operator==(const Bound& o) const { return this == &o; }
    bool operator!=(const Bound& o) const { return !(*this == o); }

    virtual bool isContact() const { return false; }
    virtual bool isReflect() const { return false; }
    // Empties the node and element lists and marks the elements stale.
    virtual void Clear();
    // Whether the node belongs to the bound by its kind's test. A plain
    // bound has none (a programming error).
    virtual bool InSide(const Node& n) const;
    // Whether the node is in the node list (a contact: the node's contact
    // is this one).
    virtual bool inList(const Node& n) const;
    // Whether the element is in the element list.
    bool inList(const Element& e) const;
    // Whether a box selects the nodes (contacts only).
    virtual bool isBox() const;
    // Appends the node when absent and marks the elements stale.
    virtual void AppendNd(Node& n);

    // Collects the nodes of the structure for which InSide holds, then the
    // elements. A bound that finds no node is refused (TervanError "Bound
    // ::Build no elements found for contact", after the line "Boundary
    // contact: <name> has no nodes"), the lists left empty. Prints "Contact
    // Name: <name>. Number of Nodes = <n>. Number of Elements = <m>".
    void Build();
    // Rebuilds the element list from the node list: in one dimension the
    // nodes themselves, in two the edges and in three the faces at the
    // nodes whose every node is on the bound.
    void BuildElements();
    // The first position of the node in the node list, from 0; a node not
    // on the bound is a programming error.
    int index(const Node& n) const;
    // The factor that turns a flux summed over the bound into a flux
    // through the device: width x depth in 1D, depth in 2D (1 when f is
    // cylindrical), 1 otherwise.
    double Scale(const FieldServer& f) const;

    void SetCurEqn(const std::string& text) { curEqn_ = text; }
    void SetSupEqn(const std::string& text) { supEqn_ = text; }
    const std::string& curEqn() const { return curEqn_; }
    const std::string& GetSupEqn() const { return supEqn_; }
    int supplyType() const { return supplyType_; }
    void SetSupplyType(int t) { supplyType_ = t; }
    double width() const { return width_; }
    double depth() const { return depth_; }
    void SetWidth(double w) { width_ = w; }
    void SetDepth(double d) { depth_ = d; }

    FieldServer& structure() const { return *structure_; }
    BoundRegion& region() const { return *region_; }
    const std::string& name() const;
    // The position in the structure's bound list (set by the structure).
    int number() const { return number_; }
    void SetNumber(int n) { number_ = n; }
    int dimension() const { return dimension_; }
    int elementsStale() const { return elementsStale_; }
    void MarkElementsStale() { elementsStale_ = 1; }
    // The nodes in the order they were added, and the elements.
    const NodeSeq& nodes() const;
    const ElementSeq& elements() const { return elements_; }

    // Takes a node that is being deleted out of the node list (the
    // structure's hooks call it).
    void Forget(Node& n);

protected:
    // A bound of structure f named by r; not yet in f's list.
    Bound(FieldServer& f, BoundRegion& r);
    // The nodes of the structure for which InSide holds, each once, in the
    // order of step 2 of Build.
    void Collect(std::vector<Node*>& out) const;
    // Appends without any test.
    void Push(Node& n);
    void PrintBuilt() const;
    void SetDimension(int d) { dimension_ = d; }

private:
    void Compact() const;

    FieldServer* structure_;
    BoundRegion* region_;
    double width_;
    double depth_;
    int number_ = 0;
    int dimension_ = 0;
    int elementsStale_ = 0;
    ElementSeq elements_{2};
    std::unordered_map<const Element*, int> elementSet_;
    // The node list may hold holes (nodes deleted); Compact closes them.
    mutable NodeSeq nodes_{2};
    mutable int holes_ = 0;
    // Node to its first position in nodes_.
    mutable std::unordered_map<const Node*, int> position_;
    std::string curEqn_;
    std::string supEqn_;
    int supplyType_ = 0;
};

class ReflectBound : public Bound {
public:
    bool isReflect() const override { return true; }
    // True when the structure marks the side reflecting and the node lies
    // on it (within Location::epsilon).
    bool InSide(const Node& n) const override;
    ReflectSide side() const { return side_; }
    // Sets the side, then Build.
    void Build(ReflectSide side);

private:
    friend ReflectBound& MakeReflectBound(FieldServer& f, BoundRegion& r);
    ReflectBound(FieldServer& f, BoundRegion& r) : Bound(f, r) {}
    ReflectSide side_ = ReflectTop;
};

class ContactBound : public Bound {
public:
    ~ContactBound() override;

    bool isContact() const override { return true; }
    // Empties the lists and releases the nodes this contact claimed.
    void Clear() override;
    // The contact test: the node's mesh is of contactTo (when set); a node
    // of contactAlong (when set) shares its point; the sharing test (when
    // set); inside the box (inclusive, exact, the structure's axes only; a
    // coordinate that is not a number passes).
    bool InSide(const Node& n) const override;
    bool inList(const Node& n) const override;
    bool isBox() const override { return hasBox_ != 0; }
    // Appends the node and claims it. A node of another contact is refused
    // (TervanError "node on two contacts", nothing changed); one of this
    // contact is kept once.
    void AppendNd(Node& n) override;
    // Enters a node that already names this contact (the middle node of a
    // split contact edge).
    void Adopt(Node& n);

    Region* ContactTo() const { return contactTo_; }
    Region* ContactAlong() const { return contactAlong_; }
    void SetContactTo(Region* r) { contactTo_ = r; }
    void SetContactAlong(Region* r) { contactAlong_ = r; }
    int toInterface() const { return toInterface_; }
    int sharingTest() const { return sharingTest_; }
    void SetSharing(int sharingTest, int toInterface) {
        sharingTest_ = sharingTest;
        toInterface_ = toInterface;
    }
    const double* boxLow() const { return boxLow_; }
    const double* boxHigh() const { return boxHigh_; }

    // Stores the material and the second region (each only when given),
    // sets the box (cm), then collects the nodes and elements. Everything
    // is checked before the contact changes: a box that selects no node
    // ("Bound::Build no elements found for contact") or a node of another
    // contact ("node on two contacts") throws TervanError and leaves the
    // contact, its settings and its structure as they were. A contact not
    // yet in its structure's bound list enters it (FieldServer::AddBound)
    // only on success.
    void Build(Region* material, Region* along, double xlo, double xhi, double ylo, double yhi, double zlo,
               double zhi);

private:
    friend ContactBound& MakeContactBound(FieldServer& f, BoundRegion& r);
    friend ContactBound& BuildContactBound(FieldServer& f, const std::string& name, Region* material, Region* along,
                                           const double lo[3], const double hi[3], int sharingTest, int toInterface);
    ContactBound(FieldServer& f, BoundRegion& r) : Bound(f, r) {}

    Region* contactTo_ = nullptr;
    Region* contactAlong_ = nullptr;
    double boxLow_[3] = {0.0, 0.0, 0.0};
    double boxHigh_[3] = {0.0, 0.0, 0.0};
    int toInterface_ = 1;
    int sharingTest_ = 0;
    int hasBox_ = 0;
};

// The first contact of f's bound list named by r, or a new one added to the
// list (FieldServer::AddBound).
ContactBound& MakeContactBound(FieldServer& f, BoundRegion& r);
// The same for reflecting boundaries.
ReflectBound& MakeReflectBound(FieldServer& f, BoundRegion& r);
// The first contact of f's bound list named by r, or null.
ContactBound* MatchContactBound(FieldServer& f, const BoundRegion& r);
// The contact of that name over the box (cm), built in one step: the name
// is checked and registered (MakeBound), the existing contact of that name
// rebuilt or a new one made and entered in f's list only when its Build
// succeeds. Every refusal (a name the registry refuses, a box selecting no
// node, a node of another contact) throws TervanError with f unchanged.
// With sharingTest set, the new contact's sharing test and toInterface are
// set before its nodes are chosen.
ContactBound& BuildContactBound(FieldServer& f, const std::string& name, Region* material, Region* along,
                                const double lo[3], const double hi[3], int sharingTest = 0, int toInterface = 1);

// Installs Node::joinContact and Node::leaveContact (idempotent).
void InstallBoundHooks();

#endif
