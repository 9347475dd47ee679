/*
 * Keeps the named pens in one static table and lets the pen command list, create and change them.
 * A pen is found by a linear search on its name, and an empty name marks a slot as free, so naming
 * a slot is what allocates it. Pens are edited in place.
 */
#include "plot/Pen.h"

#include <cstdio>
#include <sstream>

#include "fields/PlotColors.h"
#include "shell/Error.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

std::array<Pen, kPenSlots>& Pens() {
    static std::array<Pen, kPenSlots> pens;
    return pens;
}

const char* Pen::GetColStr() const {
    if (color < 0 || color >= kPlotColors) return nullptr;
    return kPlotColorTexts[color];
}

// The width is printed with %e, so 2.0 reads 2.000000e+00; the stream operator below uses the
// stream's own number format instead.
std::string Pen::String() const {
    char number[64];
    std::snprintf(number, sizeof number, "%e", width);
    const char* text = GetColStr();
    return "Pen " + name + " Width " + number + " Symb " + std::to_string(symbol) + " " + (text ? text : "");
}

std::ostream& operator<<(std::ostream& os, const Pen& p) {
    const char* text = p.GetColStr();
    os << "Pen " << p.name << " Width " << p.width << " Symb " << p.symbol << (text ? text : "") << std::endl;
    return os;
}

Pen* FindPen(const std::string& name) {
    // Free slots have empty names, so without this test an empty name would match the first free
    // slot.
    if (name.empty()) return nullptr;
    for (Pen& p : Pens())
        if (p.name == name) return &p;
    return nullptr;
}

Pen& FindOrMakePen(const std::string& name) {
    if (name.empty()) throw TervanError("a pen needs a name", {"TERVAN", "PEN"});
    // Looking for the name before taking a slot keeps this function from naming two pens alike. A
    // new pen gets only its name here and keeps whatever else the slot holds.
    if (Pen* p = FindPen(name)) return *p;
    for (Pen& p : Pens())
        if (!p.used()) {
            p.name = name;
            return p;
        }
    throw TervanError("no free pen: all " + std::to_string(kPenSlots) + " pens are named", {"TERVAN", "PEN"});
}

// Overwrites these slots whatever they hold, so it belongs before pens are made by name. Style and
// symbol are left alone.
void InitPens() {
    for (int i = 0; i < 15; ++i) {
        Pen& p = Pens()[i];
        p.name = "def" + std::to_string(i + 1);
        p.color = i + 1;
        p.width = 2.0;
    }
}

int pen_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList colors(16);
    ParamParse parse(ti, "pen style definitions");
    UserParamList& list = parse.List();
    auto* name = new UserParamString("name", "default", "name of the pen or window to work on", 0, list);
    auto* all = new UserParamBool("list", 0, "list all of the pen types", 0, list);
    auto* width = new UserParamFloat("width", 0.0, "pen width", 0, list);
    auto* symb = new UserParamInt("symb", 0, "integer index of symbol", 0, list);
    AddColors(parse, colors);
    parse.Clear();
    int code = parse.Parser(argc, argv, "ploptions");
    if (code != 0) return code;

    std::string text = name->StringValue() ? name->StringValue() : "default";
    std::string out;
    // The list is gathered before the pen is looked up, so a pen made by this same call is missing
    // from it. Listing without a name still works on, and if need be makes, the pen "default".
    if (all->BoolValue())
        for (const Pen& q : Pens())
            if (q.used()) out += q.String();
    Pen& p = FindOrMakePen(text);
    ti.AppendResult(out);
    // Only options given in the call are applied: setting symb alone must not reset the width to
    // the parser's default of 0.0.
    if (width->IsSpecified()) p.width = width->FloatValue();
    if (symb->IsSpecified()) p.symbol = symb->IntValue();
    if (ColorNamed(parse)) p.color = SelectColor(parse);
    return TCL_OK;
}
