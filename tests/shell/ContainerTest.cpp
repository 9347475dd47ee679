/*
 * Tests pointer containers and the cursors that walk them: growth, searching, removal, ownership,
 * and changes made during a walk. Bag and Seq hold pointers without owning them, while List
 * deletes its elements. Iter shares a live container or owns a copy, and IterSeq is a snapshot. A
 * ContainerTraits specialization has to come before TERVAN_CONTAINERS for its type, and the tests
 * then use names such as CellList and ItemIter. The static live counters show whether elements
 * were deleted exactly once, and out::Capture collects the messages.
 */
#include "shell/Container.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/Output.h"

// Test element types: an indexed one (Cell, with Tri derived from it at a
// non-zero base offset), a plain one with messages and a value equality
// (Item), and a plain one with neither (Bare).

struct Cell {
    explicit Cell(int id = 0) : id(id) { ++live; }
    // Calls back into containers while the element is dying, so a list that is deleting it can be
    // re-entered. Set owner whenever child is set, because owner is dereferenced without a check.
    virtual ~Cell() {
        --live;
        if (roster != nullptr) roster->subtract(this);
        if (child != nullptr) owner->subtract(child);
    }
    int ListIndex() const { return index; }
    void SetListIndex(int i) { index = i; }

    int id;
    // The element's slot in an indexed container, written through SetListIndex; -1 until a
    // container has numbered it.
    int index = -1;
    Seq<Cell>* roster = nullptr;  // removes itself from it when destroyed
    List<Cell>* owner = nullptr;  // deletes `child` from it when destroyed
    Cell* child = nullptr;
    // Constructed minus destroyed cells. It is shared by all tests in the process, so a test that
    // relies on an absolute value must start from a known one.
    static int live;
};
int Cell::live = 0;

// indexed makes the containers keep each element's slot number in the element itself, which is why
// Cell must offer ListIndex and SetListIndex.
template <>
struct ContainerTraits<Cell> {
    static constexpr bool indexed = true;
    static constexpr bool valueSearch = false;
    static const char* name() { return nullptr; }
};
TERVAN_CONTAINERS(Cell);

// A polymorphic base with data, placed first in Tri so that converting a Tri pointer to a Cell
// pointer changes the address. Code that merely reinterpreted the pointer would then fail the
// cursor tests.
struct Tag {
    virtual ~Tag() = default;
    double weight = 0.5;
};

// Its Cell part does not start at the object's address.
struct Tri : Tag, Cell {
    explicit Tri(int id) : Cell(id) {}
};

// A specialization for Cell does not apply to types derived from it, so Tri has to state its
// traits again.
template <>
struct ContainerTraits<Tri> {
    static constexpr bool indexed = true;
    static constexpr bool valueSearch = false;
    static const char* name() { return nullptr; }
};
TERVAN_CONTAINERS(Tri);

struct Item {
    explicit Item(std::string name) : name(std::move(name)) { ++live; }
    // The same re-entry hooks as in Cell, for the containers that close gaps instead of leaving
    // holes.
    ~Item() {
        --live;
        if (roster != nullptr) roster->subtract(this);
        if (child != nullptr) owner->subtract(child);
    }
    bool operator==(const Item& o) const { return name == o.name; }

    std::string name;
    Seq<Item>* roster = nullptr;
    List<Item>* owner = nullptr;
    Item* child = nullptr;
    static int live;
};
int Item::live = 0;

// valueSearch lets a search fall back on operator== when the object itself is not held, and name
// supplies the word "Item" seen in the messages about missing elements.
template <>
struct ContainerTraits<Item> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "Item"; }
};
TERVAN_CONTAINERS(Item);

struct Bare {
    int v = 0;
    // Any two objects compare equal, so a container that consulted this operator would take a
    // stranger for its first element and the identity tests would fail.
    bool operator==(const Bare&) const { return true; }  // never used: identity search only
};
TERVAN_CONTAINERS(Bare);

namespace {

// Copies the raw slots, so a hole in an indexed list shows up as a null pointer.
template <class T>
std::vector<T*> Contents(const Bag<T>& b) {
    return std::vector<T*>(b.begin(), b.end());
}

// A hole is reported as -99, which keeps it apart from the -1 of an element that was never
// numbered.
std::vector<int> Indexes(const Bag<Cell>& b) {
    std::vector<int> out;
    for (Cell* c : b) out.push_back(c != nullptr ? c->ListIndex() : -99);
    return out;
}

// Every element a cursor reports, in order, until it reports the end.
template <class T>
std::vector<T*> Walk(Iter<T>& it) {
    // Begins after the cursor's present position and leaves the caller's cursor at the end, so a
    // second walk with the same cursor yields nothing new unless the container has grown.
    std::vector<T*> seen;
    while (++it) seen.push_back(it.current());
    return seen;
}

// Accepts temporaries. Inside, the named parameter is an lvalue, so the call picks the overload
// above and does not recurse.
template <class T>
std::vector<T*> Walk(Iter<T>&& it) {
    return Walk(it);
}

}  // namespace

// ---------------------------------------------------------------- growth

TEST(BagTest, GrowthStartsAtTwoOrTheGivenCapacityAndDoubles) {
    struct Case {
        int initial;
        int appends;
        int capacity;
    };
    // Each row is initial capacity, appends, resulting capacity. Five appends from 0 go through 2
    // and 4 to 8; eleven appends from 5 go through 10 to 20.
    const Case cases[] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 2}, {0, 3, 4}, {0, 5, 8}, {5, 5, 5}, {5, 6, 10}, {5, 11, 20}};
    Bare x;
    for (const Case& c : cases) {
        BareBag bag(c.initial);
        BareSeq front(c.initial);
        for (int i = 0; i < c.appends; ++i) {
            // The same pointer goes in repeatedly: duplicates are accepted and each one takes a
            // slot.
            bag.append(&x);
            front.insert(&x);
        }
        EXPECT_EQ(bag.capacity(), c.capacity) << c.initial << " + " << c.appends;
        EXPECT_EQ(front.capacity(), c.capacity) << c.initial << " + " << c.appends;
        EXPECT_EQ(bag.count(), c.appends);
    }
}

TEST(SeqTest, AssignmentGrowsByDoublingAndNeverShrinks) {
    Bare e[5];
    BareBag five;
    for (Bare& b : e) five.append(&b);
    BareBag one;
    one.append(&e[3]);

    BareSeq seq(0);
    seq = five;
    // Room for five elements comes from doubling 2, 4, 8, not from an exact allocation of five.
    EXPECT_EQ(seq.capacity(), 8);
    EXPECT_EQ(Contents(seq), Contents(five));
    seq = one;
    EXPECT_EQ(seq.capacity(), 8);
    EXPECT_EQ(Contents(seq), std::vector<Bare*>{&e[3]});

    BareBag seven(7);
    seven = five;
    // Five elements already fit in seven slots, so assignment leaves the capacity alone and does
    // not take over the source's 8.
    EXPECT_EQ(seven.capacity(), 7);
}

TEST(BagTest, CopyHasTheSourcesCapacityAndIsIndependent) {
    Bare a, b, c;
    BareSeq src(3);
    src.append(&a).append(&b);
    BareBag copy(src);
    // The copy takes the capacity 3 and not the count 2, so the insert below fits without growing.
    EXPECT_EQ(copy.capacity(), 3);
    EXPECT_EQ(Contents(copy), (std::vector<Bare*>{&a, &b}));
    src.append(&c);
    copy.insert(&c);
    EXPECT_EQ(Contents(src), (std::vector<Bare*>{&a, &b, &c}));
    EXPECT_EQ(Contents(copy), (std::vector<Bare*>{&c, &a, &b}));

    BareBag empty;
    BareSeq fromEmpty(empty);
    // Copying an empty container reserves nothing; its first append then starts at two slots like
    // that of a fresh one.
    EXPECT_EQ(fromEmpty.capacity(), 0);
    fromEmpty.append(&a);
    EXPECT_EQ(fromEmpty.capacity(), 2);
}

TEST(SeqTest, ClearKeepsTheStorageAndDeletemeFreesIt) {
    Bare a;
    BareSeq seq;
    for (int i = 0; i < 3; ++i) seq.append(&a);
    seq.clear();
    EXPECT_EQ(seq.count(), 0);
    // Three appends grew the storage to 2 and then to 4, and clear drops the elements but not
    // those four slots.
    EXPECT_EQ(seq.capacity(), 4);
    seq.append(&a);
    EXPECT_EQ(seq.capacity(), 4);

    seq.deleteme();
    EXPECT_EQ(seq.count(), 0);
    EXPECT_EQ(seq.capacity(), 0);
    EXPECT_EQ(seq.data(), nullptr);
    seq.append(&a);
    // With the storage gone, growth starts over at two slots instead of resuming at four.
    EXPECT_EQ(seq.capacity(), 2);
}

// ----------------------------------------------- adding, removing, swapping

TEST(BagTest, AddsAtTheFrontAndAroundAPositionElement) {
    Bare a, b, c, x;
    struct Case {
        const char* what;
        std::vector<Bare*> start;
        // A plain function pointer suffices because the lambdas capture nothing; the three
        // possible elements and the new one are passed in, and each row uses those it needs.
        void (*op)(BareBag&, Bare*, Bare*, Bare*, Bare*);
        std::vector<Bare*> want;
    };
    const Case cases[] = {
        {"insert", {&a, &b}, [](BareBag& s, Bare*, Bare*, Bare*, Bare* x) { s.insert(x); }, {&x, &a, &b}},
        {"append after b", {&a, &b, &c}, [](BareBag& s, Bare*, Bare* b, Bare*, Bare* x) { s.append(x, b); },
         {&a, &b, &x, &c}},
        {"append after last", {&a, &b, &c}, [](BareBag& s, Bare*, Bare*, Bare* c, Bare* x) { s.append(x, c); },
         {&a, &b, &c, &x}},
        {"insert before b", {&a, &b, &c}, [](BareBag& s, Bare*, Bare* b, Bare*, Bare* x) { s.insert(x, b); },
         {&a, &x, &b, &c}},
        {"insert before first", {&a, &b, &c}, [](BareBag& s, Bare* a, Bare*, Bare*, Bare* x) { s.insert(x, a); },
         {&x, &a, &b, &c}},
    };
    for (const Case& k : cases) {
        BareBag bag(0);
        for (Bare* e : k.start) bag.append(e);
        k.op(bag, &a, &b, &c, &x);
        EXPECT_EQ(Contents(bag), k.want) << k.what;
    }
}

TEST(BagTest, SearchTriesIdentityBeforeValueEquality) {
    Item k1("k"), k2("k"), m("m");
    ItemSeq seq;
    seq.append(&k1).append(&k2).append(&m);

    // k2 equals k1 by value, but identity wins.
    seq.subtract(&k2);
    // A search by value alone would have stopped at k1, the first element named "k", and left k2
    // and m.
    EXPECT_EQ(Contents(seq), (std::vector<Item*>{&k1, &m}));

    // Not held, but named like a held element.
    Item likeM("m"), x("x"), y("y");
    seq.append(&x, &likeM);
    EXPECT_EQ(Contents(seq), (std::vector<Item*>{&k1, &m, &x}));
    seq.insert(&y, &likeM);
    EXPECT_EQ(Contents(seq), (std::vector<Item*>{&k1, &y, &m, &x}));
    // likeM stands for the held m in slot 2, so it is m that trades places with k1 in slot 0;
    // likeM itself never enters the sequence.
    seq.swap(&likeM, &k1);
    EXPECT_EQ(Contents(seq), (std::vector<Item*>{&m, &y, &k1, &x}));
    seq.subtract(&likeM);
    EXPECT_EQ(Contents(seq), (std::vector<Item*>{&y, &k1, &x}));

    // A type without value equality finds only the object itself.
    Bare a, other;
    BareSeq bare;
    bare.append(&a);
    // operator== would call these two equal, so a surviving a proves that the search went by
    // address.
    bare.subtract(&other);
    EXPECT_EQ(Contents(bare), std::vector<Bare*>{&a});
}

TEST(BagTest, MissingElementsAreReportedAndChangeNothing) {
    Item a("a"), b("b"), stranger("z"), x("x");
    struct Case {
        const char* what;
        bool empty;
        void (*op)(ItemSeq&, Item* held, Item* stranger, Item* x);
        const char* message;
    };
    const Case cases[] = {
        {"append after", false, [](ItemSeq& s, Item*, Item* z, Item* x) { s.append(x, z); },
         "adding after an object that is not in Item bag\n"},
        {"insert before", false, [](ItemSeq& s, Item*, Item* z, Item* x) { s.insert(x, z); },
         "adding before an object that is not in Item bag\n"},
        {"subtract", false, [](ItemSeq& s, Item*, Item* z, Item*) { s.subtract(z); },
         "subtracting nonexistant object from Item seq\n\n"},
        {"subtract from empty", true, [](ItemSeq& s, Item* held, Item*, Item*) { s.subtract(held); },
         "subtracting nonexistant object from Item seq\n\n"},
        {"swap second missing", false, [](ItemSeq& s, Item* held, Item* z, Item*) { s.swap(held, z); },
         "Swapping a nonexistant object from ItemBag\n\n"},
        {"swap both missing", false, [](ItemSeq& s, Item*, Item* z, Item* x) { s.swap(z, x); },
         "Swapping a nonexistant object from ItemBag\n\n"},
    };
    for (const Case& k : cases) {
        ItemSeq seq;
        if (!k.empty) seq.append(&a).append(&b);
        std::vector<Item*> before = Contents(seq);
        out::Capture cap;
        // The capture is already in place here, so what the operation prints is collected and the
        // exact text can be compared, along with the unchanged contents.
        k.op(seq, &a, &stranger, &x);
        EXPECT_EQ(cap.err, k.message) << k.what;
        EXPECT_EQ(cap.out, "") << k.what;
        EXPECT_EQ(Contents(seq), before) << k.what;
    }

    // The list's own message; nothing is deleted.
    ItemList list;
    list.append(new Item("a"));
    // Taken after the list's item exists. It also counts the four items on the stack, which is why
    // the check compares with this value and not with a fixed number.
    int live = Item::live;
    out::Capture cap;
    list.subtract(&stranger);
    EXPECT_EQ(cap.err, "subtracting nonexistant object from Item list\n\n");
    EXPECT_EQ(Item::live, live);
    EXPECT_EQ(list.count(), 1);
}

TEST(BagTest, GrowthComesBeforeTheSearchForAPositionElement) {
    Item a("a"), b("b"), z("z"), x("x");
    ItemBag bag;
    bag.append(&a).append(&b);
    out::Capture cap;
    bag.append(&x, &z);
    // The bag was full at two slots, so it doubled to four before the search failed to find z. A
    // failed append can therefore still move the storage.
    EXPECT_EQ(bag.capacity(), 4);
    EXPECT_EQ(bag.count(), 2);
}

TEST(BagTest, TypesWithoutMessagesStaySilentOnMissingElements) {
    Bare a, stranger, x;
    out::Capture cap;
    BareSeq empty;
    // The operations return the container even when the element is missing, so the chain goes on;
    // x must not be added by either of the last two calls.
    empty.subtract(&a).swap(&a, &stranger).append(&x, &stranger).insert(&x, &stranger);
    BareSeq seq;
    seq.append(&a);
    seq.subtract(&stranger).swap(&a, &stranger).append(&x, &stranger).insert(&x, &stranger);
    EXPECT_EQ(cap.err, "");
    EXPECT_EQ(Contents(empty), std::vector<Bare*>{});
    EXPECT_EQ(Contents(seq), std::vector<Bare*>{&a});
}

TEST(BagTest, SwapsBySearchByCursorAndBySlot) {
    Bare a, b, c, d;
    BareSeq seq;
    seq.append(&a).append(&b).append(&c).append(&d);
    seq.swap(&a, &c);
    EXPECT_EQ(Contents(seq), (std::vector<Bare*>{&c, &b, &a, &d}));
    seq.swap(1, 3);
    EXPECT_EQ(Contents(seq), (std::vector<Bare*>{&c, &d, &a, &b}));
    BareIter first(seq), third(seq);
    ++first;
    // A new cursor stands before the first element, so three advances bring it to slot 2 and the
    // single advance above brings the other to slot 0.
    ++third, ++third, ++third;
    seq.swap(first, third);
    EXPECT_EQ(Contents(seq), (std::vector<Bare*>{&a, &d, &c, &b}));
}

TEST(BagTest, ReverseKeepsCountAndCapacity) {
    Bare a, b, c;
    BareBag bag(5);
    bag.append(&a).append(&b).append(&c);
    bag.Reverse();
    EXPECT_EQ(Contents(bag), (std::vector<Bare*>{&c, &b, &a}));
    EXPECT_EQ(bag.capacity(), 5);
    BareBag empty;
    empty.Reverse();
    EXPECT_EQ(empty.count(), 0);
}

TEST(BagTest, SubtractAtASharingCursorSkipsTheElementThatMovesIn) {
    Cell a(1), b(2), c(3), d(4);
    CellSeq seq;
    seq.append(&a).append(&b).append(&c).append(&d);
    CellIter it(seq);
    std::vector<Cell*> seen;
    while (++it) {
        seen.push_back(it.current());
        // Removal slides c into slot 1 while the cursor stays at 1, so the next advance goes to
        // slot 2 and reports d. To see each element while removing, walk a snapshot instead.
        if (it.current() == &b) seq.subtract(it);
    }
    EXPECT_EQ(seen, (std::vector<Cell*>{&a, &b, &d}));
    EXPECT_EQ(Contents(seq), (std::vector<Cell*>{&a, &c, &d}));
}

// ------------------------------------------------------------------- lists

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are static and may carry a value from earlier tests. TearDown runs after
        // the locals of the test body are destroyed, so 0 there means that no element leaked.
        Cell::live = 0;
        Item::live = 0;
    }
    void TearDown() override {
        EXPECT_EQ(Cell::live, 0);
        EXPECT_EQ(Item::live, 0);
    }
};

TEST_F(ListTest, IndexedSubtractLeavesAHoleThatCompactCloses) {
    CellList list;
    Cell* a = new Cell(1);
    Cell* b = new Cell(2);
    Cell* c = new Cell(3);
    list.append(a).append(b).append(c);
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2}));

    // b is deleted at once, but its slot becomes null and c keeps slot 2, so the index stored in c
    // stays right without renumbering.
    list.subtract(b);
    EXPECT_EQ(Cell::live, 2);
    EXPECT_TRUE(list.HasHoles());
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{a, nullptr, c}));
    EXPECT_EQ(Walk(CellIter(list)), (std::vector<Cell*>{a, nullptr, c}));
    EXPECT_EQ(c->ListIndex(), 2);

    // Length compacts as a side effect, so the checks on the hole have to come before it and those
    // on the closed list after it.
    EXPECT_EQ(list.Length(), 2);
    EXPECT_FALSE(list.HasHoles());
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{a, c}));
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1}));
    EXPECT_EQ(Walk(CellIter(list)), (std::vector<Cell*>{a, c}));
}

TEST_F(ListTest, IndexedCompactKeepsOrderOverManyHoles) {
    CellList list(0);
    std::vector<Cell*> cells;
    for (int i = 0; i < 7; ++i) {
        cells.push_back(new Cell(i));
        list.append(cells.back());
    }
    // Slots 0, 2, 3 and 6 give a hole at the front, two side by side and one at the end; elements
    // 1, 4 and 5 must close up in that order.
    for (int i : {0, 2, 3, 6}) list.subtract(cells[i]);
    list.compact();
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{cells[1], cells[4], cells[5]}));
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2}));

    // Compaction changed the stored indexes of these three from 1, 4 and 5 to 0, 1 and 2, and
    // removal must go by the new ones.
    list.subtract(cells[1]).subtract(cells[4]).subtract(cells[5]);
    EXPECT_EQ(list.Length(), 0);
    list.compact();  // nothing left, no holes: a no-op
    // Seven appends from 0 grew the storage through 2 and 4 to 8, and neither removal nor
    // compaction gives any of it back.
    EXPECT_EQ(list.capacity(), 8);
}

TEST_F(ListTest, IndexedAddingRenumbersAndCompactsFirst) {
    struct Case {
        const char* what;
        void (*op)(CellList&, Cell* a, Cell* b, Cell* x);
        std::vector<int> order;  // ids
    };
    const Case cases[] = {
        {"insert", [](CellList& l, Cell*, Cell*, Cell* x) { l.insert(x); }, {9, 1, 2}},
        {"append after a", [](CellList& l, Cell* a, Cell*, Cell* x) { l.append(x, a); }, {1, 9, 2}},
        {"append after b", [](CellList& l, Cell*, Cell* b, Cell* x) { l.append(x, b); }, {1, 2, 9}},
        {"insert before b", [](CellList& l, Cell*, Cell* b, Cell* x) { l.insert(x, b); }, {1, 9, 2}},
        {"insert before a", [](CellList& l, Cell* a, Cell*, Cell* x) { l.insert(x, a); }, {9, 1, 2}},
    };
    for (const Case& k : cases) {
        // With a hole the slots are a, null, b before the operation. The result must be the same
        // as without one, and the list must end up free of holes.
        for (bool withHole : {false, true}) {
            CellList list;
            Cell* a = new Cell(1);
            Cell* gone = new Cell(5);
            Cell* b = new Cell(2);
            list.append(a);
            if (withHole) list.append(gone);
            list.append(b);
            // The extra cell dies in both cases: the list deletes it if it was added, otherwise
            // the test does, which keeps the live count balanced for TearDown.
            if (withHole) list.subtract(gone);
            else delete gone;
            k.op(list, a, b, new Cell(9));
            std::vector<int> ids;
            for (Cell* c : list) ids.push_back(c->id);
            EXPECT_EQ(ids, k.order) << k.what << (withHole ? " after a hole" : "");
            EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2})) << k.what;
            EXPECT_FALSE(list.HasHoles());
        }
    }
}

TEST_F(ListTest, IndexedAppendLeavesHolesForLaterCompaction) {
    CellList list;
    Cell* a = new Cell(1);
    Cell* gone = new Cell(5);
    Cell* b = new Cell(2);
    list.append(a).append(gone).append(b);
    list.subtract(gone);
    Cell* x = new Cell(9);
    list.append(x);
    // Constant time: the hole stays and x takes the slot at the end.
    EXPECT_TRUE(list.HasHoles());
    // count includes the hole: a, null, b and x make 4, while Length below compacts first and
    // gives 3.
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(x->ListIndex(), 3);
    EXPECT_EQ(list.Length(), 3);
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{a, b, x}));
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2}));
}

TEST_F(ListTest, IndexedSubtractSurvivesADestructorThatRemovesItself) {
    CellList list;
    Cell* a = new Cell(1);
    Cell* b = new Cell(2);
    list.append(a).append(b);
    b->owner = &list;
    // b's destructor now calls list.subtract(b) while the list is already deleting b. That inner
    // call must neither delete b a second time nor end the process.
    b->child = b;
    list.subtract(b);
    EXPECT_EQ(Cell::live, 1);
    EXPECT_EQ(list.Length(), 1);
}

TEST_F(ListTest, IndexedSwapExchangesSlotsAndListIndexes) {
    CellList list;
    Cell* a = new Cell(1);
    Cell* b = new Cell(2);
    Cell* c = new Cell(3);
    list.append(a).append(b).append(c);
    list.swap(a, c);
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{c, b, a}));
    // Indexes belong to the slots: a moves from slot 0 to slot 2 and must now report 2, or a later
    // search by index would look in the wrong slot.
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2}));

    CellIter first(list), second(list);
    ++first, ++second, ++second;
    list.swap(first, second);
    EXPECT_EQ(Contents(list), (std::vector<Cell*>{b, c, a}));
    EXPECT_EQ(Indexes(list), (std::vector<int>{0, 1, 2}));
}

TEST_F(ListTest, IndexedSubtractThroughACursorRemovesItsCurrentElement) {
    CellList list;
    for (int i = 0; i < 4; ++i) list.append(new Cell(i));
    CellIter it(list);
    // Removal during the walk skips nothing here, because the hole keeps the later elements in
    // their slots. Ids 1 and 3 go, and the four slots remain.
    while (++it)
        if (it->id % 2 == 1) list.subtract(it);
    EXPECT_EQ(Cell::live, 2);
    EXPECT_EQ(list.count(), 4);
    // A cursor on a hole has nothing to remove.
    CellIter hole(list);
    // Two advances lead to slot 1, the hole left by id 1; subtracting there must leave the list as
    // it is.
    ++hole, ++hole;
    ASSERT_EQ(hole.current(), nullptr);
    list.subtract(hole);
    EXPECT_EQ(list.Length(), 2);
    EXPECT_EQ(list[0]->id, 0);
    EXPECT_EQ(list[1]->id, 2);
}

TEST_F(ListTest, PlainSubtractDeletesAndClosesTheGap) {
    ItemList list;
    Item* a = new Item("a");
    Item* b = new Item("b");
    Item* c = new Item("c");
    list.append(a).append(b).append(c);
    list.subtract(b);
    EXPECT_EQ(Item::live, 2);
    EXPECT_EQ(Contents(list), (std::vector<Item*>{a, c}));
    // The last slot in use is set to null when the gap closes. Reading index 2 is past the count
    // of 2 but still within the storage, which grew to 4.
    EXPECT_EQ(list.data()[2], nullptr);

    // By value: a different object with a held element's name.
    Item likeC("c");
    // The search matches by name, so the list deletes its own c and never the object passed in,
    // which lives on the stack.
    list.subtract(&likeC);
    EXPECT_EQ(Item::live, 2);  // c deleted, likeC alive
    EXPECT_EQ(Contents(list), (std::vector<Item*>{a}));

    list.append(new Item("d")).append(new Item("e"));
    ItemIter it(list);
    // The slots are a, d, e, and two advances reach d; once d is removed, e moves down to slot 1.
    ++it, ++it;
    list.subtract(it);
    EXPECT_EQ(Contents(list).size(), 2u);
    EXPECT_EQ(list[1]->name, "e");
}

TEST_F(ListTest, PlainListAddsAndSwapsLikeABag) {
    ItemList list;
    Item* a = new Item("a");
    Item* b = new Item("b");
    Item* x = new Item("x");
    list.append(a).append(b);
    list.append(x, a);
    EXPECT_EQ(Contents(list), (std::vector<Item*>{a, x, b}));
    // From a, x, b the exchange by slot gives b, x, a, and the exchange by element then gives b,
    // a, x.
    list.swap(0, 2);
    list.swap(a, x);
    EXPECT_EQ(Contents(list), (std::vector<Item*>{b, a, x}));
}

TEST_F(ListTest, DeletingEveryElementSurvivesDestructorsThatChangeContainers) {
    // Each element leaves a roster when it dies; the first one also deletes
    // a later element of the same list, and a cell removes itself from it.
    enum Way { kDestructor, kDeleteme, kClear };
    for (Way way : {kDestructor, kDeleteme, kClear}) {
        // The rosters are declared outside the inner block so that they outlive the lists: each
        // dying element still calls subtract on its roster.
        CellSeq cellRoster;
        ItemSeq itemRoster;
        {
            auto cells = std::make_unique<CellList>();
            auto items = std::make_unique<ItemList>();
            for (int i = 0; i < 5; ++i) {
                Cell* c = new Cell(i);
                c->roster = &cellRoster;
                cellRoster.append(c);
                cells->append(c);
                Item* it = new Item("i" + std::to_string(i));
                it->roster = &itemRoster;
                itemRoster.append(it);
                items->append(it);
            }
            (*cells)[0]->owner = cells.get();
            (*cells)[0]->child = (*cells)[3];
            (*cells)[1]->owner = cells.get();
            (*cells)[1]->child = (*cells)[1];
            (*items)[0]->owner = items.get();
            (*items)[0]->child = (*items)[3];
            // In all three ways element 0 deletes element 3 ahead of its turn, and cell 1 asks the
            // list to remove the very cell that is dying. The deletion loop must cope with slots
            // that change under it and must not delete anything twice.
            if (way == kDestructor) {
                cells.reset();
                items.reset();
            } else {
                if (way == kDeleteme) {
                    cells->deleteme();
                    items->deleteme();
                } else {
                    // On a list, clear deletes the elements and also frees the storage, unlike
                    // clear on a Seq, which keeps its slots; the capacity check below holds for
                    // both ways.
                    cells->clear();
                    items->clear();
                }
                EXPECT_EQ(cells->count(), 0);
                EXPECT_EQ(cells->capacity(), 0);
                EXPECT_EQ(items->count(), 0);
                // The emptied list must still be usable. The new cell belongs to it and is deleted
                // at the end of the block, so the live count returns to 0.
                cells->append(new Cell(7));
                EXPECT_EQ(cells->capacity(), 2);
            }
        }
        EXPECT_EQ(Cell::live, 0) << way;
        EXPECT_EQ(Item::live, 0) << way;
        // An empty roster shows that each element's destructor ran while the roster could still
        // find it.
        EXPECT_EQ(cellRoster.count(), 0) << way;
        EXPECT_EQ(itemRoster.count(), 0) << way;
    }
}

TEST_F(ListTest, BagsAndSeqsCopiedFromAListDoNotOwn) {
    CellList list;
    list.append(new Cell(1)).append(new Cell(2));
    {
        CellBag view(list);
        CellSeq seq;
        seq = list;
        seq.clear();
        // For a bag, deleteme frees the slots and not the elements; both cells must stay alive for
        // the list, which owns them.
        view.deleteme();
    }
    EXPECT_EQ(Cell::live, 2);
    EXPECT_EQ(list.Length(), 2);
}

// Positions and elements the mutating paths refuse in every build: each call
// ends the process with the fault named, instead of writing outside the
// storage or deleting an element of another list.
TEST(ContainerDeathTest, MutationsOutsideTheElementsEndTheProcess) {
    // Standard output (where the panic report goes) joins standard error.
    auto run = [](auto mutate) {
        return [mutate] {
            // The death test matches its pattern against standard error alone, hence the
            // redirection. The closure runs in the child process, so this process keeps its own
            // standard output.
            dup2(2, 1);
            mutate();
        };
    };
    CellList mine, theirs;
    Cell* own = new Cell(1);
    Cell* other = new Cell(2);
    mine.append(own);
    theirs.append(other);
    BareSeq seq;
    Bare a;
    seq.append(&a);
    ItemList items;
    items.append(new Item("i"));

    // own and other both have index 0, each in its own list, so the stored index alone looks
    // valid. The list must also compare the pointer in that slot, or it would remove own in place
    // of other.
    EXPECT_EXIT(run([&] { mine.subtract(other); })(), ::testing::ExitedWithCode(1),
                "removing an element that is not in this list");
    EXPECT_EXIT(run([&] { mine.swap(own, other); })(), ::testing::ExitedWithCode(1),
                "exchanging an element that is not in this list");
    // The new cell is created inside the closure, so it exists just in the child process and does
    // not leak here.
    EXPECT_EXIT(run([&] { mine.append(new Cell(3), other); })(), ::testing::ExitedWithCode(1),
                "adding after an element that is not in this list");
    EXPECT_EXIT(run([&] { mine.insert(new Cell(3), other); })(), ::testing::ExitedWithCode(1),
                "adding before an element that is not in this list");
    // With one element held, slot 0 is valid and slot 1 is the first one outside.
    EXPECT_EXIT(run([&] { seq.swap(0, 1); })(), ::testing::ExitedWithCode(1),
                "exchanging a slot outside the elements");
    // A cursor that has not been advanced stands at -1, which must be refused before it is used to
    // address the storage.
    EXPECT_EXIT(run([&] { seq.subtract(BareIter(seq)); })(), ::testing::ExitedWithCode(1),
                "removing a slot outside the elements");
    EXPECT_EXIT(run([&] { items.subtract(ItemIter(items)); })(), ::testing::ExitedWithCode(1),
                "removing a slot outside the elements");
    // Nothing changed in this process.
    EXPECT_EQ(Contents(mine), (std::vector<Cell*>{own}));
    EXPECT_EQ(Contents(theirs), (std::vector<Cell*>{other}));
    EXPECT_EQ(items.count(), 1);
}

// ----------------------------------------------------------------- cursors

TEST(IterTest, AdvancesReportEachElementThenTheEnd) {
    Cell ca(1), cb(2);
    Item ia("a"), ib("b");
    {
        CellIter none;
        // A cursor without a container counts as being at its end.
        EXPECT_EQ(++none, 0);
        CellSeq empty;
        CellIter onEmpty(empty);
        EXPECT_EQ(++onEmpty, 0);
        CellSeq seq;
        seq.append(&ca).append(&cb);
        CellIter it(seq);
        EXPECT_EQ(it.Position(), -1);
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(++it, 1);
        EXPECT_EQ(it.current(), &ca);
        EXPECT_EQ(it->id, 1);
        EXPECT_EQ(it++, 1);
        EXPECT_EQ((*it).id, 2);
        EXPECT_EQ(++it, 0);
        // The end position equals the count, 2, and further advances must not move beyond it.
        EXPECT_EQ(it.Position(), 2);
        EXPECT_EQ(++it, 0);
        EXPECT_EQ(it.Position(), 2);
    }
    {
        ItemIter none;
        EXPECT_EQ(++none, 0);
        ItemSeq seq;
        seq.append(&ia).append(&ib);
        ItemIter it(seq);
        EXPECT_EQ(Walk(it), (std::vector<Item*>{&ia, &ib}));
        EXPECT_EQ(it.Position(), 2);
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(++it, 0);
    }
}

TEST(IterTest, IndexedCursorSharesTheLiveContainer) {
    Cell a(1), b(2), c(3), d(4);
    CellSeq seq;  // two slots: appending c reallocates under the cursor
    seq.append(&a).append(&b);
    CellIter it(seq);
    ++it;
    seq.append(&c);
    CellIter copy(it);  // shares too
    EXPECT_FALSE(copy.Owns());
    EXPECT_EQ(copy.current(), &a);
    // The copy was made before this append and still reports d below: it refers to the container
    // itself and not to the slots as they were.
    seq.append(&d);
    EXPECT_EQ(Walk(it), (std::vector<Cell*>{&b, &c, &d}));
    EXPECT_EQ(Walk(copy), (std::vector<Cell*>{&b, &c, &d}));

    // A container that shrank under a finished cursor does not restart it.
    seq.subtract(&d).subtract(&c);
    EXPECT_EQ(++it, 0);
}

TEST(IterTest, PlainCursorKeepsTheSlotsAndCountOfTheMoment) {
    Item a("a"), b("b"), c("c");
    // Four slots are reserved so that appending c does not move the storage the cursor reads from;
    // c is then missed because the cursor kept the count of 2.
    ItemSeq seq(4);
    seq.append(&a).append(&b);
    ItemIter it(seq);
    seq.append(&c);
    EXPECT_EQ(Walk(it), (std::vector<Item*>{&a, &b}));
}

TEST(IterTest, CopiesOfAnOwningCursorOwnTheirOwn) {
    Cell a(1), b(2), c(3);
    CellSeq seq;
    seq.append(&a).append(&b).append(&c);
    auto snap = std::make_unique<CellIterSeq>(seq);
    ++*snap;
    CellIter copy(*snap);
    CellIter assigned;
    // Copying and assigning both take over the position as well as the elements, so these two
    // cursors also stand on a.
    assigned = *snap;
    snap.reset();
    // The source cursor and the container's slots are now both gone, so the walks below work only
    // if each cursor holds elements of its own.
    seq.deleteme();
    EXPECT_TRUE(copy.Owns());
    EXPECT_EQ(copy.current(), &a);
    EXPECT_EQ(Walk(copy), (std::vector<Cell*>{&b, &c}));
    EXPECT_EQ(assigned.current(), &a);
    EXPECT_EQ(Walk(assigned), (std::vector<Cell*>{&b, &c}));

    // Assigning a sharing cursor frees the copy and shares.
    CellSeq other;
    other.append(&c);
    CellIter sharing(other);
    // copy owned a snapshot until now. Afterwards it stands before the first element of other, and
    // an element appended later shows up in its walk.
    copy = sharing;
    EXPECT_FALSE(copy.Owns());
    other.append(&a);
    EXPECT_EQ(Walk(copy), (std::vector<Cell*>{&c, &a}));
    CellIter& same = copy;
    copy = same;
    // Assigning a cursor to itself must change nothing, so it stays at the end, position 2 after
    // walking c and a.
    EXPECT_EQ(copy.Position(), 2);

    Item x("x"), y("y");
    ItemSeq items;
    items.append(&x).append(&y);
    auto plainSnap = std::make_unique<ItemIterSeq>(items);
    ItemIter plainCopy(*plainSnap);
    plainSnap.reset();
    items.deleteme();
    EXPECT_EQ(Walk(plainCopy), (std::vector<Item*>{&x, &y}));
}

TEST(IterSeqTest, SnapshotOutlivesChangesToTheContainer) {
    Cell a(1), b(2);
    CellSeq seq;
    seq.append(&a).append(&b);
    CellIterSeq snap(seq);
    EXPECT_TRUE(snap.Owns());
    seq.subtract(&b);
    seq.deleteme();
    EXPECT_EQ(Walk(snap), (std::vector<Cell*>{&a, &b}));

    // The plain shape too (a structure's meshes removed while walking).
    Item m1("m1"), m2("m2"), m3("m3");
    ItemSeq meshes;
    meshes.append(&m1).append(&m2).append(&m3);
    ItemIterSeq walk(meshes);
    std::vector<Item*> seen;
    while (++walk) {
        seen.push_back(walk.current());
        // Removing from the container while a sharing cursor walks it would skip the neighbour,
        // but the snapshot has slots of its own. A Seq does not delete its elements, so those
        // already seen remain valid.
        meshes.subtract(walk.current());
    }
    EXPECT_EQ(seen, (std::vector<Item*>{&m1, &m2, &m3}));
    EXPECT_EQ(meshes.count(), 0);
}

TEST(IterSeqTest, MadeFromACursorKeepsItsPositionAssignedRestarts) {
    Cell a(1), b(2), c(3);
    CellSeq seq;
    seq.append(&a).append(&b).append(&c);
    CellIter it(seq);
    ++it, ++it;
    ASSERT_EQ(it.current(), &b);

    // Construction copies the elements and the position, so the snapshot continues after b and
    // reports just c.
    CellIterSeq fromIt(it);
    EXPECT_EQ(fromIt.current(), &b);
    EXPECT_EQ(fromIt.Position(), 1);
    EXPECT_EQ(Walk(fromIt), std::vector<Cell*>{&c});

    CellIterSeq existing(seq);
    ++existing, ++existing, ++existing;
    existing = it;
    // Assignment rewinds, even though the source stands at position 1; the elements are copied
    // again, so the later removal of a does not show.
    EXPECT_EQ(existing.Position(), -1);
    EXPECT_EQ(existing.current(), nullptr);
    seq.subtract(&a);
    EXPECT_EQ(Walk(existing), (std::vector<Cell*>{&a, &b, &c}));

    CellIterSeq copy(existing);  // at the end, like its source
    EXPECT_EQ(++copy, 0);
    CellIterSeq& same = existing;
    existing = same;
    // Self-assignment rewinds as well, and all three elements must still be there. A plain cursor
    // keeps its position in the same situation.
    EXPECT_EQ(Walk(existing), (std::vector<Cell*>{&a, &b, &c}));
}

// ---------------------------------------------- cursors over a base type

// A value sequence that refers to cells, like a loop of oriented edges, and
// the two conversions into a base-type cursor that such a sequence gets.
struct Link {
    Tri* tri;
    bool reversed;
};
struct LinkSeq {
    std::vector<Link> links;
};

template <>
struct CursorSource<Cell, LinkSeq> {
    // Builds a new bag in link order, converting each Tri pointer to its Cell part on append.
    // Adopt hands the bag over to the cursor, so it must not be deleted here.
    static void Make(const LinkSeq& s, Iter<Cell>& it) {
        auto* copy = new Bag<Cell>(static_cast<int>(s.links.size()));
        for (const Link& l : s.links) copy->append(l.tri);
        it.Adopt(copy);
    }
};
template <>
struct CursorSource<Cell, Bag<Tri>> {
    // Shares the live bag instead of copying it, so the bag has to outlive the cursor.
    static void Make(const Bag<Tri>& b, Iter<Cell>& it) { it.ShareBag(b); }
};

TEST(IterTest, DerivedCursorBecomesABaseCursorSharingOrOwningAsItsSource) {
    Tri t1(1), t2(2), t3(3);
    TriSeq tris;
    tris.append(&t1).append(&t2);

    TriIter sharing(tris);
    ++sharing;
    CellIter view(sharing);
    EXPECT_FALSE(view.Owns());
    EXPECT_EQ(view.Position(), 0);
    // The cast moves the address to the Cell part of t1. The view must do the same for each
    // element, since the slots it shares hold Tri pointers.
    EXPECT_EQ(view.current(), static_cast<Cell*>(&t1));
    EXPECT_EQ(view->id, 1);
    tris.append(&t3);  // reallocates; the view follows
    EXPECT_EQ(Walk(view), (std::vector<Cell*>{&t2, &t3}));

    // A copy of the view still converts the pointers.
    CellIter fresh{TriIter{tris}};
    // The temporary cursor that fresh was made from is already destroyed, so the views may depend
    // on tris but not on that cursor.
    CellIter viewCopy(fresh);
    EXPECT_EQ(Walk(viewCopy), (std::vector<Cell*>{&t1, &t2, &t3}));
    // A snapshot of a converting view has to store converted pointers; removing t2 from tris
    // afterwards must not affect it.
    CellIterSeq snapOfView{CellIter(TriIter(tris))};
    tris.subtract(&t2);
    EXPECT_EQ(Walk(snapOfView), (std::vector<Cell*>{&t1, &t2, &t3}));

    auto owning = std::make_unique<TriIterSeq>(tris);
    ++*owning;
    // The source owns its elements and stands on t1, so the new cursor gets its own converted copy
    // at the same position. It must survive both the source's destruction and the emptying of
    // tris.
    CellIter fromOwning(*owning);
    owning.reset();
    tris.deleteme();
    EXPECT_TRUE(fromOwning.Owns());
    EXPECT_EQ(fromOwning.current(), static_cast<Cell*>(&t1));
    EXPECT_EQ(Walk(fromOwning), std::vector<Cell*>{&t3});
}

TEST(IterTest, FurtherSourcesArePluggedInThroughCursorSource) {
    Tri t1(1), t2(2), t3(3);
    // The order of the links differs from the order of the ids, so the walk shows that link order
    // is kept; the reversed flag has no effect on the conversion.
    LinkSeq loop{{{&t2, false}, {&t3, true}, {&t1, false}}};
    CellIter fromLoop(loop);
    EXPECT_TRUE(fromLoop.Owns());
    EXPECT_EQ(Walk(fromLoop), (std::vector<Cell*>{&t2, &t3, &t1}));

    TriBag bag;
    bag.append(&t1);
    CellIter fromBag(bag);
    EXPECT_FALSE(fromBag.Owns());
    // t2 is added after the cursor was made and must still be reported, which a copied bag would
    // not do.
    bag.append(&t2);
    EXPECT_EQ(Walk(fromBag), (std::vector<Cell*>{&t1, &t2}));
}
