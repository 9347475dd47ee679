/*
 * Estimates how many bytes the process can still take and refuses work that needs more.
 * MemoryAvailable starts from infinity and lowers the figure by each limit it can read, so an
 * unreadable source simply sets no bound. CheckMemory compares an estimate with that figure and
 * throws before the caller has allocated anything. The figures are doubles, so an estimate beyond
 * the range of an integer still compares properly.
 */
#include "shell/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "shell/Error.h"
#include "shell/Sanitizer.h"

#if defined(__GLIBC__) && !defined(TERVAN_ADDRESS_SANITIZER)
#include <malloc.h>
#define TERVAN_MALLOC_TRIM 1
#endif

namespace {

// The size of a /proc/meminfo line's value ("MemAvailable:  123 kB") in
// bytes; negative when the key is missing.
double MemInfoBytes(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        // The colon is part of the comparison, so a key that is only the beginning of a longer one
        // does not match.
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        std::istringstream words(line.substr(key.size() + 1));
        double value = -1.0;
        std::string unit;
        if (!(words >> value)) return -1.0;
        words >> unit;
        return unit == "kB" ? value * 1024.0 : value;
    }
    return -1.0;
}

// The bytes of address space the process maps now (/proc/self/statm's
// first field, in pages); 0 when unknown.
double MappedBytes() {
    std::ifstream in("/proc/self/statm");
    double pages = 0.0;
    if (!(in >> pages)) return 0.0;
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? pages * static_cast<double>(size) : 0.0;
}

}  // namespace

double MemoryAvailable() {
    double available = HUGE_VAL;
    struct rlimit limit;
    // If the mapped size is unknown, MappedBytes gives 0 and the whole limit counts as free.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::max(0.0, static_cast<double>(limit.rlim_cur) - MappedBytes());
    double free = MemInfoBytes("MemAvailable");
    if (free < 0.0) {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) free = static_cast<double>(pages) * static_cast<double>(size);
    }
    if (free >= 0.0) available = std::min(available, free);
    return available;
}

std::string MemoryText(double bytes) {
    char buf[48];
    // The unit is 1e9 bytes: 12345678901 gives "12.3 GB", and 2.5e12 gives "2.5e+03 GB".
    std::snprintf(buf, sizeof buf, "%.3g GB", bytes / 1e9);
    return buf;
}

void CheckMemory(const std::string& command, const std::string& what, double bytes) {
    const double available = MemoryAvailable();
    // A NaN estimate fails this comparison and so goes on to the throw; the test must not be
    // turned round to bytes > available.
    if (bytes <= available) return;
    throw TervanError(command + ": " + what + " needs about " + MemoryText(bytes) + ", more than the " +
                          MemoryText(available) +
                          " this process may take (the smaller of what its address-space limit leaves and the "
                          "available memory)",
                      {"TERVAN", "MEMORY"});
}

void ReleaseFreeHeap() {
#ifdef TERVAN_MALLOC_TRIM
    malloc_trim(0);
#endif
}
