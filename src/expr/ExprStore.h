// The global store of expression nodes, `GlobalExpr`: one typed store per
// node kind, shared and reference counted.
#ifndef TERVAN_EXPR_EXPRSTORE_H
#define TERVAN_EXPR_EXPRSTORE_H

class ExprStore {
public:
    static constexpr int kTypedStores = 14;

    // Number of expression nodes still held, over all typed stores.
    long LiveCount();
    // Deletes every node that reads a solution variable.
    void ClearSolExpr();
};

extern ExprStore GlobalExpr;

#endif
