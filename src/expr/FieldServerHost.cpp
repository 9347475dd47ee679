/*
 * Answers the questions an expression host is asked: dimension and real fields come straight from
 * structure_, while circuit nodes, solution storage and constant values go through HostHooks(),
 * where an unset hook yields null or 0.
 */
#include "expr/ExprHost.h"
#include "fields/FieldServer.h"

ExprHostHooks& HostHooks() {
    static ExprHostHooks* hooks = new ExprHostHooks();
    return *hooks;
}

int FieldServerHost::Dimension() { return structure_.dimension(); }

const RealData* FieldServerHost::FindRealField(const std::string& name) {
    return structure_.RealFindMatch(name);
}

CktNode* FieldServerHost::FindCircuitNode(const std::string& name) {
    const ExprHostHooks& h = HostHooks();
    return h.findCircuitNode ? h.findCircuitNode(structure_, name) : nullptr;
}

Solution* FieldServerHost::EnsureStorage(const SolutionID& s) {
    const ExprHostHooks& h = HostHooks();
    return h.ensureStorage ? h.ensureStorage(structure_, s) : nullptr;
}

int FieldServerHost::ConstantValue(TclInterp_cl& interp, const SolutionID& s, ExprParseType purpose,
                                   const Region& region, Expr*& value) {
    // Cleared before the hook is tested, so a caller that gets 0 from an unset hook also finds a
    // null value.
    value = nullptr;
    const ExprHostHooks& h = HostHooks();
    return h.constantValue ? h.constantValue(interp, structure_, s, purpose, region, value) : 0;
}
