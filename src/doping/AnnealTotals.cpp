/*
 * Measures the process's user CPU time and prints the summary at the end of an anneal, gathered in
 * one string and written in a single call. The counters are read before they are cleared, so a
 * second call reports only what they gathered since the first.
 */
#include "doping/AnnealTotals.h"

#include <sys/resource.h>

#include <sstream>

#include "expr/ExprStore.h"
#include "pde/RunCounters.h"
#include "shell/Output.h"

double AnnealCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // System time is left out; 2 s and 500000 us give 2.5.
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

void PrintAnnealTotals(double started) {
    std::ostringstream os;
    for (const char* label : {"Total Precompute Time ", "Total Nodal Assembly Time ", "Total Time Assembly Time ",
                              "Total Edge Assembly Time ", "Total Element Assembly Time "})
        os << label << 0 << "\n";
    RunCounters& c = Counters();
    os << "Total Assembly Time " << c.assemblyTime << "\n";
    os << "Total Solve Time " << c.solveTime << "\n";
    os << "Total Update Time " << c.updateTime << "\n";
    os << "Total Newton Steps " << c.newtonSteps << "\n";
    os << "Total Time Steps " << c.timeSteps << "\n";
    os << "Total Number of Node Vectors Allocated " << NodeVectorAlloc << "\n";
    c.Reset();
    NodeVectorAlloc = 0;
    GlobalExpr.Compact();
    os << "Remaining Global Expressions " << GlobalExpr.LiveCount() << "\n";
    // Read last, so the time spent compacting the store is part of the total.
    os << "Total DiffStep Time " << AnnealCpuSeconds() - started << "\n";
    out::Write(os.str());
}
