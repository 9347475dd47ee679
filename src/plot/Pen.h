// Named pens (colour index, line width, line style, symbol) that curves and
// contacts are drawn with, and the `pen` command.
//
// The table has a fixed number of slots and never moves: graphs keep
// pointers to its pens, and a change made by `pen` shows in every curve
// drawn with that pen from then on.
#ifndef TERVAN_PLOT_PEN_H
#define TERVAN_PLOT_PEN_H

#include <tcl.h>

#include <array>
#include <ostream>
#include <string>

struct Pen {
    std::string name;  // empty: a free slot
    double width = 0.0;
    int style = 1;
    int symbol = 0;
    int color = 1;

    bool used() const { return !name.empty(); }
    // The colour text (" Black", ...); null for a colour outside 0 to 15.
    const char* GetColStr() const;
    // "Pen <name> Width <width %e> Symb <symbol><colour text>".
    std::string String() const;
};

std::ostream& operator<<(std::ostream& os, const Pen& p);

constexpr int kPenSlots = 512;

// The pen table.
std::array<Pen, kPenSlots>& Pens();
// The first pen of that name in slot order; null if none.
Pen* FindPen(const std::string& name);
// The pen of that name, made in the first free slot when there is none.
// Refused (TervanError) when every slot is named or the name is empty.
Pen& FindOrMakePen(const std::string& name);
// Slots 0 to 14 become "def1" to "def15", colour i + 1, width 2.0.
void InitPens();

int pen_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
