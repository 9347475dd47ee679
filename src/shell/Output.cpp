#include "shell/Output.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace out {

namespace {
Capture* active = nullptr;
}

Capture::Capture() : previous_(active) { active = this; }
Capture::~Capture() { active = previous_; }

void Write(const std::string& text) {
    if (active != nullptr) {
        active->out += text;
        return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

std::string Format(const char* fmt, va_list ap) {
    va_list again;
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
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

}  // namespace out
