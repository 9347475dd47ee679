// The `math` command: declares its options, parses the words and applies
// them to a copy of the solver table, which replaces the table only when
// the result is one that a later set-up can build.
#include <string>

#include "math/DirectSolver.h"
#include "math/MathCommands.h"
#include "math/MathParam.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// Uses the constant Choice lists twice: AddSwitch declares a switch's words from them, and
// ChosenCode turns the word given into its code. math_tcl declares the options, runs the parser,
// checks the dimension and passes the copied table to ParseTable, which sends the solver options
// of one analysis on to ParseEntry and writes the others into the table itself. Options are
// matched by spelling between their declaration in math_tcl and their lookup in the parse
// functions, so a new or renamed option has to change in both places.
const char* const kHelp = "set the linear solver and model options of the analyses";
// The options marked so are stored by `math` but read by no analysis yet.
const char* const kNotRead = "(accepted, not read yet)";

// One word of a switch. Words may share a code, as lu and umf do, but a code must not be negative,
// because ChosenCode returns -1 for no choice. The help may be null and is passed on as it is.
struct Choice {
    const char* name;
    const char* help;
    int code;
};

// The ordering option's help: what each choice and the default do.
const char* OrderingHelp() {
    // Static, so that the pointer returned stays valid after the call; the text is put together
    // once because it contains the equation limit as a number.
    static const std::string help =
        "ordering of the direct solver's factorisations (nd: METIS nested dissection; the others: UMFPACK's own "
        "choice; default: METIS for 3D systems of " +
        std::to_string(DirectSolver::kMetisLimit) + " or more equations, else UMFPACK's own)";
    return help.c_str();
}

// Declares the boolean choices into `choices` and a switch over them into
// the parser's list.
void AddSwitch(ParamParse& parse, UserParamList& choices, const char* name, const char* help,
               std::initializer_list<Choice> items) {
    // The constructor enters each boolean into `choices`, where the loop below finds it, so the
    // pointer from new is not kept here. The list has to be empty on entry, or the words of
    // another switch would join this one; that is why math_tcl has a separate list for each
    // switch.
    for (const Choice& c : items) new UserParamBool(c.name, 0, c.help, 0, choices);
    UserParamBag bag;
    for (UserParam* p : choices) bag.append(p);
    new UserParamSwitch(name, bag, help, 0, parse.List());
}

// The code of the chosen member (given and true), tested in `items` order;
// -1 when none.
int ChosenCode(ParamParse& parse, std::initializer_list<Choice> items) {
    int code = -1;
    // The test code < 0 keeps the first match, so the order of the list decides if more than one
    // word is true.
    for (const Choice& c : items)
        if (code < 0 && chosen(parse, c.name)) code = c.code;
    return code;
}

// These codes are the first index of each analysis in the table's entries, not a running number:
// ac.device is 6, and with dimension 2 its entry is 6 + 2 - 1 = 7.
const std::initializer_list<Choice> kAnalysis = {
    {"diffuse", nullptr, MathParamClass::kDiffuse}, {"flow", nullptr, MathParamClass::kFlow},
    {"device", nullptr, MathParamClass::kDevice},   {"ac.device", nullptr, MathParamClass::kAcDevice},
    {"level", nullptr, MathParamClass::kLevel},     {"smooth", nullptr, MathParamClass::kSmooth}};
const std::initializer_list<Choice> kFlow = {{"viscoelastic", nullptr, 1}, {"viscous", nullptr, 0}};
const std::initializer_list<Choice> kElement = {{"linear", nullptr, 0}, {"quadratic", nullptr, 1}};
const std::initializer_list<Choice> kError = {{"thickness", nullptr, 0}, {"velocity", nullptr, 1}};
const std::initializer_list<Choice> kBoundary = {
    {"reflecting", nullptr, 0}, {"periodic", nullptr, 1}, {"curvature", nullptr, 2}};
const std::initializer_list<Choice> kFormat = {{"triplet", "triplet ordering", MatrixParam::kTriplet},
                                               {"row", "row ordering", MatrixParam::kCompRow},
                                               {"col", "column ordering", MatrixParam::kCompCol}};
// No word here stands for kDefaultOrdering (-1), so once an ordering is chosen the command cannot
// set the default again. Choosing natural is therefore not the same as choosing nothing: a 3D
// entry with the direct solver then no longer turns to METIS for large systems.
const std::initializer_list<Choice> kOrdering = {
    {"natural", nullptr, MatrixParam::kNatural}, {"qmd", nullptr, MatrixParam::kQmd},
    {"rcm", nullptr, MatrixParam::kRcm},         {"one1wd", nullptr, MatrixParam::kOneWayDissection},
    {"nd", nullptr, MatrixParam::kNestedDissection}};
const std::initializer_list<Choice> kPrecond = {
    {"lu", nullptr, MatrixParam::kUMF},   {"umf", nullptr, MatrixParam::kUMF},
    {"ilu", nullptr, MatrixParam::kILU},  {"diag", nullptr, MatrixParam::kDiag},
    {"jacobi", nullptr, MatrixParam::kJacobi}, {"block", nullptr, MatrixParam::kBlock}};
const std::initializer_list<Choice> kMethod = {{"none", nullptr, MatrixParam::kPreCondOnly},
                                               {"bcgs", nullptr, MatrixParam::kBiCGStab},
                                               {"blasbcgs", nullptr, MatrixParam::kBlasBiCGStab},
                                               {"gmres", nullptr, MatrixParam::kGMRes}};

// Applies the entry options of the parsed words to one entry.
void ParseEntry(ParamParse& parse, MatrixParam& e) {
    // A switch without a chosen word gives -1 and leaves its field alone, as does a value that was
    // not specified. Successive commands thus add to an entry instead of resetting it.
    int code;
    if ((code = ChosenCode(parse, kFormat)) >= 0) e.format = code;
    if ((code = ChosenCode(parse, kPrecond)) >= 0) e.precond = code;
    if ((code = ChosenCode(parse, kMethod)) >= 0) e.method = code;
    if ((code = ChosenCode(parse, kOrdering)) >= 0) e.ordering = code;
    if (parse.isSpecified("tolerance")) e.tolerance = parse.FloatLookup("tolerance");
    if (parse.isSpecified("max.iter")) e.maxIter = parse.IntLookup("max.iter");
    if (parse.isSpecified("scale")) e.scale = parse.BooleanLookup("scale") ? 1 : 0;
}

// Applies a parsed `math` command to the table t.
void ParseTable(ParamParse& parse, MathParamClass& t) {
    // Looked up without isSpecified, unlike the other values, since the entry index needs a
    // dimension even when the command names none.
    int dimension = parse.IntLookup("dimension");
    int analysis = ChosenCode(parse, kAnalysis);
    // The format, preconditioner, method, ordering, tolerance, iteration limit and scale belong to
    // one entry, so they take effect only when the command also names an analysis.
    if (analysis >= 0) ParseEntry(parse, t.Entry(analysis, dimension));

    int code;
    if ((code = ChosenCode(parse, kFlow)) >= 0) t.flowModel = code;
    if ((code = ChosenCode(parse, kElement)) >= 0) t.elementType = code;
    if ((code = ChosenCode(parse, kError)) >= 0) t.errorMethod = code;
    if ((code = ChosenCode(parse, kBoundary)) >= 0) t.boundaryCond = code;

    // These two helpers write a field only when its option was given, so the table's earlier value
    // survives otherwise; flag stores a boolean as 1 or 0.
    auto real = [&](const char* name, double& field) {
        if (parse.isSpecified(name)) field = parse.FloatLookup(name);
    };
    auto flag = [&](const char* name, int& field) {
        if (parse.isSpecified(name)) field = parse.BooleanLookup(name) ? 1 : 0;
    };
    real("vel.acc", t.velAcc);
    real("taulim", t.taulim);
    real("max.oxstep", t.maxOxstep);
    flag("splitve", t.splitve);
    flag("timescale", t.timescale);
    flag("pressure", t.pressure);
    flag("nonlingauss", t.nonlingauss);
    flag("nonlinnewton", t.nonlinnewton);
    real("nonlin.error", t.nonlinError);
    real("nonlin.maxiter", t.nonlinMaxiter);
    real("nonlin.wplim", t.nonlinWplim);
    real("nonlin.wpdec", t.nonlinWpdec);
    real("nonlin.wpinc", t.nonlinWpinc);
    // Two separate booleans set one field; if both are true, the later test wins and the result is
    // 1 for ox.fin.ele.
    if (chosen(parse, "ox.fin.vol")) t.oxDiscretisation = 0;
    if (chosen(parse, "ox.fin.ele")) t.oxDiscretisation = 1;
    flag("split.mid", t.splitMid);
    flag("nl.ks", t.nlKs);
    flag("nl.diff", t.nlDiff);
    flag("nl.visc", t.nlVisc);
    // The last true test wins here as well: expmilne goes before milne, and milne before
    // difference. This is the reverse of ChosenCode, where the first match counts.
    if (chosen(parse, "difference")) t.timeError = 1;
    if (chosen(parse, "milne")) t.timeError = 0;
    if (chosen(parse, "expmilne")) t.timeError = 2;
}

}  // namespace

int math_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    // The switches' choices live in these lists, which outlive the parser.
    UserParamList analysisChoices, flowChoices, elementChoices, errorChoices, boundaryChoices;
    UserParamList formatChoices, orderingChoices, precondChoices, methodChoices;
    ParamParse parse(ti, kHelp);
    UserParamList& list = parse.List();

    AddSwitch(parse, analysisChoices, "analysis", "set parameters for this analysis type", kAnalysis);
    AddSwitch(parse, flowChoices, "model.flow", "flow models (accepted, not read yet)", kFlow);
    AddSwitch(parse, elementChoices, "model.dis", "element types (accepted, not read yet)", kElement);
    AddSwitch(parse, errorChoices, "model.err", "error method (accepted, not read yet)", kError);
    AddSwitch(parse, boundaryChoices, "model.bc", "boundary conditions (accepted, not read yet)", kBoundary);
    new UserParamBool("splitve", 0, "split elements (accepted, not read yet)", 0, list);
    new UserParamBool("timescale", 0, "time scale (accepted, not read yet)", 0, list);
    new UserParamBool("pressure", 0, "pressure calc (accepted, not read yet)", 0, list);
    new UserParamBool("nonlingauss", 0, "gauss iters for nonlin (accepted, not read yet)", 0, list);
    new UserParamBool("nonlinnewton", 0, "newton iters for nonlin (accepted, not read yet)", 0, list);
    new UserParamFloat("nonlin.error", 0.0, "nonlinear error tolerance (accepted, not read yet)", 0, list);
    new UserParamFloat("nonlin.maxiter", 0.0, "nonlinear max iterations (accepted, not read yet)", 0, list);
    new UserParamFloat("nonlin.wplim", 0.0, kNotRead, 0, list);
    new UserParamFloat("nonlin.wpdec", 0.0, kNotRead, 0, list);
    new UserParamFloat("nonlin.wpinc", 0.0, kNotRead, 0, list);
    new UserParamBool("ox.fin.vol", 0, "finite volumes (accepted, not read yet)", 0, list);
    new UserParamBool("ox.fin.ele", 0, "finite elements (accepted, not read yet)", 0, list);
    new UserParamBool("split.mid", 0, kNotRead, 0, list);
    new UserParamBool("nl.ks", 0, kNotRead, 0, list);
    new UserParamBool("nl.diff", 0, kNotRead, 0, list);
    new UserParamBool("nl.visc", 0, kNotRead, 0, list);
    new UserParamFloat("taulim", 0.0, kNotRead, 0, list);
    new UserParamFloat("vel.acc", 0.0, kNotRead, 0, list);
    new UserParamFloat("max.oxstep", 0.0, kNotRead, 0, list);
    // Declared as a plain integer, so the parser is not told the range here; it is checked after
    // parsing.
    new UserParamInt("dimension", 1, "dimension to apply params", 0, list);
    AddSwitch(parse, formatChoices, "matpar", "matrix format", kFormat);
    AddSwitch(parse, orderingChoices, "ordpar", OrderingHelp(), kOrdering);
    AddSwitch(parse, precondChoices, "methpar", "preconditioner options", kPrecond);
    AddSwitch(parse, methodChoices, "itpar", "iterative methods", kMethod);
    new UserParamFloat("tolerance", 0.0, "solution tolerance", 0, list);
    new UserParamInt("max.iter", 0, "maximum iteration count", 0, list);
    new UserParamBool("scale", 0, "scale the matrix?", 0, list);
    new UserParamBool("difference", 0, "difference method for time step error (accepted, not read yet)", 0, list);
    new UserParamBool("milne", 0, "Milne's device for time step error (accepted, not read yet)", 0, list);
    new UserParamBool("expmilne", 0, "Explicit Milne's device for time step error (accepted, not read yet)", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "math");
    // A non-zero code from the parser ends the command before the table is copied, so MathParam is
    // unchanged.
    if (code != 0) return code;

    int dimension = parse.IntLookup("dimension");
    // Must come before ParseTable, because Entry does not check its index. Dimension 4 would make
    // diffuse reach index 0 + 4 - 1 = 3, which is the flow entry for dimension 1, and smooth reach
    // 15 + 4 - 1 = 18, one past the last entry.
    if (dimension < 1 || dimension > 3)
        throw TervanError("math: dimension must be 1, 2 or 3, not " + std::to_string(dimension),
                          {"TERVAN", "MATH", "dimension"});
    MathParamClass table = MathParam;
    ParseTable(parse, table);
    int analysis = ChosenCode(parse, kAnalysis);
    if (analysis >= 0) {
        // Tests the entry as it stands after the whole command, so choices that depend on each
        // other have to come together. From the default entry, row alone is refused because the
        // preconditioner is still umf, which needs col; row with ilu in one command passes. Only
        // this entry can have changed, so the others need no test.
        std::string why = table.Entry(analysis, dimension).Conflict();
        if (!why.empty()) throw TervanError("math: " + why, {"TERVAN", "MATH", "combination"});
    }
    // Reached only when nothing above has thrown, so a refused command leaves no option half
    // applied, including those outside the entry.
    MathParam = table;
    ti.ResetResult();
    return TCL_OK;
}
