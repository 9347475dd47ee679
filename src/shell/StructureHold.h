// Holds on structures. A command that keeps pointers into a structure while
// user Tcl can run (the bracketed parts of an equation, equation and
// clean-up procedures, contact supplies, movie texts) takes a hold for that
// stretch. While it lasts, commands that would delete, clear, replace or
// switch away from the structure are refused with a Tcl error that names
// the holder; everything else keeps working. Taking a hold under a name
// that already holds (a `struct dump` inside the text that `struct dump`
// evaluates) is refused the same way, so re-entering an evaluation ends in
// an error instead of recursing until the stack runs out.
//
// Commands the system composes itself between such stretches are not
// refused: a holder that must replace its own structure calls Release
// first and Take again (with the new structure) after.
#ifndef TERVAN_SHELL_STRUCTUREHOLD_H
#define TERVAN_SHELL_STRUCTUREHOLD_H

#include <string>

class StructureHold {
public:
    // Holds `structure` (called `name` in messages) for `holder`, the
    // command as users write it ("select", "struct dump"). Throws
    // TervanError when `holder` already holds a structure.
    StructureHold(const void* structure, std::string name, std::string holder);
    ~StructureHold();
    StructureHold(const StructureHold&) = delete;
    StructureHold& operator=(const StructureHold&) = delete;

    // Lets go of the structure; the guard stays and may Take again.
    void Release();
    // Holds `structure` again (after a Release), under the same holder.
    void Take(const void* structure, std::string name);

    // Throws TervanError "<command>: refused while <holder> holds the
    // structure <name>" when any hold is on `structure` (nothing for null).
    static void Refuse(const void* structure, const std::string& command);
    // True when any hold is on `structure`.
    static bool Held(const void* structure);
    // Number of holds in force.
    static int Count();

private:
    const void* structure_;
    std::string name_;
    std::string holder_;
    bool active_ = false;
};

#endif
