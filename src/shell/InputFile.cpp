/*
 * Limits what a reader takes in, first by the kind and size of the file, then line by line while
 * it is read.
 */
#include "shell/InputFile.h"

#include <sys/stat.h>

#include <istream>

#include "shell/Error.h"

void CheckInputFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode)) throw TervanError(path + ": not a regular file", {"TERVAN", "READ", path});
    if (static_cast<unsigned long long>(st.st_size) > kMaxInputBytes)
        throw TervanError(path + ": the file holds " + std::to_string(st.st_size) +
                              " bytes, more than the 1 GiB a file may hold",
                          {"TERVAN", "READ", path});
}

bool BoundedGetline(std::istream& in, std::string& text, const std::string& source, long line) {
    text.clear();
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    for (;;) {
        int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // As with std::getline, a last line without a newline still counts and sets eofbit
            // alone; failbit is added only when not one character was left.
            if (!any) in.setstate(std::ios::eofbit | std::ios::failbit);
            else in.setstate(std::ios::eofbit);
            return any;
        }
        any = true;
        if (c == '\n') return true;
        // Tested before the append and after the newline check, so a line of exactly 1048576 bytes
        // still passes.
        if (text.size() >= kMaxLineBytes)
            throw TervanError(source + " line " + std::to_string(line) + ": the line is longer than 1 MiB",
                              {"TERVAN", "READ", source});
        text.push_back(static_cast<char>(c));
    }
}
