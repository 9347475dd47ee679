// The 16 plot colours (indexes of colour map 0) and the colour switch that
// `pen` and `mater` share.
#ifndef TERVAN_FIELDS_PLOTCOLORS_H
#define TERVAN_FIELDS_PLOTCOLORS_H

#include "shell/UserParam.h"

class ParamParse;

constexpr int kPlotColors = 16;

// The option names in colour-map order: the index is the colour number.
extern const char* const kPlotColorNames[kPlotColors];
// The texts pens print for each colour (" Black", ...).
extern const char* const kPlotColorTexts[kPlotColors];

// Puts the 16 colour choices (boolean, default false) into `choices`, which
// must outlive the parser, and adds the switch "color" ("pen color") over
// them to the parser.
void AddColors(ParamParse& parse, UserParamList& choices);
// The colour named: the highest index among those given true; 0 (white)
// when none is named.
int SelectColor(ParamParse& parse);
// Whether any colour was named.
bool ColorNamed(ParamParse& parse);

#endif
