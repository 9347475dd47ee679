/*
 * Collects the distinct nodes reachable from the expressions given to Add, so that ClearCached can
 * reset them in one flat pass without walking the trees again. Several roots may be added; what
 * they share is listed once. The set holds plain pointers, so the expressions must still exist
 * when ClearCached runs.
 */
#include "pde/ExprNodes.h"

#include "expr/Expr.h"
#include "expr/ExprList.h"
#include "expr/FuncExpr.h"
#include "expr/IFTExpr.h"
#include "expr/ListExpr.h"
#include "expr/PowExpr.h"
#include "expr/RelExpr.h"
#include "expr/Tensor.h"

void ExprNodeSet::Add(Expr* e) {
    std::vector<Expr*> stack;
    if (e != nullptr) stack.push_back(e);
    while (!stack.empty()) {
        Expr* x = stack.back();
        stack.pop_back();
        // Null operands may be pushed freely, as they are dropped here. A node seen before is not
        // expanded again: in x * x + x, a shared x is listed once.
        if (x == nullptr || !seen_.insert(x).second) continue;
        nodes_.push_back(x);
        switch (x->type()) {
            case kSumExpr:
            case kPrdExpr:
            case kComExpr: {
                const ExprList& l = static_cast<ListExpr*>(x)->list();
                for (int i = 0; i < l.count(); ++i) stack.push_back(l.node(i));
                break;
            }
            case kFuncExpr: {
                auto* f = static_cast<FuncExpr*>(x);
                stack.push_back(f->arg());
                stack.push_back(f->secondArg());
                break;
            }
            case kPowExpr: {
                auto* p = static_cast<PowExpr*>(x);
                stack.push_back(p->base());
                stack.push_back(p->exponent());
                break;
            }
            case kRelExpr: {
                auto* r = static_cast<RelExpr*>(x);
                stack.push_back(r->left());
                stack.push_back(r->right());
                break;
            }
            case kIFTExpr: {
                auto* t = static_cast<IFTExpr*>(x);
                stack.push_back(t->condition());
                stack.push_back(t->thenExpr());
                stack.push_back(t->elseExpr());
                break;
            }
            case kTensor: stack.push_back(static_cast<Tensor*>(x)->args()); break;
            // Other kinds are listed but not descended into, so a new kind with operands needs its
            // own case.
            default: break;
        }
    }
}

void ExprNodeSet::ClearCached() const {
    for (Expr* e : nodes_) e->ClearCached();
}
