// The large working block of a sparse numeric factorisation, kept from one
// factorisation to the next.
//
// UMFPACK's numeric factorisation allocates one large block (its estimate
// of the factors and the fronts), factorises into it and shrinks it to the
// factors at the end. Refactorising the same pattern with new values (a
// Newton iteration whose matrix changed) frees the old factors and
// allocates the same large block again, and fresh memory from the system
// costs a page fault per page on first touch: on a virtual machine more
// than half of a 2D factorisation's processor time.
//
// Inside a scope, the largest block the library frees is kept and handed
// to its next large request (grown in place when smaller); a block handed
// out this way keeps its size when the library shrinks it, since the next
// refactorisation asks for that size again. A first factorisation (nothing
// freed before it) shrinks as the library wants, so factors kept for a
// long time (the two stage matrices of a linear anneal) hold only their
// size. At the end of the outermost scope a block still kept goes back to
// the system: no memory is held between factorisations beyond the factors
// themselves. Outside a scope every allocation is the C library's own.
//
// Blocks stay ordinary C library blocks throughout: any of them may be
// freed by `free` or by the library with or without a scope.
#ifndef TERVAN_MATH_FACTORMEMORY_H
#define TERVAN_MATH_FACTORMEMORY_H

#include <cstddef>
#include <vector>

class FactorMemory {
public:
    // Routes SuiteSparse's malloc, realloc and free through this class;
    // idempotent. calloc stays the C library's.
    static void Install();

    // Opens a scope on this thread; a scope opened inside another one
    // joins it.
    FactorMemory();
    // Closes the scope; the outermost one frees the block it still keeps.
    ~FactorMemory();
    FactorMemory(const FactorMemory&) = delete;
    FactorMemory& operator=(const FactorMemory&) = delete;

    // Requests below this many bytes are the C library's alone (its heap
    // reuses small blocks without the system).
    static constexpr size_t kLarge = size_t{1} << 20;

    // Large requests served from a kept block on this thread so far.
    static long ReusedBlocks();

private:
    static FactorMemory*& Current();
    static void* Malloc(size_t n);
    static void* Realloc(void* p, size_t n);
    static void Free(void* p);
    // Forgets p among the blocks handed out; true when it was one.
    bool TakeHandedOut(void* p);

    bool outermost_ = false;
    void* kept_ = nullptr;           // the largest large block freed in the scope, not handed out again
    std::vector<void*> handedOut_;   // blocks handed out from kept_: they keep their size
};

#endif
