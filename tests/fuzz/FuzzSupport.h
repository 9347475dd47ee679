// Shared set-up of the fuzz targets: the application's interpreter, made
// once with every command registered and a small 2D structure current, and
// helpers for turning fuzz bytes into safe text.
//
// Each target defines LLVMFuzzerTestOneInput. Built with the fuzz option
// (clang, libFuzzer and the address and undefined-behaviour checkers) it is
// a libFuzzer executable; in the normal build Replay.cpp gives it a main
// that runs the kept corpus and crash inputs, as a test.
#ifndef TERVAN_TESTS_FUZZ_FUZZSUPPORT_H
#define TERVAN_TESTS_FUZZ_FUZZSUPPORT_H

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The interpreter (made on first use; the process ends when TRVNHOME does
// not lead to the installation tree).
Tcl_Interp* Interp();

// The small structure's text in the structure-file format (two materials,
// an interface, fields on nodes), written once.
const std::string& SmallStructure();

// The bytes as text, with every '[' made '(': the equation language and
// option values run the Tcl of bracketed parts, and Tcl commands are not
// what these targets exercise. "**" (Tcl's power, which grows integers
// without bound) becomes "*".
std::string SafeText(const uint8_t* data, size_t size);

}  // namespace fuzz

#endif
