/*
 * Turns the words of a command into values of declared parameters and answers lookups of them by
 * name. A caller declares the parameters in the parser's list, calls Clear and then Parser;
 * ArgParse splits the words into pairs of name and value, and ParseNamePair hands each value to
 * the parameter that FindParam selects. Lookups such as FloatLookup use the same search, so
 * abbreviations work there too. Error texts gather in the interpreter's result, which Parser
 * finally puts under a heading with the command's name.
 */
#include "shell/ParamParse.h"

#include <tcl.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "shell/Command.h"
#include "shell/Error.h"
#include "shell/Options.h"
#include "shell/Output.h"
#include "shell/TclInterp.h"

namespace {

// The current choices of each selector list. A switch built over a list
// shares it, so that a command run from inside an option value (through
// the expression evaluator) can refill the list without freeing choices
// that the outer parser still reads. The slots are never destroyed: their
// choices must not outlive the free stores at process end.
std::shared_ptr<UserParamList>& Slot(ChoiceList which) {
    static auto* slots = new std::shared_ptr<UserParamList>[3];
    // Three slots exist, so the values of ChoiceList must stay within 0 to 2.
    return slots[static_cast<int>(which)];
}

bool SameChar(char a, char b, int caseBlind) {
    if (!caseBlind) return a == b;
    // tolower takes only unsigned char values and EOF, hence the casts for characters that are
    // negative as plain char.
    return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
}

}  // namespace

// Gives up the slots' shares only; a list that a living switch still holds stays until that switch
// goes.
void ClearParserChoices() {
    Slot(ChoiceList::kMater).reset();
    Slot(ChoiceList::kMater2).reset();
    Slot(ChoiceList::kSol).reset();
}

ParamParse::ParamParse(TclInterp_cl& interp, const char* help) : interp_(interp), params_(2), help_(help) {
    // The placeholder answers the empty name, and refuses every value.
    new UserParam("", nullptr, 1, params_);
}

// Parser does not call this itself, so it must run before parsing: marks left from an earlier run
// would count towards the "Too many values" check.
void ParamParse::Clear() {
    for (UserParam* p : params_) {
        p->ClearSpecified();
        p->SetDefaults();
    }
}

// Returns 0 on success, 1 on an error with the message in the interpreter's result, and 2 when
// help was printed. Help wins over -gui, and -gui returns before any word is parsed, so the
// parameters keep the values they had.
int ParamParse::Parser(int argc, const char* const argv[], const char* command, const char*) {
    bool help = false;
    bool gui = false;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-help") == 0) help = true;
        if (strcmp(argv[i], "-gui") == 0) gui = true;
    }
    if (help) {
        PrintHelp();
        NoteHelpPrinted();
        return 2;
    }
    if (gui) return 0;
    if (ArgParse(argc, argv) == 0) return 0;
    // The result is copied into the message before ResetResult clears it.
    std::string message = "\nCommand " + std::string(command != nullptr ? command : "") + "\n  " + interp_.Result();
    interp_.ResetResult();
    interp_.AppendResult(message);
    return 1;
}

void ParamParse::PrintHelp() const {
    if (help_ != nullptr) out::Printf("%s\n", help_);
    out::Printf("Length Scale Default is %s which can be changed with the option command\n", simopts.unitName);
    out::Printf("%-15s %-8s %-20s  %s\n", "Name", "Type", "Default", "Information");
    // Index 0 is the nameless placeholder from the constructor, so the listing starts at 1.
    for (int i = 1; i < params_.count(); ++i) params_[i]->PrintHelp();
}

int ParamParse::ArgParse(int argc, const char* const argv[]) {
    if (simopts.echo) {
        std::string line;
        for (int i = 0; i < argc; ++i) {
            line += argv[i];
            line += ' ';
        }
        out::Write(line + "\n");
    }

    std::string name;
    int i = 1;
    while (i < argc) {
        const char* word = argv[i];
        if (*word == '\0') {
            ++i;
            continue;
        }
        const char* value = nullptr;
        int used = 1;
        // The rest of the word is taken whole as the name, so "!smooth" sets smooth to "0", and an
        // "=" after the mark does not separate a value.
        if (word[0] == '!' || word[0] == '^') {
            name.assign(word + 1);
            value = "0";
        } else if (const char* eq = strchr(word, '=')) {
            name.assign(word, static_cast<size_t>(eq - word));
            if (eq[1] != '\0') {
                value = eq + 1;
            } else if (i + 1 < argc) {
                // The next word is the value whatever it looks like, even when it starts with "!"
                // or contains "=".
                value = argv[i + 1];
                used = 2;
            } else {
                interp_.AppendResult("No Value supplied for parameter - ", name);
                return 1;
            }
        } else {
            name.assign(word);
            // "a =5" takes two words and "a = 5" three. Without an "=" the value stays null and
            // SetValue decides what a bare name means.
            if (i + 1 < argc && argv[i + 1][0] == '=') {
                const char* next = argv[i + 1];
                if (next[1] != '\0') {
                    value = next + 1;
                    used = 2;
                } else if (i + 2 < argc) {
                    value = argv[i + 2];
                    used = 3;
                } else {
                    interp_.AppendResult("No Value supplied for parameter - ", name);
                    return 1;
                }
            }
        }
        // Parsing stops at the first bad pair; values set by earlier pairs are not undone here.
        if (ParseNamePair(name, value) != 0) return 1;
        i += used;
    }

    int result = 0;
    for (UserParam* p : params_) {
        // IsSpecified serves as a count here. The loop runs on after a hit, so every parameter
        // given too often is named in the result.
        if (p->IsSpecified() > 1) {
            interp_.AppendResult("Too many values supplied for switch ", p->Name());
            result = 1;
        }
    }
    return result;
}

int ParamParse::ParseNamePair(const std::string& name, const char* value) {
    // The search may return a choice inside a switch; the value then goes to that choice, not to
    // the switch.
    UserParam* p = FindParam(params_, name);
    if (p == nullptr) {
        interp_.AppendResult("Ambiguous or unknown parameter ", name);
        return 1;
    }
    int code = p->SetValue(interp_, value);
    if (code != 0) interp_.AppendResult(" parameter name ", name);
    return code;
}

// A full match wins at once, even over earlier partial ones; otherwise exactly one abbreviation
// must fit. With the parameters of the options command, "de" finds debug inside verbos, while "d"
// fits both debug and dimension and gives null. A switch's own name is matched only in full,
// because the abbreviation test is skipped for parameters that have choices.
UserParam* ParamParse::FindParam(const UserParamBag& list, const std::string& name) {
    UserParam* candidate = nullptr;
    int candidates = 0;
    for (UserParam* p : list) {
        if (PerfectMatch(p->Name(), name, p->CaseBlind())) return p;
        if (UserParamSeq* choices = p->SubParams()) {
            UserParam* c = FindParam(*choices, name);
            if (c == nullptr) continue;
            // A full match among the choices ends the search too, so it cannot be made ambiguous
            // by a partial match elsewhere.
            if (PerfectMatch(c->Name(), name, c->CaseBlind())) return c;
            candidate = c;
            ++candidates;
        } else if (MatchLength(name, p->Name(), p->CaseBlind())) {
            candidate = p;
            ++candidates;
        }
    }
    return candidates == 1 ? candidate : nullptr;
}

int ParamParse::PerfectMatch(const std::string& a, const std::string& b, int caseBlind) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameChar(a[i], b[i], caseBlind)) return 0;
    return 1;
}

int ParamParse::MatchLength(const std::string& prefix, const std::string& name, int caseBlind) {
    if (prefix.size() > name.size()) return 0;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!SameChar(prefix[i], name[i], caseBlind)) return 0;
    return 1;
}

// A null name counts as the empty one and so finds the placeholder.
UserParam* ParamParse::Resolve(const char* name) { return FindParam(params_, name != nullptr ? name : ""); }

// The value lookups throw for an unknown or ambiguous name, whereas BooleanLookup and isSpecified
// answer 0.
UserParam* ParamParse::Require(const char* name) {
    UserParam* p = Resolve(name);
    if (p == nullptr) throw TervanError(std::string("no option named ") + (name != nullptr ? name : ""));
    return p;
}

double ParamParse::FloatLookup(const char* name) { return Require(name)->FloatValue(); }

int ParamParse::IntLookup(const char* name) { return Require(name)->IntValue(); }

const char* ParamParse::StringLookup(const char* name) { return Require(name)->StringValue(); }

void ParamParse::ArrayLookup(const char* name, int& count, double** values) {
    Require(name)->ArrayValue(count, values);
}

int ParamParse::BooleanLookup(const char* name) {
    UserParam* p = Resolve(name);
    return p != nullptr ? p->BoolValue() : 0;
}

int ParamParse::isSpecified(const char* name) {
    UserParam* p = Resolve(name);
    return p != nullptr ? p->IsSpecified() : 0;
}

// Gives an empty iterator when the name is unknown or belongs to a parameter without choices.
UserParamIter ParamParse::SwitchVals(const char* name) {
    UserParam* p = Resolve(name);
    if (p == nullptr || p->SubParams() == nullptr) return UserParamIter();
    return UserParamIter(*p->SubParams());
}

// A default of true is not enough: the parameter must have been given and be true, so "!name"
// yields 0.
int chosen(ParamParse& parse, const char* name) {
    UserParam* p = ParamParse::FindParam(parse.List(), name != nullptr ? name : "");
    return (p != nullptr && p->IsSpecified() && p->BoolValue()) ? 1 : 0;
}

UserParamSwitch* ParamParse::AddChoiceSwitch(ChoiceList which, const std::vector<std::string>& names,
                                             const char* choiceHelp, int caseBlind, const char* switchName,
                                             const char* switchHelp, int dialog) {
    // A fresh list is built on each call instead of refilling the slot's list, which an outer
    // parser may still be reading.
    auto choices = std::make_shared<UserParamList>(2);
    for (const std::string& n : names) {
        auto* c = new UserParamBool(n, 0, choiceHelp, 0, *choices);
        c->SetCaseBlind(caseBlind);
    }
    auto* sw = new UserParamSwitch(switchName, *choices, switchHelp, dialog, params_);
    // The switch must take its share before the move below, which leaves choices null.
    sw->KeepChoicesAlive(choices);
    Slot(which) = std::move(choices);
    return sw;
}

// Unlike FindParam, this wants the exact name with its case and does not look inside switches.
UserParam* ParamParse::Declared(const std::string& name) const {
    for (UserParam* p : params_)
        if (p->Name() == name) return p;
    return nullptr;
}

UserParam* ParamParse::ChosenChoice(const std::string& switchName) const {
    UserParam* sw = Declared(switchName);
    if (sw == nullptr || sw->SubParams() == nullptr) return nullptr;
    // If several choices are true, the last in list order wins, not the last one given; null means
    // none was chosen.
    UserParam* last = nullptr;
    for (UserParam* c : *sw->SubParams())
        if (c->IsSpecified() && c->BoolValue()) last = c;
    return last;
}
