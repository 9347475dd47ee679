// Bounds on the files the readers take in: only a regular file of at most
// kMaxInputBytes is read (a device such as /dev/zero, a FIFO or a huge file
// would grow memory without end or block), and no line may be longer than
// kMaxLineBytes.
#ifndef TERVAN_SHELL_INPUTFILE_H
#define TERVAN_SHELL_INPUTFILE_H

#include <cstddef>
#include <iosfwd>
#include <string>

// 1 GiB: far above any mesh, profile or table file the system writes or
// reads, well below what a Tcl value or a string may hold.
constexpr unsigned long long kMaxInputBytes = 1ULL << 30;
// 1 MiB per line.
constexpr size_t kMaxLineBytes = size_t{1} << 20;

// Throws TervanError (code TERVAN READ <path>) before anything is read when
// path is not a regular file ("<path>: not a regular file") or is larger
// than kMaxInputBytes ("<path>: the file holds N bytes, more than the 1 GiB
// a file may hold"). A path that cannot be examined is left to the
// caller's open, which reports it in its own words.
void CheckInputFile(const std::string& path);

// std::getline with a bound: false at the end of the input; throws
// TervanError "<source> line <line>: the line is longer than 1 MiB" when a
// line exceeds kMaxLineBytes (reading stops at the bound).
bool BoundedGetline(std::istream& in, std::string& text, const std::string& source, long line);

#endif
