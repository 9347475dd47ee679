// The process's user processor time in seconds, for the solver's timing
// prints and totals. Used only inside src/pde.
#ifndef TERVAN_PDE_CPUSECONDS_H
#define TERVAN_PDE_CPUSECONDS_H

#include <sys/resource.h>

namespace pdeclock {

inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec);
}

}  // namespace pdeclock

#endif
