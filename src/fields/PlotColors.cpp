/*
 * Offers the plot colours as boolean options under one switch and reads the choice back by asking
 * the parser for the same names. AddColors comes first, since SelectColor and ColorNamed look up
 * the names it registers.
 */
#include "fields/PlotColors.h"

#include "shell/ParamParse.h"
#include "shell/UserParam.h"

const char* const kPlotColorNames[kPlotColors] = {"white",     "black",   "red",  "green",     "blue",
                                                  "aquamarine", "brown",  "purple", "cyan",    "turquoise",
                                                  "magenta",   "grey",    "yellow", "pink",    "wheat",
                                                  "salmon"};

// Runs parallel to kPlotColorNames: index 5 is "aquamarine" there and " AquaMarine" here, so
// reorder both together.
const char* const kPlotColorTexts[kPlotColors] = {" White",  " Black",   " Red",     " Green",      " Blue",
                                                  " AquaMarine", " Brown", " Purple", " Cyan",     " Turquoise",
                                                  " Magenta", " Grey",    " Yellow",  " Pink",       " Wheat",
                                                  " Salmon"};

void AddColors(ParamParse& parse, UserParamList& choices) {
    for (const char* c : kPlotColorNames) new UserParamBool(c, 0, nullptr, 0, choices);
    new UserParamSwitch("color", choices, "pen color", 1, parse.List());
}

int SelectColor(ParamParse& parse) {
    int color = 0;
    // No early exit: with red (2) and blue (4) both true, color ends as 4.
    for (int i = 0; i < kPlotColors; ++i)
        if (parse.BooleanLookup(kPlotColorNames[i]) != 0) color = i;
    return color;
}

// Tells an explicit white from no colour at all, which SelectColor both reports as 0.
bool ColorNamed(ParamParse& parse) {
    for (const char* c : kPlotColorNames)
        if (parse.BooleanLookup(c) != 0) return true;
    return false;
}
