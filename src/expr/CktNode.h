// A named node of a structure's circuit as the equation language reads it:
// up to three Tcl expression texts, the base value and the additions for
// the small-signal real and imaginary parts. The device layer owns the
// circuit and its nodes; circuit leaves hold them without owning them.
#ifndef TERVAN_EXPR_CKTNODE_H
#define TERVAN_EXPR_CKTNODE_H

#include <string>

class TclInterp_cl;

class CktNode {
public:
    // Stored copies of a solution a value is read from: 3 adds the real
    // part, 4 the imaginary part; any other selector reads the base alone.
    enum Selector { kReal = 3, kImag = 4 };

    explicit CktNode(const std::string& name) : name_(name) {}
    virtual ~CktNode() = default;

    const std::string& name() const { return name_; }
    // The expression texts; an empty text is no expression.
    void SetBase(const std::string& text) { base_.Set(text); }
    void SetReal(const std::string& text) { real_.Set(text); }
    void SetImag(const std::string& text) { imag_.Set(text); }
    const std::string& baseText() const { return base_.text; }
    const std::string& realText() const { return real_.text; }
    const std::string& imagText() const { return imag_.text; }

    // The base expression's value (0 without one), plus for selector 3 the
    // real-part and for selector 4 the imaginary-part expression's value,
    // each evaluated with Tcl's expression evaluator in interp (a plain
    // number, read once when set, gives the value Tcl gives it). A failing
    // expression is refused with TervanError naming the node. A solved
    // node reads its solved value instead, plus the probe of the part
    // (its small-signal part is an unknown, not a source).
    double Value(TclInterp_cl& interp, int selector) const;

    // A solved node's value is an unknown of the analyses that solve it
    // (a contact attached to a network); its texts are not read.
    void SetSolved(bool on) { solved_ = on; }
    bool solved() const { return solved_; }
    void SetSolvedValue(double v) { solvedValue_ = v; }
    double solvedValue() const { return solvedValue_; }
    // Offsets added to the solved value for selectors 3 and 4 (0 but while
    // a solver measures how its equations respond to the node).
    void SetProbe(double real, double imag) {
        probeReal_ = real;
        probeImag_ = imag;
    }

private:
    // An expression text and, when it is a plain number (PlainNumber) or
    // empty, its value.
    struct Text {
        std::string text;
        bool plain = true;
        double value = 0.0;
        void Set(const std::string& t);
        double Value(TclInterp_cl& interp, const std::string& node) const;
    };

    std::string name_;
    bool solved_ = false;
    double solvedValue_ = 0.0;
    double probeReal_ = 0.0;
    double probeImag_ = 0.0;
    Text base_;
    Text real_;
    Text imag_;
};

// Whether text is a plain decimal number whose value, in value, is the one
// Tcl's expression evaluator gives: an optional '-', digits with an optional
// fraction and exponent. Everything else is left to Tcl (false): leading
// zeros (octal to Tcl), hexadecimal and other forms, a '+', spaces,
// integers of more than 15 digits, values that overflow or underflow, and a
// negative zero.
bool PlainNumber(const std::string& text, double& value);

#endif
