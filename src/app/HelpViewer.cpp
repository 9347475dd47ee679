// The viewer that `help` starts on the installed reference (the start-up
// scripts name it in WebViewer and the page in HelpPage).
//
//   tervan-viewer PAGE
//
// With a display (DISPLAY or WAYLAND_DISPLAY set) and a browser on the
// command path, the browser replaces this process with PAGE as its only
// argument: the programs in BROWSER (a colon-separated list of program
// names, as the usual convention has it), then xdg-open, sensible-browser,
// x-www-browser, firefox, chromium. Otherwise one line names the reference
// (and its text form) and the commands' own -help. No shell is involved:
// the page is handed on as an argument, never as command text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Set(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0';
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The program's path: a name with a slash as it stands, else the first
// executable file of that name on PATH; empty when there is none.
std::string Find(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = getenv("PATH");
    for (const std::string& dir : Split(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The text form beside an HTML page (reference.html -> reference.txt).
std::string TextForm(const std::string& page) {
    const std::string html = ".html";
    if (page.size() > html.size() && page.compare(page.size() - html.size(), html.size(), html) == 0) {
        std::string text = page.substr(0, page.size() - html.size()) + ".txt";
        if (access(text.c_str(), R_OK) == 0) return text;
    }
    return "";
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PAGE\n", argc > 0 ? argv[0] : "tervan-viewer");
        return 2;
    }
    std::string page = argv[1];
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
        std::vector<std::string> browsers;
        if (Set("BROWSER")) browsers = Split(getenv("BROWSER"), ':');
        for (const char* b : {"xdg-open", "sensible-browser", "x-www-browser", "firefox", "chromium"})
            browsers.push_back(b);
        for (const std::string& b : browsers) {
            std::string program = Find(b);
            if (program.empty()) continue;
            char* const args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(page.c_str()), nullptr};
            execv(args[0], args);
        }
    }
    std::string text = TextForm(page);
    std::printf("tervan reference: %s%s; every command lists its options with -help (for example: init -help)\n",
                page.c_str(), text.empty() ? "" : (" (text: " + text + ")").c_str());
    std::fflush(stdout);
    return 0;
}
