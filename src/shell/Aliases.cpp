/*
 * Keeps alias names in a list searched from the front; each real addition also advances one
 * counter shared by all tables.
 */
#include "shell/Aliases.h"

#include "shell/Error.h"

long Aliases::generation_ = 0;

void Aliases::Add(const std::string& name) {
    // Tested before the limits, so repeating a held name succeeds even when full.
    if (Match(name)) return;
    if (count() >= kMaxNames)
        throw TervanError("overflowed the number of aliases for materials or parameters", {"TERVAN", "ALIAS"});
    if (name.size() > kMaxLength) throw TervanError("too long a name for an alias", {"TERVAN", "ALIAS"});
    names_.push_back(name);
    ++generation_;
}

int Aliases::Match(const std::string& name) const {
    for (const std::string& n : names_)
        if (n == name) return 1;
    return 0;
}
