// The one place through which the libraries print. Progress and results go
// to standard output, complaints to standard error; tests capture both.
//
// Once the interpreter exists the text goes through Tcl's standard channels
// (whatever they are: the process's streams, or the Tk console under -gui),
// so that it keeps its order with the script's `puts`. Standard output is
// flushed after each write that ends a line and at the end of every command
// (the command wrapper calls Flush), not after every write; standard error
// first flushes standard output, then is flushed at once.
#ifndef TERVAN_SHELL_OUTPUT_H
#define TERVAN_SHELL_OUTPUT_H

#include <cstdarg>
#include <string>

namespace out {

// Writes text to standard output (flushed when it holds a newline).
void Write(const std::string& text);
// printf-style write to standard output (as Write).
void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text a printf format gives with these arguments.
std::string Format(const char* fmt, va_list ap);
// Writes text to standard error (flushed).
void ErrWrite(const std::string& text);
// Flushes standard output.
void Flush();
// From now on (on: true) the text goes through Tcl's standard channels;
// false goes back to the process's streams. Either way what was written
// before is flushed first. Turning it on also arranges the switch back when
// Tcl exits.
void UseTclChannels(bool on);

// While alive, everything written through this layer is collected in
// `out` and `err` instead of reaching the process's streams.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::string out;
    std::string err;

private:
    Capture* previous_;
};

}  // namespace out

#endif
