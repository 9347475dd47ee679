// Text in the margins of a graph: the box each text PLplot writes beside
// a viewport takes (its numbers, their exponent, the titles), in
// millimetres of the pane, so that a graph can place its texts where they
// meet no other and stay inside the pane.
#ifndef TERVAN_PLOT_MARGINTEXT_H
#define TERVAN_PLOT_MARGINTEXT_H

#include <string>
#include <vector>

class plstream;

// A text's box: pane millimetres, origin at the pane's lower left corner.
struct TextBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
};

// True when the boxes overlap or come closer than `gap`.
bool Meets(const TextBox& a, const TextBox& b, double gap = 0.0);
// True when the box lies inside a pane of W x H millimetres.
bool Inside(const TextBox& a, double W, double H);

// A viewport in pane millimetres and the character height c drawn there.
struct Frame {
    double left = 0, right = 0, bottom = 0, top = 0, c = 0;
};

// The length of a text at the stream's character height, in millimetres:
// the driver's own measure where it has one (it writes the text to measure
// it: the caller clears the pane afterwards), else an estimate.
double TextLength(plstream& pls, const std::string& text);

// The box of `mtex(side, disp, pos, just, text)` of a text of that length
// beside the frame. Sides "b", "t", "l" (along the axis), "lv", "rv"
// (across).
TextBox MarginBox(const Frame& f, const std::string& side, double disp, double pos, double just, double length,
                  const std::string& text);

// The numbers PLplot writes on an axis from lo to hi (as drawn: log10 on a
// log axis): their places and texts, and the exponent label ("(x10#uN#d)")
// of a linear axis whose numbers are scaled, else empty. `digmax` is the
// axis's digit limit (plgxax, plgyax; 0 for PLplot's default). A log axis
// labels the decades that are multiples of `step`.
struct AxisNumbers {
    std::vector<double> at;
    std::vector<std::string> text;
    std::string exponent;
};
AxisNumbers LinearNumbers(double lo, double hi, int digmax);
AxisNumbers DecadeNumbers(double lo, double hi, int step);

// The numbers of one axis with some left out, and PLplot's label function
// that writes them (its data: a ShownNumbers; the axis itself is drawn
// with the option "o"). A value that is not one of the numbers gets none.
struct ShownNumbers {
    AxisNumbers numbers;
    std::vector<char> shown;
};
void LabelShown(int axis, double value, char* text, int length, void* data);

// PLplot's text of decade k on a log axis.
std::string DecadeText(int k);

#endif
