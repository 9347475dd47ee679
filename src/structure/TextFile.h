// A text file read whole into memory, for the readers of the published mesh
// formats: its lines by number, the words of a line as numbers, a stream of
// blank-separated tokens across lines, and errors that name the file and
// the line.
#ifndef TERVAN_STRUCTURE_TEXTFILE_H
#define TERVAN_STRUCTURE_TEXTFILE_H

#include <string>
#include <string_view>
#include <vector>

#include "shell/Error.h"

class TextFile {
public:
    // Reads the file; "Could not open file " and the name when it cannot be
    // opened or read.
    explicit TextFile(const std::string& path);
    // A text held in memory; source names it in messages.
    TextFile(std::string text, std::string source);

    const std::string& source() const { return source_; }
    // Line i (from 0) without its newline; a carriage return stays.
    std::string_view Line(size_t i) const;
    size_t LineCount() const { return starts_.size(); }
    // The first line from `from` on that equals text exactly; npos if none.
    size_t Find(std::string_view text, size_t from = 0) const;

    // TervanError "<source> line <i + 1>: <what>" (line i from 0) and
    // "<source>: <what>".
    [[noreturn]] void Fail(size_t line, const std::string& what) const;
    [[noreturn]] void Fail(const std::string& what) const;

    const char* data() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    void Index();
    std::string text_;
    std::string source_;
    std::vector<size_t> starts_;
};

// The words of one line, read left to right as numbers or words. Each
// reader fails with the file and line when the word is missing or is not
// wholly a number of the kind asked for.
class LineScan {
public:
    LineScan(const TextFile& f, size_t line);
    bool AtEnd();
    long Int(const char* what);
    double Real(const char* what);
    // A point coordinate: Real, within Location::kMaxCoordinate of 0.
    double Coord(const char* what);
    std::string_view Word(const char* what);
    // The rest of the line, blanks at both ends removed.
    std::string_view Rest();
    size_t line() const { return line_; }

private:
    void Skip();
    const TextFile& f_;
    size_t line_;
    const char* p_;
    const char* end_;
};

// Blank-separated tokens across lines; "#" starts a comment that runs to
// the end of its line.
class TokenScan {
public:
    explicit TokenScan(const TextFile& f) : f_(f), p_(f.data()), end_(f.data() + f.size()) {}
    // False at the end of the file.
    bool Next();
    long Int(const char* what);
    double Real(const char* what);
    // A point coordinate: Real, within Location::kMaxCoordinate of 0.
    double Coord(const char* what);
    // The line (from 0) of the last token read.
    size_t line() const { return line_; }
    [[noreturn]] void Fail(const std::string& what) const { f_.Fail(line_, what); }

private:
    const TextFile& f_;
    const char* p_;
    const char* end_;
    std::string_view token_;
    size_t line_ = 0;
};

#endif
