// Memory estimates checked before a large allocation: a setting that would
// make the process take more memory than it can have is refused with a
// message, instead of the process ending through the kernel (an address
// space limit met half-way, or the out-of-memory killer).
#ifndef TERVAN_SHELL_MEMORYBUDGET_H
#define TERVAN_SHELL_MEMORYBUDGET_H

#include <string>

// The bytes the process may still take: the smaller of what its
// address-space limit (RLIMIT_AS, less what is mapped already) leaves and
// the system's available memory (MemAvailable of /proc/meminfo, else the
// physical memory). Infinite when neither is known.
double MemoryAvailable();

// "12.3 GB" (three significant digits).
std::string MemoryText(double bytes);

// Refuses, with a TervanError of code {"TERVAN", "MEMORY"} and the message
//   "<command>: <what> needs about <bytes> GB, more than the <available> GB
//    this process may take (the smaller of what its address-space limit
//    leaves and the available memory)",
// an allocation of about `bytes` (a NaN or infinite estimate included)
// that exceeds MemoryAvailable(). `what` names the setting that drives the
// size and the size it makes, for example "grid=2147483647 (a column of
// 2147483648 points)". Call it before anything changes.
void CheckMemory(const std::string& command, const std::string& what, double bytes);

// Gives the free pages of the general heap back to the system (glibc's
// malloc_trim), so that what a deleted structure took no longer counts in
// the resident size; nothing under the address sanitizer, which has a
// heap of its own, nor without glibc.
void ReleaseFreeHeap();

#endif
