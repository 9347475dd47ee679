/*
 * Routes printed text to one of three places: the innermost living Capture, Tcl's standard
 * channels, or the C streams. Write and ErrWrite test for them in that order, and Printf formats
 * its text first and then goes through Write. The choice rests on two process-wide variables
 * without locking, so calls from several threads need their own protection.
 */
#include "shell/Output.h"

#include <tcl.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace out {

namespace {

Capture* active = nullptr;
bool throughTcl = false;

// The interpreter's channel of that kind, or null when there is none (not
// switched over, or the script closed it).
Tcl_Channel TclChannel(int which) { return throughTcl ? Tcl_GetStdChannel(which) : nullptr; }

bool EndsALine(const std::string& text) { return text.find('\n') != std::string::npos; }

void SwitchBackAtExit(ClientData) { UseTclChannels(false); }

}  // namespace

// Captures form a stack through previous_, so they must be destroyed in the reverse order of their
// creation; only the innermost one collects text.
Capture::Capture() : previous_(active) { active = this; }
Capture::~Capture() { active = previous_; }

void Write(const std::string& text) {
    if (active != nullptr) {
        active->out += text;
        return;
    }
    if (Tcl_Channel ch = TclChannel(TCL_STDOUT)) {
        Tcl_WriteChars(ch, text.data(), static_cast<int>(text.size()));
        if (EndsALine(text)) Tcl_Flush(ch);
        return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    if (EndsALine(text)) fflush(stdout);
}

void Flush() {
    if (Tcl_Channel ch = TclChannel(TCL_STDOUT)) Tcl_Flush(ch);
    // The C stream is flushed even while Tcl's channel is in use, as it has a buffer of its own.
    fflush(stdout);
}

void UseTclChannels(bool on) {
    if (on == throughTcl) return;
    // The flushes come before throughTcl changes, so they still reach the old route and its text
    // stays ahead of what follows.
    Flush();
    if (Tcl_Channel ch = TclChannel(TCL_STDERR)) Tcl_Flush(ch);
    fflush(stderr);
    throughTcl = on;
    static bool exitHandler = false;
    if (on && !exitHandler) {
        Tcl_CreateExitHandler(SwitchBackAtExit, nullptr);
        exitHandler = true;
    }
}

std::string Format(const char* fmt, va_list ap) {
    va_list again;
    // The measuring pass uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        vsnprintf(buf.data(), buf.size(), fmt, again);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

void Printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Write(text);
}

void ErrWrite(const std::string& text) {
    if (active != nullptr) {
        active->err += text;
        return;
    }
    Flush();
    if (Tcl_Channel ch = TclChannel(TCL_STDERR)) {
        Tcl_WriteChars(ch, text.data(), static_cast<int>(text.size()));
        Tcl_Flush(ch);
        return;
    }
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

}  // namespace out
