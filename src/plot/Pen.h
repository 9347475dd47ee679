// Named pens (colour index, line width, symbol) used by every plot.
#ifndef TERVAN_PLOT_PEN_H
#define TERVAN_PLOT_PEN_H

#include <string>
#include <vector>

struct Pen {
    std::string name;
    int color = 1;
    double width = 2.0;
    int symbol = 0;
};

// The pen table.
std::vector<Pen>& Pens();
// The pen of that name; null if none.
Pen* FindPen(const std::string& name);
// Fills the table with the 15 default pens "def1" to "def15", colour
// indexes 1 to 15, width 2.0.
void InitPens();

#endif
