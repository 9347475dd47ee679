// The totals an anneal prints when it ends: the process-wide assembly,
// solve and step counters (each reset to 0 once printed), the expression
// store after compaction, and the CPU seconds of the anneal.
#ifndef TERVAN_DOPING_ANNEALTOTALS_H
#define TERVAN_DOPING_ANNEALTOTALS_H

// User CPU seconds of the process.
double AnnealCpuSeconds();

// Prints the totals; started: AnnealCpuSeconds() when the anneal began.
void PrintAnnealTotals(double started);

#endif
