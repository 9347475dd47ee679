/*
 * Exercises the registry of materials and interfaces: how entries are numbered, found by name or
 * alias, paired into interfaces, and refused when a name or alias is bad. The registry outlives
 * each test, so tests that need new entries put a run counter in the names and compare numbers
 * with each other, not with fixed values. Refused calls go through Refusal, which turns the error
 * into text, and the checks after them confirm that the registry or the material is as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"

namespace {

// A message of the refusal, or "" when the call went through.
template <class F>
std::string Refusal(F f) {
    try {
        // Only TervanError is turned into text; an exception of another type leaves the helper and
        // fails the test.
        f();
    } catch (const TervanError& e) {
        return e.what();
    }
    return "";
}

TEST(Region, NumbersAreSharedPositionsInTheRegistry) {
    out::Capture quiet;
    // Names of this run (the test may run again in the same process).
    static int run = 0;
    const std::string tag = std::to_string(++run);
    Material* a = MakeMaterial("RegA" + tag);
    Material* b = MakeMaterial("RegB" + tag);
    Interface* i = MakeInterfaceMaterial(a, b);
    Material* c = MakeMaterial("RegC" + tag);
    // Interfaces draw from the same sequence as materials: with a at n, the others get n+1, n+2
    // and n+3.
    EXPECT_EQ(b->number(), a->number() + 1);
    EXPECT_EQ(i->number(), a->number() + 2);
    EXPECT_EQ(c->number(), a->number() + 3);
    // The loop covers entries left by other tests too, so position and number must agree
    // throughout the registry.
    for (int k = 0; k < RegList().count(); ++k) {
        EXPECT_EQ(RegList()[k]->number(), k);
        EXPECT_LT(RegList()[k]->color(), 16);
    }
    // Colours wrap after 16: a material numbered 18 has colour 2.
    EXPECT_EQ(c->color(), c->number() % 16);
    EXPECT_EQ(MakeMaterial("RegA" + tag), a);
    // c is still the last entry, so asking for a known name in the call above appended nothing.
    EXPECT_EQ(RegList().count(), c->number() + 1);
}

TEST(Region, NamesAndAliasesMatchCaseSensitively) {
    Material* si = MakeMaterial("RegSilicon");
    EXPECT_EQ(MatchMaterial("regsilicon"), nullptr);
    si->AddAlias("RegSi");
    si->AddAlias("RegSi");
    // The second AddAlias with the same text is accepted but adds no entry.
    EXPECT_EQ(si->aliases().count(), 1);
    EXPECT_EQ(MatchMaterial("RegSi"), si);
    // MakeMaterial looks through aliases as well, so an alias leads to the existing material and
    // no second one is made.
    EXPECT_EQ(MakeMaterial("RegSi"), si);
    EXPECT_EQ(si->Match("RegSi"), 1);
    EXPECT_EQ(si->plName(), "RegSilicon");
}

TEST(Region, InterfacesAreNamedInNameOrderAndMadeOnce) {
    Material* si = MakeMaterial("Silicon");
    Material* ox = MakeMaterial("Oxide");
    Interface* first;
    {
        out::Capture cap;
        first = MakeInterfaceMaterial(si, ox);
        // The sides are swapped on purpose: the pair is put in name order, Oxide before Silicon,
        // so both calls must reach the same object.
        Interface* again = MakeInterfaceMaterial(ox, si);
        EXPECT_EQ(again, first);
        // Printed only when made (maybe by an earlier test of the run).
        EXPECT_TRUE(cap.out.empty() || cap.out == "Interface Name Oxide_Silicon\n");
    }
    EXPECT_EQ(first->pdbName(), "Oxide_Silicon");
    EXPECT_EQ(first->plName(), "Oxide_Silicon");
    EXPECT_EQ(first->first(), ox);
    EXPECT_EQ(first->second(), si);
    EXPECT_EQ(first->FirstSide(), ox);
    out::Capture quiet;
    // The same material may stand on both sides, but an interface may not be a side of another
    // one.
    EXPECT_EQ(MakeInterfaceMaterial(si, si)->pdbName(), "Silicon_Silicon");
    EXPECT_EQ(Refusal([&] { MakeInterfaceMaterial(first, si); }),
              "We can only make an interface between two bulk materials");
    EXPECT_EQ(Refusal([&] { first->SetName("Other"); }), "not allowed to set the name of an interface");
}

TEST(Region, RefusedNamesChangeNothing) {
    // Names of this run (the test may run again in the same process).
    static int run = 0;
    const std::string tag = std::to_string(++run);
    // Exactly 255 characters with the run's tag at the end, the longest name accepted; one more is
    // refused.
    std::string max = std::string(255 - tag.size(), 'a') + tag;
    std::string over(256, 'a');
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"n_type", "underscores are not allowed in a material name"},
        {over, "name is too long for a material"},
        {"a b", "bad region name \"a b\": only letters, digits, '.', '+' and '-' are allowed"},
        {"x;exit", "bad region name \"x;exit\": only letters, digits, '.', '+' and '-' are allowed"},
        {"[exec]", "bad region name \"[exec]\": only letters, digits, '.', '+' and '-' are allowed"},
        {"a/b", "bad region name \"a/b\": only letters, digits, '.', '+' and '-' are allowed"},
        {"", "bad region name \"\": only letters, digits, '.', '+' and '-' are allowed"},
    };
    for (const Case& c : cases) {
        int count = RegList().count();
        EXPECT_EQ(Refusal([&] { MakeMaterial(c.name); }), c.message);
        EXPECT_EQ(RegList().count(), count);
    }
    Material* ok = MakeMaterial(max);
    EXPECT_EQ(ok->pdbName().size(), 255u);
    EXPECT_EQ(MakeMaterial("n+.poly-2" + tag)->pdbName(), "n+.poly-2" + tag);
    // A failed material takes no number: the next one is consecutive.
    Material* next = MakeMaterial("RegAfterRefusals" + tag);
    // ok has number n and the "n+.poly-2" material took n+1, so n+2 here shows that the refusals
    // used up none.
    EXPECT_EQ(next->number(), ok->number() + 2);

    Material* m = MakeMaterial("RegRename" + tag);
    EXPECT_EQ(Refusal([&] { m->SetName("bad_name"); }), "underscores are not allowed in a material name");
    EXPECT_EQ(Refusal([&] { m->SetPlotName(over); }), "plot name is too long for a material");
    // Both refused calls must leave the old name in place; the valid rename after them is then
    // found under the new name.
    EXPECT_EQ(m->pdbName(), "RegRename" + tag);
    m->SetName("RegRenamed" + tag);
    EXPECT_EQ(MatchMaterial("RegRenamed" + tag), m);
}

TEST(Region, AliasLimitsRefuseWithoutChange) {
    Material* m = MakeMaterial("RegAliased");
    EXPECT_EQ(Refusal([&] { m->AddAlias(std::string(32, 'b')); }), "too long a name for an alias");
    EXPECT_EQ(Refusal([&] { m->AddAlias("bad alias"); }),
              "bad region name \"bad alias\": only letters, digits, '.', '+' and '-' are allowed");
    // An alias may have 31 characters; the 32 tried above are one too many.
    m->AddAlias(std::string(31, 'b'));
    for (int i = 1; i < 32; ++i) m->AddAlias("RegAl" + std::to_string(i));
    // The alias of 31 letters and RegAl1 to RegAl31 fill the list to its limit of 32.
    EXPECT_EQ(m->aliases().count(), 32);
    EXPECT_EQ(Refusal([&] { m->AddAlias("RegAl99"); }),
              "overflowed the number of aliases for materials or parameters");
    EXPECT_EQ(m->aliases().count(), 32);
    m->AddAlias("RegAl5");  // present: no change, no complaint
}

}  // namespace
