/*
 * Holds the text in one string and keeps the byte offset at which each line starts, so lines and
 * words are handed out as views into that string, not copies. Both constructors end in Index,
 * which must run before a line can be asked for. LineScan walks one line and TokenScan walks the
 * whole text across lines; both pass each number through ToLong or ToReal, which accept a word
 * only if it is a number to its last character. Failures go through TextFile::Fail, which throws,
 * so a reader never returns a half-read value. The views and both scanners point into the
 * TextFile, which must outlive them unchanged.
 */
#include "structure/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mesh/Location.h"
#include "shell/InputFile.h"

namespace {

// The carriage return counts as blank, so lines ending in CR LF scan like plain ones. The newline
// is left out because TokenScan has to see it to count lines.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The whole token [p, end) as a long; false when it is not one.
bool ToLong(const char* p, const char* end, long& v) {
    // strtol needs a terminated string and a token is followed directly by more text, hence the
    // copy. With room for the terminator, 31 characters is the longest token taken.
    char buf[32];
    size_t n = static_cast<size_t>(end - p);
    if (n == 0 || n >= sizeof buf) return false;
    for (size_t i = 0; i < n; ++i) buf[i] = p[i];
    buf[n] = '\0';
    char* stop = nullptr;
    errno = 0;
    v = std::strtol(buf, &stop, 10);
    // Overflow shows only in errno, so it is cleared before the call. The stop test refuses
    // trailing characters: "12x" stops after 2 of 3.
    return errno == 0 && stop == buf + n;
}

// Takes tokens of up to 63 characters. Overflow such as "1e400" becomes infinity and fails
// isfinite, as do the words "inf" and "nan" that strtod accepts. errno is not consulted, so a
// value too small for a double passes as zero or nearly zero.
bool ToReal(const char* p, const char* end, double& v) {
    if (p == end) return false;
    char buf[64];
    size_t n = static_cast<size_t>(end - p);
    if (n >= sizeof buf) return false;
    for (size_t i = 0; i < n; ++i) buf[i] = p[i];
    buf[n] = '\0';
    char* stop = nullptr;
    errno = 0;
    v = std::strtod(buf, &stop);
    return stop == buf + n && std::isfinite(v);
}

// The refusal of a coordinate beyond Location::kMaxCoordinate.
std::string FarPoint(const char* what, double v) {
    std::ostringstream os;
    os << what << " " << v << " lies beyond 1e10, farther than any structure reaches";
    return os.str();
}

}  // namespace

TextFile::TextFile(const std::string& path) : source_(path) {
    CheckInputFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    // A file of known size is read straight into the text (no second copy
    // of a large mesh file); one that cannot tell its size through a stream.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size >= 0 && in) {
        text_.resize(static_cast<size_t>(size));
        in.read(text_.data(), static_cast<std::streamsize>(size));
        // A read that ends short of the measured size is refused, so a truncated text never
        // reaches Index.
        if (in.bad() || in.gcount() != static_cast<std::streamsize>(size))
            throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
    } else {
        // A failed seek or tell leaves the stream in a failed state, in which seekg does nothing
        // until it is cleared.
        in.clear();
        in.seekg(0, std::ios::beg);
        std::ostringstream all;
        all << in.rdbuf();
        if (in.bad()) throw TervanError("Could not open file " + path, {"TERVAN", "OPEN", path});
        text_ = all.str();
    }
    Index();
}

TextFile::TextFile(std::string text, std::string source) : text_(std::move(text)), source_(std::move(source)) {
    Index();
}

// Fills starts_ with one offset per line. Needs source_ set already, since an overlong line fails
// with its name. An empty text has no lines.
void TextFile::Index() {
    if (text_.empty()) return;
    starts_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
    starts_.push_back(0);
    // Stops before the last byte, so a final newline opens no extra line: "a\nb\n" gives starts 0
    // and 2, two lines.
    for (size_t i = 0; i + 1 < text_.size(); ++i) {
        if (text_[i] != '\n') continue;
        if (i - starts_.back() > kMaxLineBytes) Fail(starts_.size() - 1, "the line is longer than 1 MiB");
        starts_.push_back(i + 1);
    }
    // The last line is measured with its newline, if it has one, hence the extra 1.
    if (text_.size() - starts_.back() > kMaxLineBytes + 1) Fail(starts_.size() - 1, "the line is longer than 1 MiB");
}

// i must be below LineCount; it is not checked. An inner line ends just before the newline that
// precedes the next start. The last line runs to the end of the text, and only there can a newline
// remain to be dropped.
std::string_view TextFile::Line(size_t i) const {
    size_t a = starts_[i];
    size_t b = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
    if (b > a && text_[b - 1] == '\n') --b;
    return std::string_view(text_.data() + a, b - a);
}

// The match is on the whole line, so in a file with CR LF endings the carriage return must be part
// of text.
size_t TextFile::Find(std::string_view text, size_t from) const {
    for (size_t i = from; i < starts_.size(); ++i)
        if (Line(i) == text) return i;
    return npos;
}

void TextFile::Fail(size_t line, const std::string& what) const {
    throw TervanError(source_ + " line " + std::to_string(line + 1) + ": " + what, {"TERVAN", "READ", source_});
}

void TextFile::Fail(const std::string& what) const {
    throw TervanError(source_ + ": " + what, {"TERVAN", "READ", source_});
}

LineScan::LineScan(const TextFile& f, size_t line) : f_(f), line_(line) {
    std::string_view l = f.Line(line);
    p_ = l.data();
    end_ = l.data() + l.size();
}

void LineScan::Skip() {
    while (p_ < end_ && Blank(*p_)) ++p_;
}

bool LineScan::AtEnd() {
    Skip();
    return p_ == end_;
}

std::string_view LineScan::Word(const char* what) {
    Skip();
    if (p_ == end_) f_.Fail(line_, std::string("missing ") + what);
    const char* a = p_;
    while (p_ < end_ && !Blank(*p_)) ++p_;
    return std::string_view(a, static_cast<size_t>(p_ - a));
}

long LineScan::Int(const char* what) {
    std::string_view w = Word(what);
    long v = 0;
    if (!ToLong(w.data(), w.data() + w.size(), v))
        f_.Fail(line_, std::string(what) + " \"" + std::string(w) + "\" is not a whole number");
    return v;
}

double LineScan::Real(const char* what) {
    std::string_view w = Word(what);
    double v = 0;
    if (!ToReal(w.data(), w.data() + w.size(), v))
        f_.Fail(line_, std::string(what) + " \"" + std::string(w) + "\" is not a number");
    return v;
}

double LineScan::Coord(const char* what) {
    const double v = Real(what);
    // Real has already refused NaN, which would slip through this comparison. A value exactly at
    // the limit passes.
    if (std::fabs(v) > Location::kMaxCoordinate) f_.Fail(line_, FarPoint(what, v));
    return v;
}

// Uses up the line, so AtEnd is true afterwards. Unlike Word, it gives an empty view when nothing
// is left.
std::string_view LineScan::Rest() {
    Skip();
    const char* e = end_;
    while (e > p_ && Blank(e[-1])) --e;
    std::string_view r(p_, static_cast<size_t>(e - p_));
    p_ = end_;
    return r;
}

// Newlines are counted when skipped before a token, and the one after a token stays unread, so
// line_ remains the line of the token just read. A "#" also ends a token: "12#x" yields 12.
bool TokenScan::Next() {
    for (;;) {
        while (p_ < end_ && (Blank(*p_) || *p_ == '\n')) {
            if (*p_ == '\n') ++line_;
            ++p_;
        }
        if (p_ < end_ && *p_ == '#') {
            while (p_ < end_ && *p_ != '\n') ++p_;
            // The comment skip stops on the newline, so go round again to count it and pass
            // further blanks or comments.
            continue;
        }
        break;
    }
    if (p_ == end_) return false;
    const char* a = p_;
    while (p_ < end_ && !Blank(*p_) && *p_ != '\n' && *p_ != '#') ++p_;
    token_ = std::string_view(a, static_cast<size_t>(p_ - a));
    return true;
}

long TokenScan::Int(const char* what) {
    if (!Next()) f_.Fail(line_, std::string("the file ends before ") + what);
    long v = 0;
    if (!ToLong(token_.data(), token_.data() + token_.size(), v))
        f_.Fail(line_, std::string(what) + " \"" + std::string(token_) + "\" is not a whole number");
    return v;
}

double TokenScan::Real(const char* what) {
    if (!Next()) f_.Fail(line_, std::string("the file ends before ") + what);
    double v = 0;
    if (!ToReal(token_.data(), token_.data() + token_.size(), v))
        f_.Fail(line_, std::string(what) + " \"" + std::string(token_) + "\" is not a number");
    return v;
}

double TokenScan::Coord(const char* what) {
    const double v = Real(what);
    if (std::fabs(v) > Location::kMaxCoordinate) f_.Fail(line_, FarPoint(what, v));
    return v;
}
