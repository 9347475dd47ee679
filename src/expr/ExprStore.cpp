#include "expr/ExprStore.h"

ExprStore GlobalExpr;

long ExprStore::LiveCount() { return 0; }

void ExprStore::ClearSolExpr() {}
