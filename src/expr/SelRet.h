// The result of evaluating an expression at one node or point: a kind (0
// scalar, 1 vector x, y, z in the first three values, 2 symmetric tensor)
// and six values. A scalar keeps its value first and zeroes the rest.
#ifndef TERVAN_EXPR_SELRET_H
#define TERVAN_EXPR_SELRET_H

struct SelRet {
    int kind = 0;
    double v[6] = {0, 0, 0, 0, 0, 0};

    static SelRet Scalar(double x) {
        SelRet r;
        r.v[0] = x;
        return r;
    }
};

#endif
