// Process entry of the tervan shell.
#include <tk.h>

#include <string>
#include <vector>

#include "app/BlasThreads.h"
#include "app/Startup.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

// Prints each word with its place and raises *set when `flag` occurs; a null flag only prints.
void EchoWords(const std::vector<std::string>& words, const char* flag, int32_t* set) {
    for (size_t i = 0; i < words.size(); ++i) {
        out::Write("i " + std::to_string(i) + " argv " + words[i] + "\n");
        if (flag != nullptr && words[i] == flag) *set = 1;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    ChooseBlasThreads();
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 0; i < words.size(); ++i) {
        out::Write("i " + std::to_string(i) + " argv " + words[i] + "\n");
        if (words[i] == "-gui") GUISTARTUP = 1;
        if (words[i] == "-noplot") NOPLOT = true;
    }
    // Tcl_MainEx takes its first argument as the script to run only when it does not begin with
    // "-", so with the options moved back `tervan -noplot run.tcl` runs run.tcl.
    ReorderWords(words);
    EchoWords(words, "-device", &DEVICESTARTUP);
    EchoWords(words, "-process", &PROCESSSTARTUP);

    std::vector<char*> reordered;
    // The pointers refer into `words`, which must stay unchanged from here on; argc still fits
    // since reordering drops nothing.
    for (std::string& w : words) reordered.push_back(w.data());
    reordered.push_back(nullptr);

    if (GUISTARTUP) {
        Tcl_FindExecutable(reordered[0]);
        Tk_MainEx(argc, reordered.data(), InitZOLK, Tcl_CreateInterp());
    } else {
        Tcl_MainEx(argc, reordered.data(), InitZOLK, Tcl_CreateInterp());
    }
    eval_str("GlobalExit");
    return 0;
}
