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
// A hold belongs to the command run (one pass through the command wrapper)
// that took it. Only holds of other runs refuse: a step that holds its
// structure from start to end may replace it itself (a remeshing), and
// InstallStructure then moves the step's holds onto the structure put in
// its place. A command run from user code inside the step is another run,
// so it is refused.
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
    // structure <name>" when a hold of another command run is on
    // `structure` (nothing for null).
    static void Refuse(const void* structure, const std::string& command);
    // True when any hold is on `structure`.
    static bool Held(const void* structure);
    // Number of holds in force.
    static int Count();
    // The holds of the running command run on `from` hold `to` (called
    // `name`) instead: the run has put `to` in `from`'s place.
    static void Move(const void* from, const void* to, const std::string& name);

    // One command run for the life of the object (the command wrapper
    // makes one per handler call, `command` being the word it was called
    // by); holds taken meanwhile belong to it.
    class Run {
    public:
        explicit Run(const char* command);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        unsigned long outer_;
    };

    // A command composed of other commands (flash of its diffuse calls)
    // marks each call it makes: for the life of the object the next run of
    // `command` started directly in the running run continues that run, so
    // the holds the composer took do not refuse its own steps. Any other
    // command run meanwhile (a trace on the called command, a
    // parameter-database procedure) is a run of its own and is refused.
    class Composed {
    public:
        explicit Composed(std::string command);
        ~Composed();
        Composed(const Composed&) = delete;
        Composed& operator=(const Composed&) = delete;

    private:
        std::string command_;
        unsigned long run_;
        bool outerPending_;
        std::string outerCommand_;
        unsigned long outerRun_;
    };

private:
    const void* structure_;
    std::string name_;
    std::string holder_;
    unsigned long run_ = 0;  // the command run that took the hold
    bool active_ = false;
};

#endif
