// The project's error type. Core code throws it for anything a user's input
// can cause; the command wrapper (Command.h) turns it into a Tcl error whose
// message is what() and whose error code is the given list.
#ifndef TERVAN_SHELL_ERROR_H
#define TERVAN_SHELL_ERROR_H

#include <stdexcept>
#include <string>
#include <vector>

class TervanError : public std::runtime_error {
public:
    // message: the text the user sees; code: the Tcl error code list, for
    // example {"TERVAN", "READ", file}. Without a code, {"TERVAN"}.
    explicit TervanError(const std::string& message, std::vector<std::string> code = {})
        : std::runtime_error(message), code_(std::move(code)) {}

    const std::vector<std::string>& Code() const { return code_; }

private:
    std::vector<std::string> code_;
};

// A numerical breakdown ("Matrix Fault", "Values - computed a nan or
// infinite"): the device controller catches it as a failed step; anywhere
// else it is a command error like any other.
class NumericalError : public TervanError {
public:
    explicit NumericalError(const std::string& message)
        : TervanError(message, {"TERVAN", "NUMERIC"}) {}
};

// The memory ran out inside a solver's factorisation ("Error in KLU
// numeric factorization: out of memory"). Not a numerical breakdown: a
// shorter step needs as much memory, so a time-step controller ends the
// command with it instead of cutting the step back.
class SolverMemoryError : public TervanError {
public:
    explicit SolverMemoryError(const std::string& message) : TervanError(message, {"TERVAN", "NOMEM"}) {}
};

#endif
