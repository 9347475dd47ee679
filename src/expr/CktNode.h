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
    void SetBase(const std::string& text) { base_ = text; }
    void SetReal(const std::string& text) { real_ = text; }
    void SetImag(const std::string& text) { imag_ = text; }
    const std::string& baseText() const { return base_; }
    const std::string& realText() const { return real_; }
    const std::string& imagText() const { return imag_; }

    // The base expression's value (0 without one), plus for selector 3 the
    // real-part and for selector 4 the imaginary-part expression's value,
    // each evaluated with Tcl's expression evaluator in interp. A failing
    // expression is refused with TervanError naming the node.
    double Value(TclInterp_cl& interp, int selector) const;

private:
    std::string name_;
    std::string base_;
    std::string real_;
    std::string imag_;
};

#endif
