// Alternative names of a material, interface or solution variable: at most
// 32 names of at most 31 characters, kept in the order they were added.
#ifndef TERVAN_SHELL_ALIASES_H
#define TERVAN_SHELL_ALIASES_H

#include <string>
#include <vector>

class Aliases {
public:
    static constexpr int kMaxNames = 32;
    static constexpr size_t kMaxLength = 31;

    Aliases() = default;
    virtual ~Aliases() = default;

    // Adds the name unless it is present. A full table or a name of 32 or
    // more characters throws TervanError and leaves the table unchanged.
    void Add(const std::string& name);
    // 1 when the name equals one of the names exactly (case matters).
    int Match(const std::string& name) const;

    // Counts every name added to any table, so that an index over tables
    // knows when to build itself again.
    static long Generation() { return generation_; }

    int count() const { return static_cast<int>(names_.size()); }
    const std::string& operator[](int i) const { return names_[static_cast<size_t>(i)]; }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    static long generation_;
};

#endif
