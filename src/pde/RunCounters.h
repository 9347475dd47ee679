// The run counters: CPU seconds spent loading, solving and updating in
// Newton iterations, and the iterations and time steps taken, summed over
// the process. The long commands (`device`, `diffstep`, `regrow`) print
// them; the anneal's totals reset them once printed.
#ifndef TERVAN_PDE_RUNCOUNTERS_H
#define TERVAN_PDE_RUNCOUNTERS_H

struct RunCounters {
    double assemblyTime = 0.0;  // loading the Jacobian and right-hand side
    double solveTime = 0.0;     // the linear solves (the device command adds its whole solve)
    double updateTime = 0.0;    // applying the updates
    int newtonSteps = 0;        // Newton iterations
    int timeSteps = 0;          // TR-BDF2 steps

    // Every counter back to 0.
    void Reset() { *this = RunCounters(); }
};

// The process's one set of run counters.
inline RunCounters& Counters() {
    static RunCounters counters;
    return counters;
}

#endif
