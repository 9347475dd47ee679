/*
 * Exercises the parser that turns command words such as x=4, !dump or a bare choice name into
 * typed parameters. The fixture registers one parameter of each kind in the parser's list, and its
 * helper clears them, parses a line and returns the status: 0 for success, 1 for a failure whose
 * text is in the interpreter result, 2 for help. Tests then read values through the saved pointers
 * or by name lookup. Later cases cover choice lists shared between parsers, including a parser run
 * from inside another's option value.
 */
#include "shell/ParamParse.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cmath>
#include <string>
#include <vector>

#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"

namespace {

// A command shaped like `struct`: names that are prefixes of one another
// (tri/tri_write, dump/dumpele), one option of each kind and a switch.
class ParamParseTest : public ::testing::Test {
protected:
    // The parameters enter a list through their last constructor argument; the saved pointers
    // serve to read results. The three choices go into a list of their own, which the switch then
    // presents as one parameter. Members are built in declaration order, so the interpreter and
    // the choices exist before the parser.
    ParamParseTest() : ti_(Tcl_CreateInterp(), 1), parse_(ti_, "Test command") {
        UserParamList& l = parse_.List();
        tri_ = new UserParamString("tri", nullptr, "read triangle files", 0, l);
        triWrite_ = new UserParamString("tri_write", nullptr, "write triangle files", 0, l);
        dump_ = new UserParamBool("dump", 0, "dump values", 0, l);
        dumpele_ = new UserParamBool("dumpele", 0, "dump elements", 0, l);
        x_ = new UserParamFloat("x", 1.5, "a real", 0, l);
        n_ = new UserParamInt("n", 7, "an integer", 0, l);
        list_ = new UserParamArray("list", "some reals", 0, l);
        new UserParamBool("alpha", 0, nullptr, 0, choices_);
        new UserParamBool("beta", 0, nullptr, 0, choices_);
        new UserParamBool("betamax", 0, nullptr, 0, choices_);
        kind_ = new UserParamSwitch("kind", choices_, "the kind", 0, l);
    }

    // Resets and parses "cmd" followed by the words.
    int Parse(const std::vector<std::string>& words) {
        // The old result and the old values go first, so each call stands alone and a test can
        // parse many lines with one fixture. The argv pointers refer into the words, which live
        // until the call returns.
        Tcl_ResetResult(ti_.interp());
        std::vector<const char*> argv{"cmd"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        parse_.Clear();
        return parse_.Parser(static_cast<int>(argv.size()), argv.data(), "cmd");
    }

    std::string Result() const { return ti_.Result(); }
    // A failure text starts with a newline and the command name, then the message after two
    // spaces.
    std::string Failure(const std::string& message) const { return "\nCommand cmd\n  " + message; }

    TclInterp_cl ti_;
    UserParamList choices_{2};  // outlives the parser, whose switch holds the choices
    ParamParse parse_;
    UserParamString* tri_;
    UserParamString* triWrite_;
    UserParamBool* dump_;
    UserParamBool* dumpele_;
    UserParamFloat* x_;
    UserParamInt* n_;
    UserParamArray* list_;
    UserParamSwitch* kind_;
};

TEST_F(ParamParseTest, NoWordsGiveDefaults) {
    ASSERT_EQ(Parse({}), 0);
    EXPECT_EQ(x_->FloatValue(), 1.5);
    EXPECT_EQ(n_->IntValue(), 7);
    EXPECT_EQ(tri_->StringValue(), nullptr);
    EXPECT_EQ(kind_->IsSpecified(), 0);
    EXPECT_EQ(Result(), "");
}

TEST_F(ParamParseTest, WordGrammarFormsGiveTheSamePair) {
    // The equals sign may be glued to the name, to the value, to both or to neither. Empty words
    // are skipped, and of two values for one name the last wins.
    const std::vector<std::vector<std::string>> forms = {
        {"x=4"}, {"x=", "4"}, {"x", "=4"}, {"x", "=", "4"}, {"", "x=4", ""}, {"x=1", "x=4"},
    };
    for (const auto& words : forms) {
        ASSERT_EQ(Parse(words), 0) << words.size() << " words: " << Result();
        EXPECT_EQ(x_->FloatValue(), 4.0);
        EXPECT_EQ(x_->IsSpecified(), 1);
    }
    // The value word after "name=" is taken whole, whatever it holds.
    ASSERT_EQ(Parse({"tri=", "n=3"}), 0);
    EXPECT_STREQ(tri_->StringValue(), "n=3");
    EXPECT_EQ(n_->IsSpecified(), 0);
}

TEST_F(ParamParseTest, BooleanWords) {
    struct Case {
        std::vector<std::string> words;
        int value;
    };
    // A value can be a word such as no or off, or an expression: 2>1 evaluates to 1. A leading !
    // or ^ negates. The parameter counts as given in each case, also when its value is false.
    const Case cases[] = {
        {{"dump"}, 1}, {{"!dump"}, 0}, {{"^dump"}, 0}, {{"dump=no"}, 0},
        {{"dump=off"}, 0}, {{"dump=yes"}, 1}, {{"dump=0.0"}, 0}, {{"dump=2>1"}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Parse(c.words), 0) << c.words[0] << ": " << Result();
        EXPECT_EQ(dump_->BoolValue(), c.value) << c.words[0];
        EXPECT_EQ(dump_->IsSpecified(), 1) << c.words[0];
    }
}

TEST_F(ParamParseTest, NameMatching) {
    ASSERT_EQ(Parse({"dump"}), 0);  // exact beats the prefix candidate dumpele
    EXPECT_EQ(dump_->IsSpecified(), 1);
    EXPECT_EQ(dumpele_->IsSpecified(), 0);

    // The word dumpe is too long for dump, which leaves dumpele as the one candidate.
    ASSERT_EQ(Parse({"dumpe"}), 0);
    EXPECT_EQ(dumpele_->IsSpecified(), 1);

    // The exact name wins over tri_write here too, with a value attached.
    ASSERT_EQ(Parse({"tri=a"}), 0);
    EXPECT_STREQ(tri_->StringValue(), "a");
    EXPECT_EQ(triWrite_->IsSpecified(), 0);

    ASSERT_EQ(Parse({"li=", "1 2"}), 0);  // unique prefix
    EXPECT_EQ(list_->IsSpecified(), 1);

    // A choice is named by itself or a unique prefix among the choices.
    ASSERT_EQ(Parse({"al"}), 0);
    EXPECT_EQ(chosen(parse_, "alpha"), 1);
    ASSERT_EQ(Parse({"beta"}), 0);  // exact, although betamax shares the prefix
    EXPECT_EQ(chosen(parse_, "beta"), 1);
    EXPECT_EQ(chosen(parse_, "betamax"), 0);
}

TEST_F(ParamParseTest, FailureMessages) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The texts are compared whole, spacing included, so a reworded message must change here as
    // well. The word du fits both dump and dumpele, and bet fits beta and betamax. A switch is
    // only a holder: ki is refused as unknown although it fits kind alone, and the full name gets
    // its own message. The value 2**40 is 1099511627776, beyond an int. The last case shows that a
    // choice given as false still counts towards the limit of one.
    const Case cases[] = {
        {{"du"}, "Ambiguous or unknown parameter du"},
        {{"DUMP"}, "Ambiguous or unknown parameter DUMP"},
        {{"bet"}, "Ambiguous or unknown parameter bet"},
        {{"ki"}, "Ambiguous or unknown parameter ki"},
        {{"x="}, "No Value supplied for parameter - x"},
        {{"x", "="}, "No Value supplied for parameter - x"},
        {{"=5"}, "Ambiguous or Unknown  parameter name "},
        {{"!"}, "Ambiguous or Unknown  parameter name "},
        {{"kind"}, "Switch Name kindspecified which is just a holder parameter name kind"},
        {{"kind=alpha"}, "Switch Name kindspecified which is just a holder parameter name kind"},
        {{"n"}, "An integer value is required for  parameter name n"},
        {{"x"}, "x requires an integer parameter parameter name x"},
        {{"tri"}, "An invalid string was listed for  parameter name tri"},
        {{"list"}, "list requires at least one value parameter name list"},
        {{"x=$nosuch"}, "can't read \"nosuch\": no such variable parameter name x"},
        {{"list={1 2"}, "unmatched open brace in list parameter name list"},
        {{"n=2**40"}, "integer value too large to represent parameter name n"},
        {{"n=-5000000000"}, "integer value too large to represent parameter name n"},
        {{"alpha", "beta"}, "Too many values supplied for switch kind"},
        {{"!alpha", "beta"}, "Too many values supplied for switch kind"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.words), 1) << c.words[0];
        EXPECT_EQ(Result(), Failure(c.message)) << c.words[0];
    }
}

TEST_F(ParamParseTest, EveryOverfullSwitchIsReported) {
    UserParamList more(2);
    new UserParamBool("red", 0, nullptr, 0, more);
    new UserParamBool("green", 0, nullptr, 0, more);
    new UserParamSwitch("colour", more, nullptr, 0, parse_.List());
    // The words of the two switches are interleaved, but the messages come in the order the
    // switches were added, joined without a separator.
    EXPECT_EQ(Parse({"alpha", "red", "beta", "green"}), 1);
    EXPECT_EQ(Result(),
              Failure("Too many values supplied for switch kindToo many values supplied for switch colour"));
    // A choice given twice is still one choice.
    EXPECT_EQ(Parse({"alpha", "alpha"}), 0);
}

TEST_F(ParamParseTest, FailingWordStopsTheParse) {
    // Words before the failing one keep their effect and words after it are never read. So x is 2
    // and n stays at 7, and a caller must check the status before it uses the values.
    EXPECT_EQ(Parse({"x=2", "alpha", "beta", "bogus", "n=3"}), 1);
    // Only the failing word is reported: no switch check runs after it.
    EXPECT_EQ(Result(), Failure("Ambiguous or unknown parameter bogus"));
    EXPECT_EQ(x_->FloatValue(), 2.0);
    EXPECT_EQ(n_->IsSpecified(), 0);
    EXPECT_EQ(n_->IntValue(), 7);
}

TEST_F(ParamParseTest, NumericValues) {
    // Gives the word x=$w*4 below a variable to read: 0.25 * 4 = 1.
    Tcl_SetVar(ti_.interp(), "w", "0.25", 0);
    struct Case {
        std::string word;
        double value;
    };
    const Case reals[] = {
        {"x=2*3", 6.0},  {"x=1e-3", 1e-3}, {"x=-.5", -0.5}, {"x=$w*4", 1.0},
        {"x=010", 8.0},  // the evaluator reads a leading 0 as octal
        {"x=0x10", 16.0}, {"x=+7", 7.0}, {"x=[expr 1+1]", 2.0},
    };
    for (const Case& c : reals) {
        ASSERT_EQ(Parse({c.word}), 0) << c.word << ": " << Result();
        EXPECT_DOUBLE_EQ(x_->FloatValue(), c.value) << c.word;
        EXPECT_EQ(Result(), "") << c.word;  // a substituted command leaves no result
    }
    ASSERT_EQ(Parse({"x=-0"}), 0);
    // Equality cannot tell -0.0 from 0.0, so the sign bit is checked.
    EXPECT_FALSE(std::signbit(x_->FloatValue()));  // the integer 0, as the evaluator reads it

    // A real is cut towards zero, so 2.7 gives 2, and 011 is octal 9. The two ends of the int
    // range must pass; the lowest is written as a difference because 2147483648 does not fit an
    // int.
    const std::pair<std::string, int> ints[] = {
        {"n=2.7", 2}, {"n=-7", -7}, {"n=3+4", 7}, {"n=011", 9}, {"n=2147483647", 2147483647}, {"n=-2147483648", -2147483647 - 1},
    };
    for (const auto& [word, value] : ints) {
        ASSERT_EQ(Parse({word}), 0) << word << ": " << Result();
        EXPECT_EQ(n_->IntValue(), value) << word;
    }
    // One past the largest int fails, and the default stays in place.
    EXPECT_EQ(Parse({"n=2147483648"}), 1);
    EXPECT_EQ(n_->IsSpecified(), 1);  // given, even though it failed
    EXPECT_EQ(n_->IntValue(), 7);
}

TEST_F(ParamParseTest, ListValues) {
    // The count starts at -1, so that a lookup which leaves it alone cannot pass for an empty
    // list.
    int count = -1;
    double* values = nullptr;
    // Each element is an expression of its own, so 2*2 arrives as 4 and the count is 3.
    ASSERT_EQ(Parse({"list=", "1 2*2 3"}), 0);
    parse_.ArrayLookup("list", count, &values);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 4.0);
    EXPECT_EQ(values[2], 3.0);

    // An empty word is skipped elsewhere, but after "list=" it is the value: a list that was given
    // and has no elements. The bare word list, by contrast, is an error.
    ASSERT_EQ(Parse({"list=", ""}), 0);
    parse_.ArrayLookup("list", count, &values);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(list_->IsSpecified(), 1);

    EXPECT_EQ(Parse({"list=1 x"}), 1);
    // Only the start is compared, because the evaluator's own error text goes on after it.
    EXPECT_EQ(Result().rfind(Failure("invalid bareword \"x\""), 0), 0u) << Result();
}

TEST_F(ParamParseTest, HelpPrintsTheTableAndAppliesNothing) {
    const std::string table =
        "Test command\n"
        "Length Scale Default is microns which can be changed with the option command\n"
        "Name            Type     Default               Information\n"
        "tri             String                        read triangle files\n"
        "tri_write       String                        write triangle files\n"
        "dump            Boolean  0                    dump values\n"
        "dumpele         Boolean  0                    dump elements\n"
        "x               Float    1.500000e+00         a real\n"
        "n               Int      7                    an integer\n"
        "list            Array                         some reals\n"
        "kind            Switch                        the kind\n"
        "\talpha           Boolean                      \n"
        "\tbeta            Boolean                      \n"
        "\tbetamax         Boolean                      \n";
    // Help wins wherever it stands: after a valid x=3, which is then not applied, and in the place
    // of the value of tri, with an unknown word behind it that goes unreported.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"x=3", "-help"},
                                                   std::vector<std::string>{"tri=", "-help", "bogus"}}) {
        out::Capture cap;
        EXPECT_EQ(Parse(words), 2);
        EXPECT_EQ(cap.out, table);
        EXPECT_EQ(x_->IsSpecified(), 0);
        EXPECT_EQ(tri_->IsSpecified(), 0);
    }
}

TEST_F(ParamParseTest, GuiWordAppliesNothing) {
    // The status is 0 although bogus is unknown and x=3 was not applied, so a caller cannot tell
    // this from a line without words.
    EXPECT_EQ(Parse({"x=3", "bogus", "-gui"}), 0);
    EXPECT_EQ(x_->IsSpecified(), 0);
    EXPECT_EQ(x_->FloatValue(), 1.5);
    EXPECT_EQ(Result(), "");
}

TEST_F(ParamParseTest, EchoPrintsTheWords) {
    // The echo flag is global, so it is put back by hand right after the parse. No check that
    // could leave the test early stands between the two.
    simopts.echo = 1;
    out::Capture cap;
    Parse({"x=3", "", "dump"});
    simopts.echo = 0;
    // A space follows each word, so the empty word shows up as a second space after x=3.
    EXPECT_EQ(cap.out, "cmd x=3  dump \n");
}

TEST_F(ParamParseTest, Lookups) {
    ASSERT_EQ(Parse({"x=2.5", "n=4", "tri=file.tri", "!alpha"}), 0);
    EXPECT_EQ(parse_.FloatLookup("x"), 2.5);
    EXPECT_EQ(parse_.IntLookup("n"), 4);
    EXPECT_STREQ(parse_.StringLookup("tri"), "file.tri");
    EXPECT_EQ(parse_.StringLookup("tri_w"), nullptr);
    EXPECT_EQ(parse_.isSpecified("kind"), 1);  // alpha was given, as false
    EXPECT_EQ(parse_.isSpecified("alpha"), 1);
    EXPECT_EQ(chosen(parse_, "alpha"), 0);
    // An unknown name reads as 0 in the yes-or-no lookups, whereas a number lookup throws, since
    // no number could stand for "not there".
    EXPECT_EQ(parse_.BooleanLookup("dump"), 0);
    EXPECT_EQ(parse_.BooleanLookup("nosuch"), 0);
    EXPECT_EQ(parse_.isSpecified("nosuch"), 0);
    EXPECT_EQ(chosen(parse_, "nosuch"), 0);
    EXPECT_THROW(parse_.FloatLookup("nosuch"), TervanError);
    // The only choice given was false, so the switch counts as specified but has no chosen choice.
    EXPECT_EQ(parse_.ChosenChoice("kind"), nullptr);

    // The iterator starts before the first element: each it++ steps on and tells whether an
    // element is there, so it must run once before the first read.
    UserParamIter it = parse_.SwitchVals("kind");
    std::vector<std::string> names;
    while (it++) names.push_back(it->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "betamax"}));
    // x is not a switch, so there is nothing to step through.
    UserParamIter none = parse_.SwitchVals("x");
    EXPECT_EQ(none++, 0);
}

TEST_F(ParamParseTest, SelectorChoicesAreCaseBlindAndReplacedOnRefill) {
    // The argument after the description sets case blindness, on for sol and off for sol2. Both
    // calls fill the same shared list, and the second replaces the first contents, yet sol must
    // still find Boron.
    parse_.AddChoiceSwitch(ChoiceList::kSol, {"Boron", "Arsenic"}, "a solution", 1, "sol", "solution specification",
                           1);
    parse_.AddChoiceSwitch(ChoiceList::kSol, {"Phos"}, "a solution", 0, "sol2", "solution specification", 1);
    ASSERT_EQ(Parse({"BORON", "phos"}), 1);  // Phos is case-sensitive
    EXPECT_EQ(Result(), Failure("Ambiguous or unknown parameter phos"));
    ASSERT_EQ(Parse({"BORON", "Phos"}), 0);
    ASSERT_NE(parse_.ChosenChoice("sol"), nullptr);
    // The name comes back as it was registered, not as it was typed.
    EXPECT_EQ(parse_.ChosenChoice("sol")->Name(), "Boron");
    EXPECT_EQ(parse_.ChosenChoice("sol2")->Name(), "Phos");
}

// A command run from inside an option value may refill the shared choice
// list; the outer parser's switch must keep reading its own choices.
int InnerSelector(ClientData, Tcl_Interp* interp, int, const char*[]) {
    TclInterp_cl ti(interp);
    ParamParse inner(ti, nullptr);
    // Refills the shared list while the outer parser is still in the middle of its words.
    inner.AddChoiceSwitch(ChoiceList::kSol, {"xx", "yy"}, "a solution", 1, "sol", nullptr, 0);
    // This result takes the place of [inner] in the outer word, so x becomes 3.
    Tcl_SetObjResult(interp, Tcl_NewIntObj(3));
    return TCL_OK;
}

TEST_F(ParamParseTest, NestedSelectorLeavesOuterChoicesIntact) {
    Tcl_CreateCommand(ti_.interp(), "inner", InnerSelector, nullptr, nullptr);
    parse_.AddChoiceSwitch(ChoiceList::kSol, {"Boron", "Arsenic"}, "a solution", 1, "sol", nullptr, 0);
    // The order matters: arsenic is matched after [inner] has refilled the shared list with xx and
    // yy, so it can be found only among the choices the outer switch kept.
    ASSERT_EQ(Parse({"x=[inner]", "arsenic"}), 0) << Result();
    EXPECT_EQ(x_->FloatValue(), 3.0);
    ASSERT_NE(parse_.ChosenChoice("sol"), nullptr);
    EXPECT_EQ(parse_.ChosenChoice("sol")->Name(), "Arsenic");
    // Emptying the shared lists must not take the choice away from a switch that already holds it.
    ClearParserChoices();
    EXPECT_EQ(parse_.ChosenChoice("sol")->Name(), "Arsenic");
}

TEST_F(ParamParseTest, ClearResetsToDefaults) {
    ASSERT_EQ(Parse({"x=9", "n=1", "tri=t", "beta", "list=1"}), 0);
    // The other tests lean on this, since their helper clears before each parse. One parameter of
    // nearly each kind is set first, and the loop below then checks the whole list for leftover
    // marks.
    parse_.Clear();
    EXPECT_EQ(x_->FloatValue(), 1.5);
    EXPECT_EQ(n_->IntValue(), 7);
    EXPECT_EQ(tri_->StringValue(), nullptr);
    EXPECT_EQ(kind_->IsSpecified(), 0);
    int count = -1;
    double* values = nullptr;
    list_->ArrayValue(count, &values);
    EXPECT_EQ(count, 0);
    for (UserParam* p : parse_.List()) EXPECT_EQ(p->IsSpecified(), 0) << p->Name();
}

TEST_F(ParamParseTest, MatchingPrimitives) {
    // The last argument turns on case blindness. PerfectMatch wants equal strings. MatchLength
    // asks whether the first string is a prefix of the second: the empty string is one, and abcd
    // is too long for abc.
    EXPECT_EQ(ParamParse::PerfectMatch("", "", 0), 1);
    EXPECT_EQ(ParamParse::PerfectMatch("Si", "si", 0), 0);
    EXPECT_EQ(ParamParse::PerfectMatch("Si", "si", 1), 1);
    EXPECT_EQ(ParamParse::PerfectMatch("si", "sil", 1), 0);
    EXPECT_EQ(ParamParse::MatchLength("", "abc", 0), 1);
    EXPECT_EQ(ParamParse::MatchLength("AB", "abc", 1), 1);
    EXPECT_EQ(ParamParse::MatchLength("AB", "abc", 0), 0);
    EXPECT_EQ(ParamParse::MatchLength("abcd", "abc", 0), 0);
}

TEST_F(ParamParseTest, LongWordsParse) {
    // Long words must come through whole, both as a 5000-character value and as a 300-character
    // name quoted in the error text.
    const std::string text(5000, 'a');
    ASSERT_EQ(Parse({"tri=" + text}), 0);
    EXPECT_EQ(tri_->StringValue(), text);
    const std::string name(300, 'q');
    EXPECT_EQ(Parse({name}), 1);
    EXPECT_EQ(Result(), Failure("Ambiguous or unknown parameter " + name));
}

}  // namespace
