/*
 * Tests the boundaries of a structure: the reflecting sides built by BuildReflectInfo, the
 * contacts selected by a material and a box, and the named regions they belong to. The expected
 * nodes and elements of a side are gathered straight from the meshes by FindOnPlane and compared
 * with the bound by ExpectBoundIs. The meshes and then their interfaces are made before any bound
 * is built. The contact tests also check that a node belongs to one contact at most, that a
 * refusal changes nothing, and that a contact follows nodes being added or deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FieldsTestSupport.h"
#include "fields/Bound.h"
#include "fields/BoundRegion.h"
#include "mesh/Coordinate.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

using namespace fieldstest;

class BoundTest : public SlotChecked {};

// Every node of every mesh whose coordinate on the axis equals v, and the
// edges (2D) or faces (3D) whose nodes all do: what a reflecting side must
// hold, found without the bound code.
struct OnPlane {
    std::set<const Node*> nodes;
    std::set<const Element*> elements;
};

// Coordinates are compared exactly, so v must be a value the mesh stores as it is.
OnPlane FindOnPlane(FieldServer& f, int axis, double v) {
    OnPlane out;
    auto on = [&](const Node* n) { return n->point()->get(axis) == v; };
    NodeSeq corners(4);
    for (Mesh* m : f.meshes()) {
        for (Node* n : m->Nodes())
            if (on(n)) out.nodes.insert(n);
        auto offer = [&](Element* e) {
            // The one sequence is filled again for each element.
            e->nodes(corners);
            // A single node off the plane excludes the element, so an edge that only touches the
            // side with one end is left out.
            for (Node* c : corners)
                if (!on(c)) return;
            out.elements.insert(e);
        };
        // Boundary elements are one dimension below the structure: edges in 2D, faces in 3D.
        if (f.dimension() == 2)
            for (Edge* e : m->Edges()) offer(e);
        else
            for (Face* face : m->Faces()) offer(face);
    }
    return out;
}

void ExpectBoundIs(const Bound& b, const OnPlane& want) {
    std::set<const Node*> nodes;
    int i = 0;
    for (Node* n : b.nodes()) {
        nodes.insert(n);
        EXPECT_TRUE(b.inList(*n));
        // Indices must follow the list from 0. A node listed twice would fail here, since its one
        // index cannot match both positions.
        EXPECT_EQ(b.index(*n), i++);
    }
    EXPECT_EQ(nodes, want.nodes) << b.name();
    std::set<const Element*> elements(b.elements().begin(), b.elements().end());
    EXPECT_EQ(elements, want.elements) << b.name();
    // The set drops duplicates, so equal counts show that no element is listed twice.
    EXPECT_EQ(b.elements().count(), static_cast<int>(elements.size()));
    EXPECT_FALSE(b.elementsStale());
}

TEST_F(BoundTest, ReflectingBoundariesOfA2DStructureHoldTheNodesOnTheirSides) {
    FieldServer f("Reflect2");
    SlotCheck check(f);
    Layers layers(f);
    f.MakeInterfaces();
    // Holds the printed text so that the messages can be searched; they are looked for within it
    // because the other sides print too.
    out::Capture cap;
    f.BuildReflectInfo();
    EXPECT_NE(cap.out.find("Current Number of Boundaries = 0. Adding New Boundary: ReflectTop\n"), std::string::npos);
    EXPECT_NE(cap.out.find("Contact Name: ReflectBottom. Number of Nodes = 3. Number of Elements = 2\n"),
              std::string::npos);

    // The three arrays are read together by side. x runs from top to bottom, so ReflectBottom is
    // the plane x = 3 and ReflectRight is y = 2.
    const char* names[] = {"ReflectTop", "ReflectBottom", "ReflectLeft", "ReflectRight"};
    const int axis[] = {0, 0, 1, 1};
    const double position[] = {0.0, 3.0, 0.0, 2.0};
    ASSERT_EQ(f.boundCount(), 4);
    for (int s = 0; s < 4; ++s) {
        Bound& b = *f.bounds()[s];
        EXPECT_EQ(b.name(), names[s]);
        EXPECT_TRUE(b.isReflect());
        EXPECT_FALSE(b.isContact());
        EXPECT_EQ(b.number(), s);
        EXPECT_TRUE(b.region().isType(kBoundRegion));
        ExpectBoundIs(b, FindOnPlane(f, axis[s], position[s]));
    }
    // Marking the sides again rebuilds the same bounds.
    f.BuildReflectInfo();
    // A second pass must reuse the four bounds rather than add four more.
    EXPECT_EQ(f.boundCount(), 4);
    ExpectBoundIs(*f.bounds()[1], FindOnPlane(f, 0, 3.0));
}

TEST_F(BoundTest, ReflectingBoundariesOfA3DStructureHoldTheirFaces) {
    FieldServer f("Reflect3");
    SlotCheck check(f);
    f.SetDimension(3);
    Mesh& cube = f.MakeBulk(*MakeMaterial("Silicon"));
    Cube(cube, 0);
    f.MakeInterfaces();
    {
        out::Capture cap;
        f.BuildReflectInfo();
    }
    ASSERT_EQ(f.boundCount(), 6);
    for (int s = 0; s < 6; ++s) {
        // The cast is unchecked; it holds because only reflecting bounds have been made in this
        // structure.
        auto& b = static_cast<ReflectBound&>(*f.bounds()[s]);
        EXPECT_EQ(b.side(), ReflectOrder[s]);
        EXPECT_EQ(b.name(), ReflectName[s]);
        // Sides come in low and high pairs per axis: s = 3 gives axis 3 / 2 = 1 and, being odd,
        // the high side at 1.
        OnPlane want = FindOnPlane(f, s / 2, s % 2 == 0 ? 0.0 : 1.0);
        // Checks the expectation itself, since two empty sets would compare equal and prove
        // nothing.
        EXPECT_EQ(want.nodes.size(), 4u);
        EXPECT_EQ(want.elements.size(), 2u);
        ExpectBoundIs(b, want);
    }
}

// Silicon over x [1, 3] and y [0, 2], nodes every 1.
class ContactTest : public BoundTest {
protected:
    void SetUp() override {
        layers_ = std::make_unique<Layers>(f);
        Check(f);
        f.MakeInterfaces();
        silicon = MakeMaterial("Silicon");
        oxide = MakeMaterial("Oxide");
    }
    ContactBound& Contact(const std::string& name, Region* mat, double xlo, double xhi, double ylo, double yhi) {
        // The z range is upside down, from 5 to -5, so no node could pass if it were applied.
        const double lo[3] = {xlo, ylo, 5.0}, hi[3] = {xhi, yhi, -5.0};  // z ignored in 2D
        return BuildContactBound(f, name, mat, nullptr, lo, hi);
    }
    // Gives positions as text in list order, a snapshot that can still be compared after the nodes
    // have been worked on.
    std::vector<std::string> Points(const Bound& b) {
        std::vector<std::string> out;
        for (Node* n : b.nodes())
            out.push_back(std::to_string(n->point()->x()) + "," + std::to_string(n->point()->y()));
        return out;
    }

    // Members are destroyed in reverse order, so layers_, which was built on f, goes before it.
    FieldServer f{"Contacts"};
    std::unique_ptr<Layers> layers_;
    Material* silicon = nullptr;
    Material* oxide = nullptr;
    out::Capture cap_;
};

TEST_F(ContactTest, AContactOverABoxListsTheMaterialsBorderNodesInIt) {
    ScaleScope um(1e-4);
    // Drops what the set-up printed, so the text below can be compared as a whole.
    cap_.out.clear();
    // Low and high x are equal, so the box is flat and holds the three nodes at x = 3, joined by
    // two edges.
    ContactBound& c = Contact("Anode", silicon, 3, 3, 0, 2);
    EXPECT_EQ(cap_.out,
              "Current Number of Boundaries = 0. Adding New Boundary: Anode\n"
              "Contact Name: Anode. Number of Nodes = 3. Number of Elements = 2\n");
    ASSERT_EQ(f.boundCount(), 1);
    EXPECT_EQ(f.bounds()[0], &c);
    EXPECT_TRUE(c.isContact() && c.isBox());
    EXPECT_EQ(c.ContactTo(), silicon);
    ExpectBoundIs(c, FindOnPlane(f, 0, 3.0));
    // The link runs both ways: each listed node points back to its contact.
    for (Node* n : c.nodes()) EXPECT_EQ(n->contact(), &c);
    // The scale equals the 1e-4 set by um while the structure is planar and becomes 1 once it is
    // cylindrical.
    EXPECT_DOUBLE_EQ(c.Scale(f), 1e-4);
    f.SetCylindrical(1);
    EXPECT_DOUBLE_EQ(c.Scale(f), 1.0);

    // Nodes on the box faces belong to it; the oxide's nodes at x = 1 do
    // not, the silicon's there do.
    ContactBound& g = Contact("Gate", silicon, 1, 2, 2, 2);
    std::vector<std::string> points = Points(g);
    std::sort(points.begin(), points.end());
    EXPECT_EQ(points, (std::vector<std::string>{"1.000000,2.000000", "2.000000,2.000000"}));
    EXPECT_EQ(g.number(), 1);
    // The same name finds the same contact; a reflecting boundary of a
    // name does not stand in for a contact of it.
    EXPECT_EQ(&MakeContactBound(f, *MatchBound("Gate")), &g);
    EXPECT_EQ(MatchContactBound(f, *MakeBound("ReflectTop")), nullptr);
}

TEST_F(ContactTest, RefusalsLeaveTheStructureAsItWas) {
    ContactBound& a = Contact("Drain", silicon, 3, 3, 0, 2);
    // Taken before the refusals, so that each case can be compared with the untouched contact.
    std::vector<std::string> before = Points(a);
    struct Case {
        const char* name;
        double xlo, xhi, ylo, yhi;
        const char* message;
    };
    // The messages print the box in other units than it is given in: 5 .. 6 appears as 50000 ..
    // 60000. The Overlap box reaches the node at (3, 2), which Drain holds. The two bad names use
    // a box on a silicon corner, so it is the name that is refused.
    const Case cases[] = {
        {"Empty", 5, 6, 0, 2,
         "Bound::Build no elements found for contact: contact Empty: its box (x 50000 .. 60000, y 0 .. 20000) holds "
         "no node on the surface of the material it names or on its interfaces; move or widen the box to take in "
         "part of the surface"},
        {"Overlap", 2, 3, 2, 2, "node on two contacts"},
        {"bad_name", 1, 1, 0, 0, "underscores are not allowed in a material name"},
        {"bad;name", 1, 1, 0, 0, "bad region name \"bad;name\": only letters, digits, '.', '+' and '-' are allowed"},
        // Rebuilding a contact on a box that selects nothing keeps it.
        {"Drain", 7, 8, 0, 2,
         "Bound::Build no elements found for contact: contact Drain: its box (x 70000 .. 80000, y 0 .. 20000) holds "
         "no node on the surface of the material it names or on its interfaces; move or widen the box to take in "
         "part of the surface"},
    };
    for (const Case& k : cases) {
        try {
            Contact(k.name, silicon, k.xlo, k.xhi, k.ylo, k.yhi);
            ADD_FAILURE() << k.name << " was accepted";
        } catch (const TervanError& e) {
            EXPECT_EQ(std::string(e.what()), k.message) << k.name;
        }
        // The count stays at 1, so a refused new contact is not left in the structure.
        EXPECT_EQ(f.boundCount(), 1) << k.name;
        EXPECT_EQ(Points(a), before) << k.name;
        // For the Drain case this shows that the old box is kept along with the old nodes.
        EXPECT_EQ(a.boxLow()[0], 3.0);
        for (Node* n : a.nodes()) EXPECT_EQ(n->contact(), &a);
    }
    // The refused name must not stay behind as a registered region either.
    EXPECT_EQ(MatchBound("bad_name"), nullptr);
    EXPECT_NE(cap_.out.find("Boundary contact: Empty has no nodes\n"), std::string::npos);
    // A contact made through MakeContactBound refuses a claimed node too.
    ContactBound& b = MakeContactBound(f, *MakeBound("Other"));
    EXPECT_THROW(b.AppendNd(*a.nodes()[0]), TervanError);
    // The append throws before the node is added, so the list stays empty.
    EXPECT_EQ(b.nodes().count(), 0);
}

TEST_F(ContactTest, ContactsFollowSplitAndDeletedNodes) {
    ContactBound& c = Contact("Anode", silicon, 3, 3, 0, 2);
    Node* low = c.nodes()[0];
    Node* next = c.nodes()[1];
    // The first two listed nodes must be joined by an edge for the split; the assertion stops the
    // test if they are not.
    Edge* e = low->EdgeMatch(*next);
    ASSERT_NE(e, nullptr);
    Location mid = (*low->point() + *next->point()) * 0.5;
    Node* made = e->Split(mid, nullptr);
    ASSERT_NE(made, nullptr);
    // The new node lies between two nodes of the contact and joins it, making 3 + 1 = 4.
    EXPECT_EQ(c.nodes().count(), 4);
    EXPECT_EQ(made->contact(), &c);
    // The split edge was one of the contact's elements, so the element list is marked out of date
    // until it is built again.
    EXPECT_TRUE(c.elementsStale());
    for (Node* n : c.nodes()) EXPECT_EQ(n->point()->x(), 3.0);

    // Deleting the mesh must take its nodes out of the contact, which would otherwise keep
    // pointers to deleted nodes. Building the elements of the emptied contact is allowed and gives
    // none.
    f.MeshDelete(*layers_->silicon);
    EXPECT_EQ(c.nodes().count(), 0);
    c.BuildElements();
    EXPECT_EQ(c.elements().count(), 0);
    // Clearing the structure deletes its bounds before its nodes.
    Contact("Cathode", oxide, 0, 1, 0, 0);
    f.clear();
    EXPECT_EQ(f.boundCount(), 0);
}

TEST_F(BoundTest, BoundRegionsAreFoundByNameAndAlias) {
    BoundRegion* r = MakeBound("Substrate");
    EXPECT_EQ(r->type(), kBoundRegion);
    EXPECT_EQ(MakeBound("Substrate"), r);
    // An alias leads to the same region object, so making a bound by it creates nothing new.
    r->AddAlias("Sub");
    EXPECT_EQ(MakeBound("Sub"), r);
    // Bound names are looked up apart from materials, so the name is not found as one.
    EXPECT_EQ(MatchMaterial("Substrate"), nullptr);
    // One character over the limit. Making such a name throws, while looking it up just finds
    // nothing.
    std::string longName(Region::kMaxName + 1, 'a');
    EXPECT_THROW(MakeBound(longName), TervanError);
    EXPECT_EQ(MatchBound(longName), nullptr);
}

}  // namespace
