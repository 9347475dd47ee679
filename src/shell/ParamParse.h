// The command option parser. A handler builds a parser on its interpreter,
// declares its options by constructing option kinds (UserParam.h) into the
// parser's List() (and, where it takes a material or a solution, calls a
// selector), calls Clear, then Parser with its words, and reads the values
// through the lookups or the option objects.
//
// Word grammar: name=value as one word, name= value and name =value as two,
// name = value as three; a bare name (a boolean set true); !name or ^name
// (value "0"). Names match exactly or by a unique prefix; a switch's choices
// are named by themselves. "-help" anywhere prints the option table.
#ifndef TERVAN_SHELL_PARAMPARSE_H
#define TERVAN_SHELL_PARAMPARSE_H

#include <string>
#include <vector>

#include "shell/UserParam.h"

class TclInterp_cl;
class Region;
class SolutionID;

// The process-wide choice lists refilled by the selectors: the material
// choices of `mater` and `mater2` and the solution choices of `sol`.
enum class ChoiceList { kMater, kMater2, kSol };

class ParamParse {
public:
    // The interpreter wrapper is not owned. The help text (may be null) is
    // not copied and must outlive the parser.
    ParamParse(TclInterp_cl& interp, const char* help);
    ParamParse(const ParamParse&) = delete;
    ParamParse& operator=(const ParamParse&) = delete;

    // The declared options (owning), the unnamed placeholder first.
    UserParamList& List() { return params_; }
    const UserParamList& List() const { return params_; }
    TclInterp_cl& Interp() { return interp_; }

    // Resets every option: ClearSpecified, then SetDefaults.
    void Clear();
    // Parses the words (the first is the command word). 0 parsed; 1 error,
    // the interpreter result "\nCommand <command>\n  <messages>"; 2 after
    // printing the option table for "-help". The help page is not used.
    int Parser(int argc, const char* const argv[], const char* command, const char* page = nullptr);
    // The word grammar over words 1..argc-1; 0 or 1.
    int ArgParse(int argc, const char* const argv[]);
    // Gives the option of that name the value (null: none written).
    int ParseNamePair(const std::string& name, const char* value);
    // Prints the "-help" table on standard output.
    void PrintHelp() const;

    // The option matching the name: exact (by the option's case rule) at
    // once, else the one unique prefix candidate; null otherwise.
    static UserParam* FindParam(const UserParamBag& list, const std::string& name);
    // 1 when the texts are equal (lower-cased first when caseBlind).
    static int PerfectMatch(const std::string& a, const std::string& b, int caseBlind);
    // 1 when the prefix is no longer than the name and starts it.
    static int MatchLength(const std::string& prefix, const std::string& name, int caseBlind);

    // Lookups by name (exact, unique prefix or a switch's choice). The value
    // lookups throw TervanError when the name resolves to no option.
    double FloatLookup(const char* name);
    int IntLookup(const char* name);
    // The option's own text (null when unset).
    const char* StringLookup(const char* name);
    void ArrayLookup(const char* name, int& count, double** values);
    // 0 when the name resolves to nothing.
    int BooleanLookup(const char* name);
    // 0 when the name resolves to nothing; a switch: its choices given.
    int isSpecified(const char* name);
    // A cursor over the choices of the named switch (not owning them);
    // empty when the name is not a switch.
    UserParamIter SwitchVals(const char* name);

    // Material selectors (defined with the region registry): add the switch
    // `mater` (and `mater2`, choices "/" + name, for the two without Bulk)
    // over all bulk materials of the registry or those of the current
    // structure; `dialog` becomes the switches' dialog flag.
    void AddAllBulkMaterials(int dialog);
    void AddAllMaterials(int dialog);
    void AddCurrentBulkMaterials(int dialog);
    void AddCurrentMaterials(int dialog);
    // After a parse that failed (1) on a command whose `mater` choices are
    // the current structure's materials: a word naming a bulk material of
    // the registry that the structure does not hold (by name or alias,
    // whatever its case; not the gas) is refused as such, TervanError
    // (TERVAN `code`) "<command>: the structure holds no <Material> (it
    // holds <A>, <B>)". Nothing when no word is one, or the structure
    // holds no material.
    void RefuseAbsentMaterial(int argc, const char* argv[], const char* command, const char* code);
    // IsSpecified of `mater` (0 without a material selector).
    int MatSpecified();
    // The chosen material, or the interface of the `mater` and `mater2`
    // materials; null when no `mater` choice is chosen.
    Region* MaterParse();
    // The `mater` material, the `mater2` material and, when both are found,
    // their interface; each null when absent.
    void MaterParse(Region*& first, Region*& second, Region*& interface);

    // Solution selectors (defined with the solution registry): add the
    // switch `sol` over all (or the implantable) solution variables; `flag`
    // is the case-blind flag of the choices and the switch's dialog flag.
    void AddSolutions(int flag);
    void AddImplantSolutions(int flag);
    // The chosen solution variable, or null.
    SolutionID* SolParse();
    // 1 when any choice of `sol` was given.
    int SolSpecified();

    // For the selectors: empties the process-wide list `which` (its choices
    // are deleted once no switch holds them any more), fills it with one
    // boolean choice (default false, dialog 0) per name with the help text
    // and case rule, and appends a switch over it to this parser.
    UserParamSwitch* AddChoiceSwitch(ChoiceList which, const std::vector<std::string>& names, const char* choiceHelp,
                                     int caseBlind, const char* switchName, const char* switchHelp, int dialog);
    // The declared option with exactly this name, or null.
    UserParam* Declared(const std::string& name) const;
    // The chosen choice of the named switch: the last choice given with a
    // true value; null when none or when there is no such switch.
    UserParam* ChosenChoice(const std::string& switchName) const;
    // 1 when a material selector added `mater2`.
    int SecondMaterial() const { return secondMaterial_; }
    void SetSecondMaterial(int on) { secondMaterial_ = on; }

private:
    UserParam* Resolve(const char* name);
    UserParam* Require(const char* name);

    TclInterp_cl& interp_;
    UserParamList params_;
    const char* help_;
    int secondMaterial_ = 0;
};

// 1 when the name resolves, the option was given and its value is true.
int chosen(ParamParse& parse, const char* name);

// Empties the process-wide choice lists of the material and solution
// switches (called by `exit`).
void ClearParserChoices();

#endif
