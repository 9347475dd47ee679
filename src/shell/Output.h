// The one place through which the libraries print. Progress and results go
// to standard output, complaints to standard error; tests capture both.
#ifndef TERVAN_SHELL_OUTPUT_H
#define TERVAN_SHELL_OUTPUT_H

#include <cstdarg>
#include <string>

namespace out {

// Writes text to standard output (flushed).
void Write(const std::string& text);
// printf-style write to standard output (flushed).
void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text a printf format gives with these arguments.
std::string Format(const char* fmt, va_list ap);
// Writes text to standard error (flushed).
void ErrWrite(const std::string& text);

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
