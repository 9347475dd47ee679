#include "shell/UserParam.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "shell/Output.h"
#include "shell/Sanitizer.h"
#include "shell/TclInterp.h"

namespace {

#ifdef TERVAN_ADDRESS_SANITIZER
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

std::string HelpLine(const UserParam& p) {
    out::Capture cap;
    p.PrintHelp();
    return cap.out;
}

TEST(UserParam, HelpLines) {
    UserParamList l(2);
    struct Case {
        UserParam* option;
        const char* line;
    };
    const Case cases[] = {
        {new UserParamString("name", nullptr, "a text", 0, l), "name            String                        a text\n"},
        {new UserParamString("name", "dflt", nullptr, 0, l), "name            String   dflt                \n"},
        {new UserParamString("name", nullptr, nullptr, 0, l), "name            String  \n"},
        {new UserParamFile("infile", "a.dat", "input", 0, l, 1), "infile          String   a.dat                input\n"},
        {new UserParamFloat("temp", 1000.0, "temperature", 0, l), "temp            Float    1.000000e+03         temperature\n"},
        {new UserParamFloat("temp", -2.5, nullptr, 0, l), "temp            Float    -2.500000e+00       \n"},
        {new UserParamInt("count", 12, "how many", 0, l), "count           Int      12                   how many\n"},
        {new UserParamInt("count", 12, nullptr, 0, l), "count           Int                          \n"},
        {new UserParamBool("flag", 1, "a flag", 0, l), "flag            Boolean  1                    a flag\n"},
        {new UserParamBool("flag", 1, nullptr, 0, l), "flag            Boolean                      \n"},
        {new UserParamArray("vals", "the values", 0, l), "vals            Array                         the values\n"},
        {new UserParamArray("vals", nullptr, 0, l), "vals            Array    \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(HelpLine(*c.option), c.line) << c.option->Name();

    UserParamList choices(2);
    new UserParamBool("on", 0, nullptr, 0, choices);
    new UserParamBool("off", 1, "turn off", 0, choices);
    auto* sw = new UserParamSwitch("state", choices, nullptr, 0, l);
    EXPECT_EQ(HelpLine(*sw),
              "state           Switch   \n"
              "\ton              Boolean                      \n"
              "\toff             Boolean  1                    turn off\n");
}

TEST(UserParam, DefaultsAndValues) {
    UserParamList l(2);
    auto* f = new UserParamFloat("f", 2.5, nullptr, 0, l);
    auto* i = new UserParamInt("i", 4, nullptr, 0, l);
    auto* b = new UserParamBool("b", 1, nullptr, 0, l);
    auto* s = new UserParamString("s", "abc", nullptr, 0, l);

    // A real default is the value at once; the others only after SetDefaults.
    EXPECT_EQ(f->FloatValue(), 2.5);
    EXPECT_EQ(i->IntValue(), 0);
    EXPECT_EQ(b->BoolValue(), 0);
    EXPECT_EQ(s->StringValue(), nullptr);
    for (UserParam* p : l) p->SetDefaults();
    EXPECT_EQ(i->IntValue(), 4);
    EXPECT_EQ(b->BoolValue(), 1);
    EXPECT_STREQ(s->StringValue(), "abc");

    // A real reads as an integer truncated toward zero, and as a boolean
    // true when non-zero, like the integer kinds.
    struct Case {
        double value;
        int asInt;
        int asBool;
    };
    const Case cases[] = {{-2.7, -2, 1}, {2.7, 2, 1}, {0.0, 0, 0}, {1e-40, 0, 1}, {1e20, 2147483647, 1}};
    for (const Case& c : cases) {
        f->SetValue(c.value);
        EXPECT_EQ(f->IntValue(), c.asInt) << c.value;
        EXPECT_EQ(f->BoolValue(), c.asBool) << c.value;
        EXPECT_EQ(f->IsSpecified(), 1);
    }
    f->SetDefaults();
    EXPECT_EQ(f->FloatValue(), 2.5);
}

TEST(UserParam, ValuesWithoutText) {
    TclInterp_cl ti(Tcl_CreateInterp(), 1);
    UserParamList l(2);
    auto* s = new UserParamString("s", "abc", nullptr, 0, l);
    auto* b = new UserParamBool("b", 0, nullptr, 0, l);
    s->SetDefaults();
    EXPECT_EQ(s->SetValue(ti, nullptr), TCL_ERROR);
    EXPECT_EQ(s->StringValue(), nullptr);  // the old text is gone
    EXPECT_EQ(s->IsSpecified(), 0);
    EXPECT_EQ(b->SetValue(ti, nullptr), TCL_OK);
    EXPECT_EQ(b->BoolValue(), 1);
    EXPECT_EQ(b->IsSpecified(), 1);
    EXPECT_EQ(ti.Result(), "An invalid string was listed for ");
}

TEST(UserParam, SwitchCountsAndResetsItsChoices) {
    TclInterp_cl ti(Tcl_CreateInterp(), 1);
    UserParamList choices(2);
    auto* a = new UserParamBool("a", 1, nullptr, 0, choices);
    auto* b = new UserParamBool("b", 0, nullptr, 0, choices);
    UserParamList l(2);
    auto* sw = new UserParamSwitch("sw", choices, nullptr, 0, l);
    new UserParamBool("late", 0, nullptr, 0, choices);  // the switch kept its own copy
    EXPECT_EQ(sw->SubParams()->count(), 2);

    sw->SetDefaults();
    EXPECT_EQ(a->BoolValue(), 1);
    a->SetValue(ti, "0");  // given false still counts
    b->SetValue(ti, nullptr);
    EXPECT_EQ(sw->IsSpecified(), 2);
    sw->ClearSpecified();
    EXPECT_EQ(sw->IsSpecified(), 0);
    EXPECT_EQ(a->IsSpecified(), 0);
}

TEST(UserParam, ListSearchUsesKindAndName) {
    UserParamList l(2);
    new UserParamInt("n", 0, nullptr, 0, l);
    auto* b = new UserParamBool("b", 0, nullptr, 0, l);
    UserParamList other(2);
    auto* sameInt = new UserParamInt("n", 5, "other help", 0, other);
    auto* boolN = new UserParamBool("n", 0, nullptr, 0, other);
    EXPECT_EQ(l.Find(sameInt), 0);  // another object, same kind and name
    EXPECT_EQ(l.Find(boolN), -1);   // same name, other kind
    EXPECT_EQ(l.Find(b), 1);
}

// A kind derived without an allocator of its own.
class WideBool : public UserParamBool {
public:
    using UserParamBool::UserParamBool;
    double extra[4] = {};
};

TEST(UserParam, FreeStoreHandsOutBlocksOf24) {
    ObjectFreeStore& store = UserParamArray::frst;
    // Use up the free slots so that the next request opens a block.
    std::vector<void*> held;
    while (store.FreeCount() > 0) held.push_back(store.Get());
    const int blocks = store.BlockCount();
    std::set<void*> fresh;
    for (int k = 0; k < 24; ++k) fresh.insert(store.Get());
    EXPECT_EQ(store.BlockCount(), blocks + 1);
    EXPECT_EQ(fresh.size(), 24u);
    void* twentyFifth = store.Get();
    EXPECT_EQ(store.BlockCount(), blocks + 2);
    EXPECT_EQ(fresh.count(twentyFifth), 0u);

    // The most recently freed slot comes back first.
    void* first = *fresh.begin();
    store.Free(first);
    store.Free(twentyFifth);
    EXPECT_EQ(store.Get(), twentyFifth);
    EXPECT_EQ(store.Get(), first);

    held.push_back(twentyFifth);
    held.insert(held.end(), fresh.begin(), fresh.end());
    for (void* p : held) store.Free(p);

    // Objects go back to their kind's store when deleted; under the
    // sanitizer they come from the general heap and leave the store alone.
    UserParamList l(2);
    const int freeArrays = store.FreeCount();
    auto* a = new UserParamArray("a", nullptr, 0, l);
    l.subtract(a);
    auto* again = new UserParamArray("b", nullptr, 0, l);
    if (ObjectFreeStore::kGeneralHeap)
        EXPECT_EQ(store.FreeCount(), freeArrays);
    else
        EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(a));

    // A derived class of another size is not carved out of the store.
    const int freeBools = UserParamBool::frst.FreeCount();
    const int boolBlocks = UserParamBool::frst.BlockCount();
    auto* wide = new WideBool("w", 0, nullptr, 0, l);
    wide->extra[3] = 1.0;
    l.subtract(wide);
    EXPECT_EQ(UserParamBool::frst.FreeCount(), freeBools);
    EXPECT_EQ(UserParamBool::frst.BlockCount(), boolBlocks);
}

// A choice read through a pointer its list has deleted (a material switch
// whose list went while a parser still read it): in a store the next option
// made takes the slot and the read finds that option, so a parse would
// answer "unknown parameter" for a material that is there. The sanitizer
// build reports the read where it happens.
TEST(UserParamDeathTest, AReadOfADeletedChoiceIsReportedUnderTheSanitizer) {
    if (!kSanitizer) GTEST_SKIP() << "only the sanitizer build watches deleted options";
    EXPECT_DEATH(
        {
            UserParamList choices(2);
            UserParam* oxide = new UserParamBool("Oxide", 0, nullptr, 0, choices);
            choices.clear();
            UserParamList next(2);
            new UserParamBool("smooth", 0, nullptr, 0, next);
            std::fprintf(stderr, "read %s\n", oxide->Name().c_str());
        },
        "heap-use-after-free");
}

class UserParamDialog : public ::testing::Test {
protected:
    UserParamDialog() : ti_(Tcl_CreateInterp(), 1) {
        // The dialog procedures record their words.
        Tcl_Eval(ti_.interp(), "proc record {args} {lappend ::calls $args}");
        for (const char* p : {"MakeEntryString", "MakeEntryBool", "MakeEntryInt", "MakeEntryFloat", "MakeEntryArray",
                              "MakeEntrySwitch"}) {
            Tcl_Eval(ti_.interp(), (std::string("interp alias {} ") + p + " {} record " + p).c_str());
        }
    }
    std::string Calls() {
        const char* calls = Tcl_GetVar(ti_.interp(), "calls", TCL_GLOBAL_ONLY);
        return calls != nullptr ? calls : "";
    }

    TclInterp_cl ti_;
};

TEST_F(UserParamDialog, MakeWindowAndRetrieveValue) {
    UserParamList l(2);
    auto* t = new UserParamFloat("T.Init", 1.0, "start [time]", 1, l);
    auto* hidden = new UserParamInt("hidden", 0, nullptr, 0, l);
    ASSERT_EQ(t->MakeWindow(ti_, ".d"), TCL_OK);
    ASSERT_EQ(hidden->MakeWindow(ti_, ".d"), TCL_OK);
    // The help text reaches the procedure as one word, never as script.
    EXPECT_EQ(Calls(), "{MakeEntryFloat .d T.Init t_init {start [time]}}");
    EXPECT_EQ(t->VarName(), "t_init");

    EXPECT_EQ(t->RetrieveValue(ti_), TCL_OK);  // empty: not given
    EXPECT_EQ(t->IsSpecified(), 0);
    Tcl_SetVar(ti_.interp(), "t_init", "2.5", TCL_GLOBAL_ONLY);
    EXPECT_EQ(t->RetrieveValue(ti_), TCL_OK);
    EXPECT_EQ(t->IsSpecified(), 1);
    EXPECT_EQ(t->FloatValue(), 2.5);
    Tcl_SetVar(ti_.interp(), "t_init", "abc", TCL_GLOBAL_ONLY);
    EXPECT_EQ(t->RetrieveValue(ti_), TCL_ERROR);
}

TEST_F(UserParamDialog, SwitchListsTheTrueDefaultFirst) {
    UserParamList choices(2);
    new UserParamBool("low", 0, nullptr, 0, choices);
    auto* mid = new UserParamBool("mid", 1, nullptr, 0, choices);
    new UserParamBool("high", 0, nullptr, 0, choices);
    UserParamList l(2);
    auto* sw = new UserParamSwitch("Level", choices, "the level", 1, l);
    ASSERT_EQ(sw->MakeWindow(ti_, ".d"), TCL_OK);
    EXPECT_EQ(Calls(), "{MakeEntrySwitch .d level {mid low high} {the level}}");

    Tcl_SetVar(ti_.interp(), "level", "high", TCL_GLOBAL_ONLY);
    EXPECT_EQ(sw->RetrieveValue(ti_), TCL_OK);
    EXPECT_EQ(sw->IsSpecified(), 1);
    EXPECT_EQ(mid->IsSpecified(), 0);
    Tcl_SetVar(ti_.interp(), "level", "None", TCL_GLOBAL_ONLY);
    EXPECT_EQ(sw->RetrieveValue(ti_), TCL_OK);
    EXPECT_EQ(sw->IsSpecified(), 0);
}

}  // namespace
